/*
 * Checks how settings travel between a Settings object and an INI file, mostly by comparing whole
 * files byte for byte. A typical test puts bytes at m_path, reads them with readSettings(),
 * changes a few fields, passes the result to writeSettings() on a fresh IniFile, and calls flush()
 * before it looks at the file again. Plain settings are written even if the file lacked them,
 * whereas optional ones stay out of the file while they are unset. An optional key whose value has
 * not moved keeps its original spelling, even a bad one. Qt Test calls init() before each data
 * row, so rows share no file.
 */
#include "inifile.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

#include "settingsprinter.h"

// Lets the type travel in a QVariant, which is how Qt Test stores the cells of a data column.
Q_DECLARE_METATYPE(Settings::LineKeys)

// How QCOMPARE shows line keys that differ: "-" for an unset key.
char *toString(const Settings::LineKeys &keys)
{
    // Works for the text, number and switch optionals alike; a switch shows as 1 or 0. The branch
    // has to be "if constexpr", because int(*value) does not compile for a QString.
    const auto text = [](const auto &value) {
        if (!value)
            return u"-"_s;
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QString>)
            return *value;
        else
            return QString::number(int(*value));
    };
    // One arg() call with all six texts fills the places in a single pass, so a "%1" inside a
    // value would not be replaced again. QTest::toString returns a heap array that QCOMPARE
    // releases after printing.
    return QTest::toString(u"DataBits=%1 Parity=%2 StopBits=%3 FlowControl=%4 DTR=%5 RTS=%6"_s.arg(text(keys.dataBits),
        text(keys.parity), text(keys.stopBits), text(keys.flowControl), text(keys.dtr), text(keys.rts)));
}

namespace {

// A failing check in here returns from this helper only: the test is marked as failed, but its
// remaining lines still run.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Opened without the Text flag, so line endings reach the disk exactly as given on every
    // platform; an existing file is truncated.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// What writeSettings() makes of default Settings when there is no file, with sections and keys in
// the order they are added. FgColor is 0x80000008 as a signed number, and BgColor is 0xE9FEFD, or
// 233 * 65536 + 254 * 256 + 253 = 15335165. Many expected files below are this text with one line
// replaced or added.
const QByteArray defaultFile = "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                               "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                               "Left=191\r\nTop=107\r\nWidth=867\r\nHeight=638\r\n"
                               "[Internet]\r\nNTP Server=pool.ntp.org\r\n";

// Values unlike every default, to tell "read from the file" from "kept the default".
Settings unusual()
{
    // The optional settings are left unset, so a row that expects one must set it itself.
    Settings s;
    s.comport = 1001;
    s.baudrate = 115200;
    s.protocol = 2;
    s.fgColor = 0x123456;
    s.bgColor = 0;
    s.left = -10;
    s.top = 20;
    s.width = 300;
    s.height = 200;
    s.ntpServer = u"time.example"_s;
    return s;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void layoutDefaults();
    void missingFileKeepsEveryDefault();
    void writeFromNothing();
    void read_data();
    void read();
    void comportRoundTrip_data();
    void comportRoundTrip();
    void writeIntoForeignFile();
    void writeBack_data();
    void writeBack();
    void millisecondsRead_data();
    void millisecondsRead();
    void millisecondsWrittenOnlyWhenSet_data();
    void displayOptionsRead_data();
    void displayOptionsRead();
    void millisecondsWrittenOnlyWhenSet();
    void lineKeys_data();
    void lineKeys();
    void lineKeysSetInTheProgram_data();
    void lineKeysSetInTheProgram();
    void logFileRead_data();
    void logFileRead();
    void logFileWrittenOnlyWhenSet_data();
    void logFileWrittenOnlyWhenSet();
    void reconnectRead_data();
    void reconnectRead();
    void reconnectWrittenOnlyWhenSet_data();
    void reconnectWrittenOnlyWhenSet();
    void lineBreakInAValue_data();
    void lineBreakInAValue();

private:
    // Owns the current row's directory. Assigning a new one in init() destroys the old object,
    // which removes its directory and the file in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is made here, not the file: the "no file" rows and the missing-file test
    // depend on that.
    m_path = m_dir->filePath(u"Vantreel.ini"_s);
}

void TestSettings::layoutDefaults()
{
    const Settings s;
    QCOMPARE(s.comport, quint16(1));
    QCOMPARE(s.baudrate, 9600);
    QCOMPARE(s.protocol, 1);
    // Compared as unsigned because 0x80000008 is above the largest signed 32-bit value; the field
    // itself holds -2147483640.
    QCOMPARE(quint32(s.fgColor), 0x80000008u);
    QCOMPARE(s.bgColor, 0xE9FEFD);
    QCOMPARE(s.left, 191);
    QCOMPARE(s.top, 107);
    QCOMPARE(s.width, 867);
    QCOMPARE(s.height, 638);
    QVERIFY(!s.ntpServer.isEmpty());
}

// readSettings() touches only the fields the file has a value for, so whatever the caller put in
// beforehand acts as the default. Reading must not create the file either.
void TestSettings::missingFileKeepsEveryDefault()
{
    Settings s = unusual();
    readSettings(IniFile(m_path), s);
    QCOMPARE(s, unusual());
    QVERIFY(!QFile::exists(m_path));

    // Repeated with fresh Settings, whose unset optionals must also stay unset.
    Settings layout;
    readSettings(IniFile(m_path), layout);
    QCOMPARE(layout, Settings());
}

void TestSettings::writeFromNothing()
{
    IniFile ini(m_path);
    writeSettings(ini, Settings());
    ini.flush();
    QCOMPARE(readBytes(m_path), defaultFile);

    // Starts from values unlike the defaults, so that equality with Settings() shows that each
    // plain key was both written and read back.
    Settings back = unusual();
    readSettings(IniFile(m_path), back);
    QCOMPARE(back, Settings());
}

// Each expected value starts as unusual() and changes only the fields the row's file sets, because
// read() hands readSettings() the same starting point.
void TestSettings::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Settings>("expected");

    Settings s = unusual();
    QTest::newRow("no keys at all") << QByteArray("[Serial]\r\n[Display]\r\n; nothing\r\n") << s;

    s = unusual();
    s.comport = 1;
    s.baudrate = 9600;
    s.protocol = 1;
    s.fgColor = -2147483640;
    s.bgColor = 15335165;
    s.left = 191;
    s.top = 107;
    s.width = 867;
    s.height = 638;
    s.ntpServer = u"pool.ntp.org"_s;
    QTest::newRow("every key") << defaultFile << s;

    s = unusual();
    s.comport = 7;
    s.baudrate = 19200;
    // Key and section names match in any case. The blank behind 19200 is dropped before the number
    // is judged, although parseIniInteger by itself refuses a trailing blank.
    QTest::newRow("lower-case names") << QByteArray("[serial]\r\ncomport=7\r\nbaudrate= 19200 \r\n") << s;

    s = unusual();
    // Text that is not a number leaves the field alone: the result is the 115200 from unusual(),
    // not the layout's 9600. The line keys further down differ, since a bad value there gives
    // their default.
    QTest::newRow("baud rate abc") << QByteArray("[Serial]\r\nBaudrate=abc\r\n") << s;
    QTest::newRow("baud rate empty") << QByteArray("[Serial]\r\nBaudrate=\r\n") << s;
    QTest::newRow("baud rate 96 00") << QByteArray("[Serial]\r\nBaudrate=96 00\r\n") << s;

    s = unusual();
    s.bgColor = 255;
    // Red sits in the low byte, so pure red is 255 and not 0xFF0000.
    QTest::newRow("background 0xFF is red") << QByteArray("[Display]\r\nBgColor=0xFF\r\n") << s;
    QTest::newRow("background $FF is red") << QByteArray("[Display]\r\nBgColor=$FF\r\n") << s;

    s = unusual();
    s.protocol = 3;
    // The number is not checked against a list of known protocols, so an unfamiliar one survives a
    // read.
    QTest::newRow("protocol 3 kept") << QByteArray("[Serial]\r\nProtocol=3\r\n") << s;

    s = unusual();
    s.ntpServer = QString();
    // For text an empty value counts as a value and replaces the earlier server name, unlike an
    // empty baud rate.
    QTest::newRow("NTP server present but empty") << QByteArray("[Internet]\r\nNTP Server=\r\n") << s;

    s = unusual();
    s.device = u"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"_s;
    QTest::newRow("device path") << QByteArray("[Serial]\r\nDevice=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\r\n")
                                 << s;
    // Set but empty is not the same as unset: the optional holds an empty string, which tells the
    // program that the key is in the file.
    s.device = QString(u""_s);
    QTest::newRow("device present but empty") << QByteArray("[Serial]\r\nDevice=\r\n") << s;

    s = unusual();
    s.left = -1920;
    s.width = 0;
    // Positions and sizes are neither clamped nor corrected on reading: a negative left edge and a
    // zero width arrive unchanged.
    QTest::newRow("bounds taken as they are") << QByteArray("[Display]\r\nLeft=-1920\r\nWidth=0\r\n") << s;
}

void TestSettings::read()
{
    QFETCH(QByteArray, file);
    QFETCH(Settings, expected);

    writeBytes(m_path, file);
    Settings s = unusual();
    readSettings(IniFile(m_path), s);
    QCOMPARE(s, expected);
}

// The port is 16 bits wide, and a larger stored number loses its upper bits instead of being
// refused. The write then stores the reduced number in decimal.
void TestSettings::comportRoundTrip_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QByteArray>("written");

    // 65537 is 65536 + 1, so 1 remains in the low 16 bits.
    QTest::newRow("65537 selects port 1") << QByteArray("65537") << quint16(1) << QByteArray("1");
    QTest::newRow("-1 selects port 65535") << QByteArray("-1") << quint16(65535) << QByteArray("65535");
    // $3E8 is 3 * 256 + 14 * 16 + 8 = 1000; the hexadecimal spelling is not kept for this key.
    QTest::newRow("hex pseudo-terminal port") << QByteArray("$3E8") << quint16(1000) << QByteArray("1000");
    QTest::newRow("zero kept") << QByteArray("0") << quint16(0) << QByteArray("0");
}

void TestSettings::comportRoundTrip()
{
    QFETCH(QByteArray, stored);
    QFETCH(quint16, port);
    QFETCH(QByteArray, written);

    writeBytes(m_path, "[Serial]\r\nComport=" + stored + "\r\n");
    Settings s;
    readSettings(IniFile(m_path), s);
    QCOMPARE(s.comport, port);

    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    // The file had nothing but the port, and writing adds the other plain keys with their
    // defaults, so only the Comport line differs from the default file.
    QByteArray expected = defaultFile;
    expected.replace("Comport=1\r\n", "Comport=" + written + "\r\n");
    QCOMPARE(readBytes(m_path), expected);
}

void TestSettings::writeIntoForeignFile()
{
    // Mixes what a hand-edited file may contain: a comment, LF and CRLF endings, blanks around the
    // equals sign, a quoted value, a key and a section unknown to the program, and a last line
    // without a line break.
    writeBytes(m_path,
        "; kept\r\n"
        "[Display]\nbgcolor = $FF\nWindowState=2\n\n"
        "[Internet]\r\nNTP Server=\"old.example\"\r\n"
        "[Other]\r\nKey=1");
    Settings s;
    readSettings(IniFile(m_path), s);
    QCOMPARE(s.bgColor, 255);
    QCOMPARE(s.ntpServer, u"old.example"_s);

    s.ntpServer = u"new.example"_s;
    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    // A key that is found keeps its name's spelling and its place, but its line is rewritten
    // without blanks and with CRLF. Missing keys go behind the last line of their section, before
    // the empty line that closes it. The missing [Serial] section goes to the end, so "Key=1"
    // first gets the line break it lacked. Foreign lines are otherwise untouched.
    QCOMPARE(readBytes(m_path),
        QByteArray("; kept\r\n"
                   "[Display]\nbgcolor=255\r\nWindowState=2\n"
                   "FgColor=-2147483640\r\nLeft=191\r\nTop=107\r\nWidth=867\r\nHeight=638\r\n\n"
                   "[Internet]\r\nNTP Server=new.example\r\n"
                   "[Other]\r\nKey=1\r\n"
                   "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"));
}

void TestSettings::writeBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint16>("comport"); // as read
    QTest::addColumn<qint32>("baudrate"); // set between reading and writing
    QTest::addColumn<QByteArray>("written");

    // The mark must survive the write and must not hide the header behind it. If [Serial] were
    // missed, the port 7 below would read as the default 1 and a second [Serial] would be added.
    const QByteArray bom = "\xEF\xBB\xBF";
    // Everything from [Display] on, which is what gets appended when a file has only [Serial].
    const QByteArray afterSerial = defaultFile.mid(defaultFile.indexOf("[Display]"));
    QTest::newRow("byte-order mark") << bom + defaultFile << quint16(1) << 9600 << bom + defaultFile;
    QTest::newRow("byte-order mark, Serial only")
        << bom + "[Serial]\r\nComport=7\r\nBaudrate=19200\r\n"
        << quint16(7) << 19200 << bom + "[Serial]\r\nComport=7\r\nBaudrate=19200\r\nProtocol=1\r\n" + afterSerial;
    QByteArray latin1 = defaultFile;
    // On its own the byte E9 is not valid UTF-8, so decoding the file as UTF-8 and encoding it
    // again would damage the name.
    latin1.replace("pool.ntp.org", "caf\xE9.example");
    QTest::newRow("Latin-1 server name") << latin1 << quint16(1) << 9600 << latin1;
    const QByteArray upper = defaultFile.toUpper();
    QByteArray upperWritten = upper;
    // Only the digits change: an existing key is found in any case and not respelt. The upper-case
    // server name is kept because it was read as the value.
    upperWritten.replace("BAUDRATE=9600", "BAUDRATE=115200");
    QTest::newRow("upper-case keys") << upper << quint16(1) << 115200 << upperWritten;
}

void TestSettings::writeBack()
{
    QFETCH(QByteArray, file);
    QFETCH(quint16, comport);
    QFETCH(qint32, baudrate);
    QFETCH(QByteArray, written);

    writeBytes(m_path, file);
    Settings s;
    readSettings(IniFile(m_path), s);
    QCOMPARE(s.comport, comport); // the file's first section was seen
    s.baudrate = baudrate;

    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    QCOMPARE(readBytes(m_path), written);
    // Read into different values, so a key lost in the write would show up as one of them.
    Settings back = unusual();
    readSettings(IniFile(m_path), back);
    QCOMPARE(back, s);
}

// Three outcomes are possible: no line leaves the setting unset, a number equal to 1 turns it on,
// and anything else on the line, even nothing, turns it off.
void TestSettings::millisecondsRead_data()
{
    QTest::addColumn<QByteArray>("value"); // the line's value; a null one: no such line
    QTest::addColumn<std::optional<bool>>("expected");

    QTest::newRow("missing") << QByteArray() << std::optional<bool>();
    QTest::newRow("1") << QByteArray("1") << std::optional<bool>(true);
    QTest::newRow("1 with blanks") << QByteArray("  1 ") << std::optional<bool>(true);
    QTest::newRow("$1") << QByteArray("$1") << std::optional<bool>(true);
    QTest::newRow("0") << QByteArray("0") << std::optional<bool>(false);
    QTest::newRow("2") << QByteArray("2") << std::optional<bool>(false);
    // An empty array that is not null, so the test writes a line without a value; the null array
    // of the first row leaves the line out.
    QTest::newRow("empty") << QByteArray("") << std::optional<bool>(false);
    QTest::newRow("garbage") << QByteArray("yes") << std::optional<bool>(false);
    QTest::newRow("1 and text") << QByteArray("1x") << std::optional<bool>(false);
}

void TestSettings::millisecondsRead()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<bool>, expected);

    QByteArray file = "[Display]\r\nBgColor=0\r\n";
    // The name is written in lower case here, which also checks that its case does not matter.
    if (!value.isNull())
        file += "milliseconds=" + value + "\r\n";
    writeBytes(m_path, file);
    Settings s = unusual();
    readSettings(IniFile(m_path), s);
    QCOMPARE(s.milliseconds, expected);
    Settings others = unusual();
    others.milliseconds = expected;
    QCOMPARE(s, others); // nothing else is touched
}

void TestSettings::millisecondsWrittenOnlyWhenSet_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<bool>>("chosen"); // set between reading and writing, unless unset
    QTest::addColumn<QByteArray>("written");

    // A new key lands at the end of [Display], behind Height. The constant is copied first because
    // replace() changes the array it is called on.
    const QByteArray withKey = QByteArray(defaultFile).replace("Height=638\r\n", "Height=638\r\nMilliseconds=1\r\n");
    const QByteArray withKeyOff = QByteArray(withKey).replace("Milliseconds=1", "Milliseconds=0");
    const std::optional<bool> untouched;
    // A null array means that no file is created at all, which is not the same as an empty file.
    QTest::newRow("no file, untouched") << QByteArray() << untouched << defaultFile;
    QTest::newRow("file without the key, untouched") << defaultFile << untouched << defaultFile;
    QTest::newRow("no file, chosen on") << QByteArray() << std::optional<bool>(true) << withKey;
    QTest::newRow("file without the key, chosen off") << defaultFile << std::optional<bool>(false) << withKeyOff;
    QTest::newRow("file with the key, untouched") << withKey << untouched << withKey;
    QTest::newRow("file with the key, chosen off") << withKey << std::optional<bool>(false) << withKeyOff;
    const QByteArray foreign = "; mine\n[Display]\nmilliseconds = \"1\" \n[Other]\nX=1\n";
    // The quoted value with its trailing blank reads as 1, which is also what is to be saved, so
    // the line is left alone. The missing [Display] keys follow it directly, before [Other], and
    // the missing sections go to the end.
    QTest::newRow("foreign spelling kept when the value stays")
        << foreign << untouched
        << QByteArray("; mine\n[Display]\nmilliseconds = \"1\" \n"
                      "FgColor=-2147483640\r\nBgColor=15335165\r\nLeft=191\r\nTop=107\r\nWidth=867\r\n"
                      "Height=638\r\n"
                      "[Other]\nX=1\n"
                      "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                      "[Internet]\r\nNTP Server=pool.ntp.org\r\n");
    // A value that reads as off stays as it is until the user switches.
    const QByteArray minusOne = QByteArray(withKey).replace("Milliseconds=1", "Milliseconds=-1");
    QTest::newRow("-1, untouched") << minusOne << untouched << minusOne;
    // -1 already reads as off, so choosing off is no change and the line stays; choosing on, in
    // the next row, is one, and the line becomes Milliseconds=1.
    QTest::newRow("-1, chosen off") << minusOne << std::optional<bool>(false) << minusOne;
    QTest::newRow("-1, chosen on") << minusOne << std::optional<bool>(true) << withKey;
    const QByteArray garbage = QByteArray(withKey).replace("Milliseconds=1", "Milliseconds=on");
    QTest::newRow("garbage, untouched") << garbage << untouched << garbage;
}

void TestSettings::millisecondsWrittenOnlyWhenSet()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<bool>, chosen);
    QFETCH(QByteArray, written);

    if (!file.isNull())
        writeBytes(m_path, file);
    Settings s;
    readSettings(IniFile(m_path), s);
    // An unset choice must not be assigned: it would erase what was just read from the file.
    if (chosen)
        s.milliseconds = chosen;
    // A fresh IniFile gives writeSettings() the lines as they are on disk, against which it can
    // tell a moved value from an unmoved one.
    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    QCOMPARE(readBytes(m_path), written);
}

void TestSettings::displayOptionsRead_data()
{
    QTest::addColumn<QByteArray>("lines"); // of [Display]
    QTest::addColumn<std::optional<qint32>>("timeFormat");
    QTest::addColumn<std::optional<bool>>("hexAscii");
    QTest::addColumn<std::optional<bool>>("utf8");
    QTest::addColumn<std::optional<bool>>("ansiColours");
    QTest::addColumn<std::optional<bool>>("visibleDel");

    const std::optional<qint32> noFormat;
    const std::optional<bool> unset;
    const std::optional<bool> on(true);
    const std::optional<bool> off(false);
    QTest::newRow("none") << QByteArray() << noFormat << unset << unset << unset << unset;
    QTest::newRow("all set") << QByteArray("TimeFormat=3\r\nHexAscii=1\r\nUtf8=1\r\nAnsiColours=1\r\nVisibleDel=1\r\n")
                             << std::optional<qint32>(3) << on << on << on << on;
    // 2, text, 0 and an empty value all give off, not unset, because the line exists.
    QTest::newRow("switches on for 1 only") << QByteArray("HexAscii=2\r\nUtf8=yes\r\nAnsiColours=0\r\nVisibleDel=\r\n")
                                            << noFormat << off << off << off << off;
    // Valid formats run from 0 to 3. A number outside falls back to 0 and is not clamped to the
    // nearest end, so 4 does not become 3.
    QTest::newRow("time format past the last")
        << QByteArray("TimeFormat=4\r\n") << std::optional<qint32>(0) << unset << unset << unset << unset;
    QTest::newRow("time format below the first")
        << QByteArray("TimeFormat=-1\r\n") << std::optional<qint32>(0) << unset << unset << unset << unset;
    QTest::newRow("time only, in other case")
        << QByteArray("timeformat = 1\r\n") << std::optional<qint32>(1) << unset << unset << unset << unset;
}

void TestSettings::displayOptionsRead()
{
    QFETCH(QByteArray, lines);
    QFETCH(std::optional<qint32>, timeFormat);
    QFETCH(std::optional<bool>, hexAscii);
    QFETCH(std::optional<bool>, utf8);
    QFETCH(std::optional<bool>, ansiColours);
    QFETCH(std::optional<bool>, visibleDel);

    writeBytes(m_path, "[Display]\r\nBgColor=0\r\n" + lines);
    Settings s = unusual();
    readSettings(IniFile(m_path), s);
    Settings expected = unusual();
    expected.timeFormat = timeFormat;
    expected.hexAscii = hexAscii;
    expected.utf8 = utf8;
    expected.ansiColours = ansiColours;
    expected.visibleDel = visibleDel;
    // The comparison covers unset optionals too, so an option whose line is absent must not come
    // back as off.
    QCOMPARE(s, expected); // nothing else is touched

    // Written back only where the value moved: the file stays byte for byte.
    const QByteArray before = readBytes(m_path);
    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    // The whole file cannot be compared, since writing also adds the missing plain keys. This
    // checks only that the file still opens with its [Display] header.
    QVERIFY(readBytes(m_path).startsWith(before.left(before.indexOf("BgColor"))));
    // The option lines must still stand together in their old spelling: HexAscii=2 reads as off
    // and is not turned into HexAscii=0. In the row without lines there is nothing to find.
    QVERIFY(readBytes(m_path).contains(lines));
}

void TestSettings::lineKeys_data()
{
    QTest::addColumn<QByteArray>("lines"); // of [Serial], as the file has them and as they stay
    QTest::addColumn<Settings::LineKeys>("expected");

    using Keys = Settings::LineKeys;
    // set: gives the keys their values after reading.
    const auto row = [](const char *name, const QByteArray &lines, const auto &set) {
        // Starts with all keys unset, so a row's lambda names only what its lines are expected to
        // set; a key not mentioned must read as missing.
        Keys keys;
        set(keys);
        QTest::newRow(name) << lines << keys;
    };
    row("none", "", [](Keys &) {});
    row("DataBits 7", "DataBits=7\r\n", [](Keys &k) { k.dataBits = 7; });
    row("DataBits 5", "DataBits=5\r\n", [](Keys &k) { k.dataBits = 5; });
    row("DataBits 0x7", "DataBits=0x7\r\n", [](Keys &k) { k.dataBits = 7; });
    // A bad value gives the default inside a set optional, here 8, and not an unset one, so the
    // program still knows that the line exists.
    row("DataBits 4 is bad", "DataBits=4\r\n", [](Keys &k) { k.dataBits = 8; });
    row("DataBits 9 is bad", "DataBits=9\r\n", [](Keys &k) { k.dataBits = 8; });
    row("DataBits abc is bad", "DataBits=abc\r\n", [](Keys &k) { k.dataBits = 8; });
    // 4294967303 is 4294967296 + 7: cut down to 32 bits it would pass as a valid 7, so it has to
    // be refused before any narrowing.
    row("DataBits 7 beyond 32 bits is bad", "DataBits=4294967303\r\n", [](Keys &k) { k.dataBits = 8; });
    // Names match in any case but are stored in one fixed spelling, so code that uses the setting
    // can compare the text exactly.
    row("Parity even, any case", "Parity=eVEN\r\n", [](Keys &k) { k.parity = u"Even"_s; });
    row("Parity Odd", "Parity=Odd\r\n", [](Keys &k) { k.parity = u"Odd"_s; });
    row("Parity MARK", "Parity=MARK\r\n", [](Keys &k) { k.parity = u"Mark"_s; });
    row("Parity space", "Parity=space\r\n", [](Keys &k) { k.parity = u"Space"_s; });
    row("Parity None", "Parity=None\r\n", [](Keys &k) { k.parity = u"None"_s; });
    // Abbreviations are not understood; the whole name has to match.
    row("Parity E is bad", "Parity=E\r\n", [](Keys &k) { k.parity = u"None"_s; });
    row("Parity -1 is bad", "Parity=-1\r\n", [](Keys &k) { k.parity = u"None"_s; });
    row("Parity empty is bad", "Parity=\r\n", [](Keys &k) { k.parity = u"None"_s; });
    // Stop bits are kept as text, which is how 1.5 fits beside 1 and 2.
    row("StopBits 1.5", "StopBits=1.5\r\n", [](Keys &k) { k.stopBits = u"1.5"_s; });
    row("StopBits 2 with blanks", "StopBits= 2 \r\n", [](Keys &k) { k.stopBits = u"2"_s; });
    row("StopBits 3 is bad", "StopBits=3\r\n", [](Keys &k) { k.stopBits = u"1"_s; });
    row("FlowControl rtscts", "FlowControl=rtscts\r\n", [](Keys &k) { k.flowControl = u"RtsCts"_s; });
    row("FlowControl XonXoff", "FlowControl=XonXoff\r\n", [](Keys &k) { k.flowControl = u"XonXoff"_s; });
    row("FlowControl RTS/CTS is bad", "FlowControl=RTS/CTS\r\n", [](Keys &k) { k.flowControl = u"None"_s; });
    row("DTR 0 lowers", "DTR=0\r\n", [](Keys &k) { k.dtr = false; });
    row("DTR 1 raises", "DTR=1\r\n", [](Keys &k) { k.dtr = true; });
    // Raised is the default for both lines, so a number other than 0 and 1, like text or nothing,
    // leaves the line raised; only 0 lowers it.
    row("DTR 2 is bad", "DTR=2\r\n", [](Keys &k) { k.dtr = true; });
    row("DTR empty is bad", "DTR=\r\n", [](Keys &k) { k.dtr = true; });
    row("RTS 0 lowers", "RTS=0\r\n", [](Keys &k) { k.rts = false; });
    row("RTS abc is bad", "RTS=abc\r\n", [](Keys &k) { k.rts = true; });
    row("lower-case names", "parity=odd\r\ndtr=0\r\n", [](Keys &k) {
        k.parity = u"Odd"_s;
        k.dtr = false;
    });
    row("all six", "DataBits=7\r\nParity=Even\r\nStopBits=2\r\nFlowControl=RtsCts\r\nDTR=0\r\nRTS=0\r\n", [](Keys &k) {
        // Filled by position: data bits, parity, stop bits, flow control, DTR, RTS. Reordering the
        // members of LineKeys would silently swap the last two, as both are switches.
        k = Keys { 7, u"Even"_s, u"2"_s, u"RtsCts"_s, false, false };
    });
}

// Read and written back with nothing changed, the lines keep their bytes: an odd spelling
// and a bad value too.
void TestSettings::lineKeys()
{
    QFETCH(QByteArray, lines);
    QFETCH(Settings::LineKeys, expected);

    writeBytes(m_path, "[Serial]\r\n" + lines);
    Settings s;
    readSettings(IniFile(m_path), s);
    QCOMPARE(s.line, expected);

    // A bad line stays because what it reads as equals what is saved: DataBits=4 reads as 8, the
    // setting is still 8, and so the line is not rewritten to DataBits=8.
    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    const QByteArray afterSerial = defaultFile.mid(defaultFile.indexOf("[Display]"));
    // The row's lines open the section, and the plain keys the file lacked are added behind them.
    QCOMPARE(readBytes(m_path), "[Serial]\r\n" + lines + "Comport=1\r\nBaudrate=9600\r\nProtocol=1\r\n" + afterSerial);
}

void TestSettings::lineKeysSetInTheProgram_data()
{
    QTest::addColumn<QByteArray>("lines"); // of [Serial], before
    // When both keys are new, Parity is added before RTS.
    QTest::addColumn<QByteArray>("written"); // after Parity became Mark and RTS lowered

    // A file without the keys gains those the user set, at the end of [Serial].
    QTest::newRow("keys missing") << QByteArray() << QByteArray("Parity=Mark\r\nRTS=0\r\n");
    // A changed key is spelt the program's way; the keys left alone keep their bytes.
    QTest::newRow("odd spellings") << QByteArray("parity=even\r\nDataBits=0x7\r\nRTS=$1\r\nDTR=\r\n")
                                   << QByteArray("parity=Mark\r\nDataBits=0x7\r\nRTS=0\r\nDTR=\r\n");
    // Parity=-1 reads as None and RTS=yes as raised, so Mark and lowered are real changes and
    // those lines are rewritten. StopBits=3 reads as 1, which nobody changed, so the bad text
    // remains.
    QTest::newRow("bad values") << QByteArray("Parity=-1\r\nRTS=yes\r\nStopBits=3\r\n")
                                << QByteArray("Parity=Mark\r\nRTS=0\r\nStopBits=3\r\n");
}

void TestSettings::lineKeysSetInTheProgram()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, written);

    QByteArray file = defaultFile;
    // The lines go to the end of [Serial], where new keys are added too, so all rows can build the
    // expected file the same way. replace() works in place and returns the same array.
    writeBytes(m_path, file.replace("Protocol=1\r\n", "Protocol=1\r\n" + lines));
    Settings s;
    readSettings(IniFile(m_path), s);
    s.line.parity = u"Mark"_s;
    s.line.rts = false;
    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    QByteArray expected = defaultFile;
    QCOMPARE(readBytes(m_path), expected.replace("Protocol=1\r\n", "Protocol=1\r\n" + written));
}

void TestSettings::logFileRead_data()
{
    QTest::addColumn<QByteArray>("section"); // the file's lines; a null one: no such section
    QTest::addColumn<std::optional<QString>>("expected");

    // Gives the cell the exact type of its column; a bare QString would not match
    // std::optional<QString>, and Qt Test insists on equal types.
    const auto path = [](const QString &text) { return std::optional<QString>(text); };
    QTest::newRow("missing") << QByteArray() << std::optional<QString>();
    QTest::newRow("section without the key") << QByteArray("[Log]\r\nOther=1\r\n") << std::optional<QString>();
    QTest::newRow("a path") << QByteArray("[Log]\r\nFile=/var/log/line.log\r\n") << path(u"/var/log/line.log"_s);
    // The quotes and the blanks outside them go, while the blank inside the name stays.
    QTest::newRow("blanks and quotes around")
        << QByteArray("[log]\nfile = \"/tmp/a b.log\" \n") << path(u"/tmp/a b.log"_s);
    // The byte E9 becomes U+00E9, as Latin-1 maps each byte to the character of the same number.
    QTest::newRow("Latin-1 bytes") << QByteArray("[Log]\r\nFile=caf\xE9.log\r\n") << path(u"caf\u00E9.log"_s);
    // An empty name is a set value meaning no log, as opposed to a file that does not mention one.
    QTest::newRow("empty: off") << QByteArray("[Log]\r\nFile=\r\n") << path(QString());
}

void TestSettings::logFileRead()
{
    QFETCH(QByteArray, section);
    QFETCH(std::optional<QString>, expected);

    writeBytes(m_path, "[Display]\r\nBgColor=0\r\n" + section);
    Settings s = unusual();
    readSettings(IniFile(m_path), s);
    // Checked apart from the text, because an unset and an empty setting mean different things.
    // The marker in the next line avoids reading an empty optional and keeps the two apart in a
    // failure message.
    QCOMPARE(s.logFile.has_value(), expected.has_value());
    QCOMPARE(s.logFile.value_or(u"<unset>"_s), expected.value_or(u"<unset>"_s));
    Settings others = unusual();
    // Copied from the result, which has been checked above, so that the last comparison is about
    // the remaining fields only.
    others.logFile = s.logFile;
    QCOMPARE(s, others); // nothing else is touched
}

void TestSettings::logFileWrittenOnlyWhenSet_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<QString>>("chosen"); // set between reading and writing, unless unset
    QTest::addColumn<QByteArray>("written");

    // [Log] is not part of the default file, so the section itself is added at the end together
    // with its key.
    const QByteArray withKey = defaultFile + "[Log]\r\nFile=/srv/line.log\r\n";
    const QByteArray withKeyOff = defaultFile + "[Log]\r\nFile=\r\n";
    const std::optional<QString> untouched;
    QTest::newRow("no file, untouched") << QByteArray() << untouched << defaultFile;
    QTest::newRow("file without the key, untouched") << defaultFile << untouched << defaultFile;
    QTest::newRow("no file, chosen") << QByteArray() << std::optional<QString>(u"/srv/line.log"_s) << withKey;
    QTest::newRow("file with the key, untouched") << withKey << untouched << withKey;
    // Switching the log off empties the value but leaves the key in the file.
    QTest::newRow("file with the key, stopped") << withKey << std::optional<QString>(QString()) << withKeyOff;
    QTest::newRow("file with the key off, chosen")
        << withKeyOff << std::optional<QString>(u"/srv/line.log"_s) << withKey;
    // The only section in the file stays first with its own line endings, and the missing sections
    // follow in their usual order.
    QTest::newRow("foreign spelling kept when the value stays") << QByteArray(
        "[log]\nfile = /srv/line.log\n") << untouched << QByteArray("[log]\nfile = /srv/line.log\n") + defaultFile;
}

void TestSettings::logFileWrittenOnlyWhenSet()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<QString>, chosen);
    QFETCH(QByteArray, written);

    if (!file.isNull())
        writeBytes(m_path, file);
    Settings s;
    readSettings(IniFile(m_path), s);
    if (chosen)
        s.logFile = chosen;
    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    QCOMPARE(readBytes(m_path), written);
}

// The mirror image of Milliseconds: here on is the default, and only a number equal to 0, in any
// accepted spelling, turns it off. Without a line the setting remains unset.
void TestSettings::reconnectRead_data()
{
    QTest::addColumn<QByteArray>("value"); // the line's value; a null one: no such line
    QTest::addColumn<std::optional<bool>>("expected");

    QTest::newRow("missing") << QByteArray() << std::optional<bool>();
    QTest::newRow("1") << QByteArray("1") << std::optional<bool>(true);
    QTest::newRow("0") << QByteArray("0") << std::optional<bool>(false);
    QTest::newRow("0 with blanks") << QByteArray(" 0 ") << std::optional<bool>(false);
    QTest::newRow("$0") << QByteArray("$0") << std::optional<bool>(false);
    // Any number other than 0 means on, so 2 is on here while Milliseconds=2 is off.
    QTest::newRow("2") << QByteArray("2") << std::optional<bool>(true);
    QTest::newRow("empty is the default") << QByteArray("") << std::optional<bool>(true);
    QTest::newRow("garbage is the default") << QByteArray("off") << std::optional<bool>(true);
}

void TestSettings::reconnectRead()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<bool>, expected);

    // A second key in the same section shows that the line before Reconnect is read as well, hence
    // the 19200 in the expected settings.
    QByteArray file = "[Serial]\r\nBaudrate=19200\r\n";
    if (!value.isNull())
        file += "reconnect=" + value + "\r\n";
    writeBytes(m_path, file);
    Settings s = unusual();
    readSettings(IniFile(m_path), s);
    QCOMPARE(s.reconnect, expected);
    Settings others = unusual();
    others.baudrate = 19200;
    others.reconnect = expected;
    QCOMPARE(s, others); // nothing else is touched
}

// There is no "chosen" column, because these rows only read and save. A line must come back
// unchanged, and none may appear in a file that had none.
void TestSettings::reconnectWrittenOnlyWhenSet_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("written");

    const QByteArray inSerial = QByteArray(defaultFile).replace("Protocol=1\r\n", "Protocol=1\r\nReconnect=0\r\n");
    QTest::newRow("no file") << QByteArray() << defaultFile;
    QTest::newRow("file without the key") << defaultFile << defaultFile;
    QTest::newRow("file with the key off") << inSerial << inSerial;
    QTest::newRow("file with the key on") << QByteArray(inSerial).replace("Reconnect=0", "Reconnect=1")
                                          << QByteArray(inSerial).replace("Reconnect=0", "Reconnect=1");
    // Read as on, which the program writes back unchanged.
    QTest::newRow("garbage") << QByteArray(inSerial).replace("Reconnect=0", "Reconnect=no")
                             << QByteArray(inSerial).replace("Reconnect=0", "Reconnect=no");
    QTest::newRow("empty") << QByteArray(inSerial).replace("Reconnect=0", "Reconnect=")
                           << QByteArray(inSerial).replace("Reconnect=0", "Reconnect=");
}

// Whatever readSettings() made of the line goes straight back to writeSettings(); "no" reads as on
// and is still not replaced by 1.
void TestSettings::reconnectWrittenOnlyWhenSet()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, written);

    if (!file.isNull())
        writeBytes(m_path, file);
    Settings s;
    readSettings(IniFile(m_path), s);
    IniFile ini(m_path);
    writeSettings(ini, s);
    ini.flush();
    QCOMPARE(readBytes(m_path), written);
}

void TestSettings::lineBreakInAValue_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<QString>>("device"); // chosen in the program, unless unset
    QTest::addColumn<std::optional<QString>>("logFile"); // the same
    QTest::addColumn<QByteArray>("written"); // after the baud rate became 115200 as well
    // A flat list of pairs, section first and key second, in the order in which the messages are
    // expected.
    QTest::addColumn<QStringList>("refused"); // section and key of each setting reported

    // Takes the file by value because replace() changes it in place, and the callers still need
    // the original.
    const auto withBaudrate = [](QByteArray file) { return file.replace("Baudrate=9600", "Baudrate=115200"); };
    const std::optional<QString> untouched;
    // Only LF and a CR before it end a line: every other CR is part of a value.
    const QByteArray crs = QByteArray(defaultFile)
                               .replace("Protocol=1\r\n", "Protocol=1\r\nDevice=/dev/tty\rS0\r\n")
                               .replace("pool.ntp.org", "pool.ntp.org\rX")
        + "[Log]\r\nFile=line\r.log\r\r\n";
    // In the log line's ending "\r\r\n" only the second CR belongs to the line break, so the value
    // is "line\r.log\r". Such values are accepted on saving because they are already in the file
    // and have not moved.
    QTest::newRow("CRs read from the file") << crs << untouched << untouched << withBaudrate(crs) << QStringList();
    // No LF follows, so the final CR belongs to the value. The file already has every plain key,
    // so nothing is added behind it and the last bytes stay as they are.
    const QByteArray loneCrAtTheEnd = defaultFile + "[Log]\r\nFile=a\rb\r";
    QTest::newRow("CR value closing the file")
        << loneCrAtTheEnd << untouched << untouched << withBaudrate(loneCrAtTheEnd) << QStringList();

    // A chosen value the file cannot hold leaves its key's line as it was (or missing).
    const QByteArray withLog = defaultFile + "[Log]\r\nFile=/srv/old.log\r\n";
    // Only the new name is refused: the line keeps the old path, and the new baud rate is still
    // saved.
    QTest::newRow("log file chosen with a CR") << withLog << untouched << std::optional<QString>(u"/srv/new\r.log"_s)
                                               << withBaudrate(withLog) << QStringList { u"Log"_s, u"File"_s };
    QTest::newRow("device chosen with an LF, no such key yet")
        << defaultFile << std::optional<QString>(u"/dev/a\nb"_s) << untouched << withBaudrate(defaultFile)
        << QStringList { u"Serial"_s, u"Device"_s };
    // One message per refused setting, with [Serial] before [Log]. The device had no line and gets
    // none.
    QTest::newRow("both chosen with a CR")
        << withLog << std::optional<QString>(u"/dev/a\rb"_s) << std::optional<QString>(u"\r"_s) << withBaudrate(withLog)
        << QStringList { u"Serial"_s, u"Device"_s, u"Log"_s, u"File"_s };
}

// A value the file cannot hold never costs the other settings their place in the file.
void TestSettings::lineBreakInAValue()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<QString>, device);
    QFETCH(std::optional<QString>, logFile);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, refused);

    writeBytes(m_path, file);
    Settings s;
    readSettings(IniFile(m_path), s);
    // An ordinary change beside the refused ones, which shows that the rest of the settings still
    // reach the file.
    s.baudrate = 115200;
    if (device)
        s.device = device;
    if (logFile)
        s.logFile = logFile;
    IniFile ini(m_path);
    // The messages come from writeSettings() and not from flush(), so they must be taken here; a
    // refusal does not stop the later flush from saving the rest.
    const QStringList messages = writeSettings(ini, s);
    ini.flush();
    QCOMPARE(readBytes(m_path), written);
    QStringList expected;
    // Moves on by a whole pair each time; testing i + 1 keeps the second index inside the list,
    // and an empty list gives no messages.
    for (qsizetype i = 0; i + 1 < refused.size(); i += 2) {
        expected.append(FixedText::Settings::cannotStore.toString().arg(
            refused[i], refused[i + 1], QDir::toNativeSeparators(m_path)));
    }
    // Rows that refuse nothing expect an empty list, so a complaint about a CR that was merely
    // read from the file would fail here.
    QCOMPARE(messages, expected);
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
