/*
 * Checks how IniFile reads, changes and saves an ini file, mostly by comparing whole files byte
 * for byte. A typical test puts raw bytes at m_path, opens an IniFile on it, reads values or
 * queues writes, calls flush() and then looks at the disk through plain QFile, so that IniFile's
 * own reader does not vouch for its writer. Functions ending in _data supply the rows for the test
 * of the same name. The later tests put links, pipes, folders or restrictive modes in the file's
 * place and expect flush() either to keep what the file was or to throw SettingsError and leave it
 * alone.
 */
#include "inifile.h"

#include "foreignowner.h"
#include "pipeordevicenode.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstddef>

#if defined(Q_OS_UNIX)
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Handed to readString() as the default, so getting it back means the key was not found; an empty
// value stays distinct from a missing one.
const QString absent = u"<absent>"_s;

// A failed check returns from this helper only: by default the test is marked as failed, but its
// caller carries on. The file is closed on return, so the bytes are out before an IniFile opens
// it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A byte array from a literal that may hold NUL bytes.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, which is left off: "a\0b" has N = 4 and gives three
    // bytes. The length is passed because a plain char pointer would be read only up to the first
    // NUL.
    return QByteArray(text, N - 1);
}

// The file's mode bits, without the ones Qt adds for the current user.
constexpr QFileDevice::Permissions modeBits
    = ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

// Gives a marker text instead of failing, so the caller's comparison fails and shows that the file
// could not be opened.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// U+FEFF in UTF-8. The rows below expect one to be skipped at the very start of the file, kept
// there on writing, and treated as ordinary text anywhere else.
const QByteArray byteOrderMark = "\xEF\xBB\xBF";

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void read_data();
    void read();
    void readInteger_data();
    void readInteger();
    void readsPendingWrites();
    void valueReadAndWrittenBackKeepsItsBytes_data();
    void valueReadAndWrittenBackKeepsItsBytes();

    void write_data();
    void write();
    void flushWithoutWritesLeavesNoFile();
    void rejectsWhatTheFormatCannotHold_data();
    void rejectsWhatTheFormatCannotHold();

    void flushKeepsMode();
    void flushKeepsOwnerGroupAndMode();
    void flushAsAnotherUserKeepsWhatItMay();
    void symlinkStaysAndItsTargetIsReplaced();
    void notARegularFile_data();
    void notARegularFile();
    void readOnlyFolder();
    void readOnlyFile();
    void folderInPlaceOfFile();
    void unreadableFile();

    void longLine();
    void thousandsOfSections();
    void randomBytesSurviveWrite();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Runs once before the tests. If it fails, QtTest runs none of them, so a wrong locale shows as
// one clear message and not as scattered mismatches.
void TestIniFile::initTestCase()
{
    // The expected texts of 8-bit values below are those of a UTF-8 locale.
    QVERIFY2(QString::fromLocal8Bit("\xC3\xA9") == u"\u00E9"_s, "the local 8-bit encoding is not UTF-8");
}

// QtTest calls this before each test function and again before each data row, so nothing one row
// wrote can be seen by the next.
void TestIniFile::init()
{
    // The new folder is made before the assignment destroys the old object, which removes the
    // earlier folder with its contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the name is fixed here; no file is created. Tests of a missing file rely on that.
    m_path = m_dir->filePath(u"Vantreel.ini"_s);
}

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray plain = "[Serial]\r\nComport=5\r\n";
    QTest::newRow("exact names") << plain << u"Serial"_s << u"Comport"_s << u"5"_s;
    QTest::newRow("names asked in other case") << plain << u"SERIAL"_s << u"comPORT"_s << u"5"_s;
    QTest::newRow("names in file in lower case")
        << QByteArray("[serial]\r\ncomport=5\r\n") << u"Serial"_s << u"Comport"_s << u"5"_s;
    QTest::newRow("blanks around names in file")
        << QByteArray(" \t[ Serial\t]  \r\n  Comport \t= 5\r\n") << u"Serial"_s << u"Comport"_s << u"5"_s;
    QTest::newRow("blanks around names asked") << plain << u" Serial\t"_s << u"\tComport "_s << u"5"_s;
    // Only outer blanks are trimmed: "NTP", two blanks, "Server" is a different key from the one
    // asked for, with one blank.
    QTest::newRow("inner blank of a key counts")
        << QByteArray("[Internet]\r\nNTP  Server=x\r\n") << u"Internet"_s << u"NTP Server"_s << absent;
    QTest::newRow("key with a blank") << QByteArray("[Internet]\r\nntp server = time.example \r\n") << u"Internet"_s
                                      << u"NTP Server"_s << u"time.example"_s;
    QTest::newRow("blanks and tabs around value")
        << QByteArray("[S]\r\nK= \t a b \t \r\n") << u"S"_s << u"K"_s << u"a b"_s;
    // The order shows here: outer blanks go first, then the quotes, and what stood between the
    // quotes is not trimmed again, so its blanks stay.
    QTest::newRow("double quotes removed") << QByteArray("[S]\r\nK= \" a b \" \r\n") << u"S"_s << u"K"_s << u" a b "_s;
    QTest::newRow("single quotes removed") << QByteArray("[S]\r\nK='x'\r\n") << u"S"_s << u"K"_s << u"x"_s;
    QTest::newRow("unmatched quotes kept") << QByteArray("[S]\r\nK=\"x'\r\n") << u"S"_s << u"K"_s << u"\"x'"_s;
    // A single quote is both first and last character of the value, but a pair needs two
    // characters, so it must not be stripped.
    QTest::newRow("lone quote kept") << QByteArray("[S]\r\nK=\"\r\n") << u"S"_s << u"K"_s << u"\""_s;
    QTest::newRow("one pair of quotes only") << QByteArray("[S]\r\nK=\"\"x\"\"\r\n") << u"S"_s << u"K"_s << u"\"x\""_s;
    QTest::newRow("quotes inside kept") << QByteArray("[S]\r\nK=a\"b\"\r\n") << u"S"_s << u"K"_s << u"a\"b\""_s;
    QTest::newRow("value after first equals") << QByteArray("[S]\r\nK==a=b\r\n") << u"S"_s << u"K"_s << u"=a=b"_s;
    // QCOMPARE takes a null and an empty QString as equal, so this row alone could not tell them
    // apart; read() checks isNull() separately.
    QTest::newRow("present but empty") << QByteArray("[S]\r\nK=\r\n") << u"S"_s << u"K"_s << QString();
    QTest::newRow("present, blanks only") << QByteArray("[S]\r\nK=  \t\r\n") << u"S"_s << u"K"_s << QString();
    QTest::newRow("present, empty quotes") << QByteArray("[S]\r\nK=\"\"\r\n") << u"S"_s << u"K"_s << QString();
    QTest::newRow("missing key") << plain << u"Serial"_s << u"Baudrate"_s << absent;
    QTest::newRow("missing section") << plain << u"Display"_s << u"Comport"_s << absent;
    QTest::newRow("empty file") << QByteArray() << u"Serial"_s << u"Comport"_s << absent;
    QTest::newRow("key of the next section") << QByteArray("[S]\r\n[T]\r\nK=1\r\n") << u"S"_s << u"K"_s << absent;
    QTest::newRow("duplicate key: first wins") << QByteArray("[S]\r\nk=1\r\nK=2\r\n") << u"S"_s << u"K"_s << u"1"_s;
    // The first [S] settles the lookup even though it lacks K. The later [s] has the same name in
    // another case, and its K=2 must not be found.
    QTest::newRow("duplicate section: first wins")
        << QByteArray("[S]\r\nA=1\r\n[T]\r\n[s]\r\nK=2\r\n") << u"S"_s << u"K"_s << absent;
    QTest::newRow("key before any section") << QByteArray("K=1\r\n[S]\r\n") << u"S"_s << u"K"_s << absent;
    QTest::newRow("key before any section, empty name")
        << QByteArray("K=1\r\n[S]\r\n") << QString() << u"K"_s << absent;
    QTest::newRow("line without equals is no key") << QByteArray("[S]\r\nK\r\n") << u"S"_s << u"K"_s << absent;
    QTest::newRow("comment is no key") << QByteArray("[S]\r\n ;K=1\r\n") << u"S"_s << u"K"_s << absent;
    QTest::newRow("open bracket alone is no header")
        << QByteArray("[S]\r\n[T\r\nK=1\r\n") << u"S"_s << u"K"_s << u"1"_s;
    QTest::newRow("open bracket alone names no section")
        << QByteArray("[S]\r\n[T\r\nK=1\r\n") << u"T"_s << u"K"_s << absent;
    // The first closing bracket ends the name. Taking the last one would make the section "S] ;
    // note [x" and K would not be found.
    QTest::newRow("text after the closing bracket")
        << QByteArray("[S] ; note [x]\r\nK=1\r\n") << u"S"_s << u"K"_s << u"1"_s;
    QTest::newRow("no final line end") << QByteArray("[S]\r\nK=1") << u"S"_s << u"K"_s << u"1"_s;
    QTest::newRow("LF line ends") << QByteArray("[S]\nA=0\nK=1\n") << u"S"_s << u"K"_s << u"1"_s;
    // A CR as the file's last byte counts as a line end cut short, not as part of the value,
    // unlike a CR followed by CR LF.
    QTest::newRow("lone CR closing the file") << QByteArray("[S]\r\nK=1\r") << u"S"_s << u"K"_s << u"1"_s;
    QTest::newRow("2047 characters kept")
        << QByteArray("[S]\r\nK=" + QByteArray(2047, 'a') + "\r\n") << u"S"_s << u"K"_s << QString(2047, u'a');
    QTest::newRow("cut at 2047 characters")
        << QByteArray("[S]\r\nK=" + QByteArray(2047, 'a') + "bcd\r\n") << u"S"_s << u"K"_s << QString(2047, u'a');
    // The raw value is 2049 characters with its quotes. Cutting before unquoting would drop the
    // closing quote and leave the opening one in the text.
    QTest::newRow("cut after the quotes go")
        << QByteArray("[S]\r\nK=\"" + QByteArray(2047, 'a') + "\"\r\n") << u"S"_s << u"K"_s << QString(2047, u'a');
    // The third line's key is K between two NULs, which is not K, so K=1 on the last line is the
    // first match.
    QTest::newRow("NUL bytes on other lines")
        << bytes("\0[T]\r\n[S]\0\r\n\0K\0=\0\r\nK=1\r\n") << u"S"_s << u"K"_s << u"1"_s;
    // The length 3 is given because the view would otherwise end at the NUL.
    QTest::newRow("NUL inside a value is kept")
        << bytes("[S]\r\nK=a\0b\r\n") << u"S"_s << u"K"_s << QStringView(u"a\0b", 3).toString();

    QTest::newRow("byte-order mark before the first header")
        << QByteArray(byteOrderMark + "[S]\r\nK=1\r\n") << u"S"_s << u"K"_s << u"1"_s;
    QTest::newRow("byte-order mark, blanks, header")
        << QByteArray(byteOrderMark + " \t[S]\nK=1") << u"S"_s << u"K"_s << u"1"_s;
    QTest::newRow("byte-order mark only") << byteOrderMark << u"S"_s << u"K"_s << absent;
    QTest::newRow("byte-order mark and keys of no section")
        << QByteArray(byteOrderMark + "K=1\r\n") << QString() << u"K"_s << absent;
    // Only one mark is skipped. The second stands before the bracket, so the line is no header and
    // K belongs to no section.
    QTest::newRow("byte-order mark twice: the second is text")
        << QByteArray(byteOrderMark + byteOrderMark + "[S]\r\nK=1\r\n") << u"S"_s << u"K"_s << absent;
    QTest::newRow("byte-order mark on a later line is text")
        << QByteArray("[T]\r\n" + byteOrderMark + "[S]\r\nK=1\r\n") << u"S"_s << u"K"_s << absent;
    QTest::newRow("byte-order mark in a value is kept")
        << QByteArray("[S]\r\nK=" + byteOrderMark + "x\r\n") << u"S"_s << u"K"_s << u"\uFEFFx"_s;

    QTest::newRow("UTF-8 value") << QByteArray("[S]\r\nK=caf\xC3\xA9\r\n") << u"S"_s << u"K"_s << u"caf\u00E9"_s;
    // 0xE9 followed by a full stop is not valid UTF-8, so the value is taken as Latin-1, where
    // that byte is U+00E9.
    QTest::newRow("Latin-1 value") << QByteArray("[S]\r\nK=caf\xE9.example\r\n") << u"S"_s << u"K"_s
                                   << u"caf\u00E9.example"_s;
    // The first two bytes alone would be one UTF-8 character, but the last starts a sequence that
    // never ends. The whole value then falls back to Latin-1 and gives three characters, not a
    // mixture.
    QTest::newRow("half a UTF-8 sequence: all Latin-1")
        << QByteArray("[S]\r\nK=\xC3\xA9\xC3\r\n") << u"S"_s << u"K"_s << u"\u00C3\u00A9\u00C3"_s;
}

void TestIniFile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    writeBytes(m_path, file);
    const IniFile ini(m_path);
    const QString value = ini.readString(section, key, absent);
    QCOMPARE(value, expected);
    QCOMPARE(value.isNull(), false); // present but empty is an empty text, not the default
}

// An expected -7 means the default came back: readInteger() passes that number, and no row's text
// spells it.
void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("blanks around") << QByteArray("  19200\t ") << 19200;
    QTest::newRow("quoted") << QByteArray("\"42\"") << 42;
    // Blanks are trimmed only at the ends; the two halves must not be joined to 9600.
    QTest::newRow("inner blank") << QByteArray("96 00") << -7;
    QTest::newRow("empty") << QByteArray() << -7;
    // The whole text has to be a number; a reader that stopped at the first letter would give 12.
    QTest::newRow("trailing letters") << QByteArray("12abc") << -7;
    // A leading dollar sign marks hexadecimal digits, so FF reads as 255.
    QTest::newRow("hex") << QByteArray("$FF") << 255;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(qint32, expected);

    writeBytes(m_path, "[S]\r\nK=" + value + "\r\n");
    const IniFile ini(m_path);
    QCOMPARE(ini.readInteger(u"S", u"K", -7), expected);
    QCOMPARE(ini.readInteger(u"S", u"Missing", -7), -7);
}

void TestIniFile::readsPendingWrites()
{
    writeBytes(m_path, "[S]\r\nA=1\r\n");
    IniFile ini(m_path);
    // A pending value is read by the same rules as one on disk: blanks and quotes go, so the text
    // read below is two, without them.
    ini.writeString(u"S", u"A", u" \"two\" "_s);
    ini.writeString(u"S", u"B", u"3"_s);
    // Section T is not in the file, so reading C back below shows that pending sections are
    // searched too, again whatever the case of the names.
    ini.writeInteger(u"T", u"C", -4);
    QCOMPARE(ini.readString(u"s", u"a", absent), u"two"_s);
    QCOMPARE(ini.readString(u"S", u"b", absent), u"3"_s);
    QCOMPARE(ini.readInteger(u"t", u"c", 0), -4);
    QCOMPARE(readBytes(m_path), QByteArray("[S]\r\nA=1\r\n")); // nothing on disk before flush()
}

void TestIniFile::valueReadAndWrittenBackKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("Latin-1") << QByteArray("caf\xE9.example");
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9.example");
    QTest::newRow("UTF-8 and a stray byte") << QByteArray("\xC3\xA9\xFF");
    // Begins with 0x80, which cannot start a UTF-8 character, so all 128 bytes have to survive as
    // Latin-1.
    QTest::newRow("every byte above 0x7F") << [] {
        QByteArray all;
        // An int counter, since an 8-bit one would wrap from 0xFF to 0 and the loop would not end.
        for (int c = 0x80; c <= 0xFF; ++c)
            all += char(c);
        return all;
    }();
    QTest::newRow("byte-order mark") << QByteArray(byteOrderMark + "x");
    QTest::newRow("quotes and blanks") << QByteArray(" \t\"a b\"  ");
    QTest::newRow("NUL") << bytes("a\0b");
    // Only LF and the CR before it end a line: any other CR is part of the value, which the
    // program cannot write but must not lose.
    QTest::newRow("CR inside") << QByteArray("pool.ntp.org\rX");
    // The test adds CR LF, so the line ends in CR CR LF: the last CR belongs to the line end, the
    // first to the value.
    QTest::newRow("CR before the line end") << QByteArray("x\r");
    QTest::newRow("CR alone") << QByteArray("\r");
}

void TestIniFile::valueReadAndWrittenBackKeepsItsBytes()
{
    QFETCH(QByteArray, value);

    const QByteArray before = "[Internet]\r\nNTP Server=" + value + "\r\n[Serial]\r\nComport=5\r\n";
    writeBytes(m_path, before);
    IniFile ini(m_path);
    const QString text = ini.readString(u"Internet", u"NTP Server", absent);
    // A replacement character would mean that a byte was lost in decoding and could not be told
    // from others any more.
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    // For the CR rows this call must not throw: the text equals what the line already holds, so it
    // counts as no change and is not checked as a new value.
    ini.writeString(u"Internet", u"NTP Server", text);
    // A real change to another key gives flush() something to write. Without it the file could
    // simply be left alone and the value's line would prove nothing.
    ini.writeInteger(u"Serial", u"Comport", 6);
    QCOMPARE(ini.readString(u"Internet", u"NTP Server", absent), text);
    ini.flush();
    QByteArray after = before;
    // No row's value contains this text, so exactly one place changes.
    after.replace("Comport=5", "Comport=6");
    QCOMPARE(readBytes(m_path), after);
    QCOMPARE(IniFile(m_path).readString(u"Internet", u"NTP Server", absent), text);
}

void TestIniFile::write_data()
{
    // Tells a missing file from an empty one, since before is empty in both cases.
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("writes"); // section, key, value, ...
    QTest::addColumn<QByteArray>("after");

    const QStringList threeKeys { u"S"_s, u"K"_s, u"1"_s, u"S"_s, u"L"_s, u"2"_s, u"T"_s, u"M"_s, u"x y"_s };
    const QByteArray threeKeysFile = "[S]\r\nK=1\r\nL=2\r\n[T]\r\nM=x y\r\n";
    const QStringList k3 { u"S"_s, u"K"_s, u"3"_s };

    QTest::newRow("new file") << false << QByteArray() << threeKeys << threeKeysFile;
    QTest::newRow("empty file") << true << QByteArray() << threeKeys << threeKeysFile;
    // A replaced line is built anew as name=value: the file's spelling k stays, but its
    // indentation and the blanks around the equals sign go.
    QTest::newRow("replace in place, neighbours kept")
        << true << QByteArray("; head\r\n[S]\r\nA=1\r\n  k = old \r\nB=2\r\n") << k3
        << QByteArray("; head\r\n[S]\r\nA=1\r\nk=3\r\nB=2\r\n");
    QTest::newRow("replace keeps the file's spelling")
        << true << QByteArray("[serial]\r\nBAUDRATE=9600\r\n")
        << QStringList { u"Serial"_s, u"Baudrate"_s, u"115200"_s } << QByteArray("[serial]\r\nBAUDRATE=115200\r\n");
    // The quoted "3" reads as 3, so writing 3 changes nothing: blanks, quotes and the LF stay, and
    // even the last line gets no line end added.
    QTest::newRow("the value it has leaves the line as it is")
        << true << QByteArray("[S]\n  k = \"3\" \nL=1") << k3 << QByteArray("[S]\n  k = \"3\" \nL=1");
    // The second write is measured against the line on disk, not against the pending 4, so the
    // blanks around the equals sign come back.
    QTest::newRow("changed and changed back")
        << true << QByteArray("[S]\r\nk = 3\r\n") << QStringList { u"S"_s, u"K"_s, u"4"_s, u"S"_s, u"K"_s, u"3"_s }
        << QByteArray("[S]\r\nk = 3\r\n");
    // The line holds 2048 characters but reads as 2047. Comparing only the texts as read would
    // call this no change and leave the longer line in place.
    QTest::newRow("the same text after the cut is another value")
        << true << QByteArray("[S]\r\nK=" + QByteArray(2048, 'a') + "\r\n")
        << QStringList { u"S"_s, u"K"_s, QString(2047, u'a') }
        << QByteArray("[S]\r\nK=" + QByteArray(2047, 'a') + "\r\n");
    // The old value stays readable as Latin-1, but a new one goes out in the local encoding, which
    // initTestCase() has found to be UTF-8.
    QTest::newRow("non-ASCII written in the local encoding")
        << true << QByteArray("[S]\r\nK=caf\xE9\r\n") << QStringList { u"S"_s, u"K"_s, u"th\u00E9"_s }
        << QByteArray("[S]\r\nK=th\xC3\xA9\r\n");
    QTest::newRow("byte-order mark only")
        << true << byteOrderMark << threeKeys << QByteArray(byteOrderMark + threeKeysFile);
    QTest::newRow("byte-order mark before a section")
        << true << QByteArray(byteOrderMark + "[S]\r\nK=1\r\n") << k3 << QByteArray(byteOrderMark + "[S]\r\nK=3\r\n");
    QTest::newRow("byte-order mark before keys of no section")
        << true << QByteArray(byteOrderMark + "K=1") << k3 << QByteArray(byteOrderMark + "K=1\r\n[S]\r\nK=3\r\n");
    QTest::newRow("replace the first of two")
        << true << QByteArray("[S]\r\nK=1\r\nK=2\r\n") << k3 << QByteArray("[S]\r\nK=3\r\nK=2\r\n");
    // The line written anew ends in CR LF whatever the file uses; its neighbours keep their LF.
    QTest::newRow("replace an LF line, others keep LF")
        << true << QByteArray("[S]\nK=1\nL=2\n") << k3 << QByteArray("[S]\nK=3\r\nL=2\n");
    // A new key goes after the section's last line that is not blank, and a line of only blanks
    // and tabs counts as blank. The gap before the next header therefore stays.
    QTest::newRow("append before blank lines and next section")
        << true << QByteArray("[S]\r\nA=1\r\n\r\n \t\r\n[T]\r\nB=2\r\n") << k3
        << QByteArray("[S]\r\nA=1\r\nK=3\r\n\r\n \t\r\n[T]\r\nB=2\r\n");
    // A comment is not a blank line, so the key goes behind it.
    QTest::newRow("append after a section's trailing comment")
        << true << QByteArray("[S]\r\nA=1\r\n; note\r\n\r\n[T]\r\n") << k3
        << QByteArray("[S]\r\nA=1\r\n; note\r\nK=3\r\n\r\n[T]\r\n");
    QTest::newRow("append to an empty section")
        << true << QByteArray("[S]\r\n[T]\r\n") << k3 << QByteArray("[S]\r\nK=3\r\n[T]\r\n");
    QTest::newRow("append two keys in order")
        << true << QByteArray("[S]\r\nA=1\r\n[T]\r\n") << QStringList { u"S"_s, u"K"_s, u"3"_s, u"S"_s, u"L"_s, u"4"_s }
        << QByteArray("[S]\r\nA=1\r\nK=3\r\nL=4\r\n[T]\r\n");
    // Unlike a key, a new section goes to the very end of the file, after the trailing blank
    // lines.
    QTest::newRow("missing section at the end")
        << true << QByteArray("[S]\r\nA=1\r\n\r\n") << QStringList { u"T"_s, u"K"_s, u"3"_s }
        << QByteArray("[S]\r\nA=1\r\n\r\n[T]\r\nK=3\r\n");
    QTest::newRow("no final line end, new section")
        << true << QByteArray("[S]\r\nA=1") << QStringList { u"T"_s, u"K"_s, u"3"_s }
        << QByteArray("[S]\r\nA=1\r\n[T]\r\nK=3\r\n");
    QTest::newRow("no final line end, key appended")
        << true << QByteArray("[S]\r\nA=1") << k3 << QByteArray("[S]\r\nA=1\r\nK=3\r\n");
    // T is written first, yet K lands above it because S is already in the file. The unfinished
    // A=1 line is completed once, before K.
    QTest::newRow("no final line end, key and section appended")
        << true << QByteArray("[S]\r\nA=1") << QStringList { u"T"_s, u"M"_s, u"4"_s, u"S"_s, u"K"_s, u"3"_s }
        << QByteArray("[S]\r\nA=1\r\nK=3\r\n[T]\r\nM=4\r\n");
    // Here the last line itself is rewritten and so gains a line end, unlike a last line whose
    // value stays the same.
    QTest::newRow("no final line end, last key replaced")
        << true << QByteArray("[S]\r\nK=1") << k3 << QByteArray("[S]\r\nK=3\r\n");
    // Only the missing LF is added; a full CR LF would leave CR CR LF and make the first CR part
    // of the value.
    QTest::newRow("lone CR at the end completed")
        << true << QByteArray("[S]\r\nA=1\r") << k3 << QByteArray("[S]\r\nA=1\r\nK=3\r\n");
    QTest::newRow("header without line end") << true << QByteArray("[S]") << k3 << QByteArray("[S]\r\nK=3\r\n");
    // Three lines look like the key but are not: K=0 precedes any section, ;K=1 is a comment and
    // K=dup is in a second S. K=3 is therefore appended after A=1, before the blank line.
    QTest::newRow("foreign lines untouched")
        << true
        << bytes("\xff\xfe junk\r\nK=0\n[S]\r\n\0\0\0\r\nno equals here\n[broken\r\n;K=1\r\nA=1\n\n[s]\r\nK=dup\r\n")
        << k3
        << bytes("\xff\xfe junk\r\nK=0\n[S]\r\n\0\0\0\r\nno equals "
                 "here\n[broken\r\n;K=1\r\nA=1\nK=3\r\n\n[s]\r\nK=dup\r\n");
    // The two writes name the same key in different case. As no line on disk fixes the spelling,
    // the later one gives it, while the header keeps the first spelling S.
    QTest::newRow("same key twice, last value")
        << false << QByteArray() << QStringList { u"S"_s, u"K"_s, u"1"_s, u"s"_s, u"k"_s, u"2"_s }
        << QByteArray("[S]\r\nk=2\r\n");
    // Nothing is quoted or trimmed on writing, so this value reads back as a, without its blanks
    // and quotes.
    QTest::newRow("value written as it is")
        << false << QByteArray() << QStringList { u"S"_s, u"K"_s, u" \"a\" "_s } << QByteArray("[S]\r\nK= \"a\" \r\n");
    QTest::newRow("names written trimmed")
        << false << QByteArray() << QStringList { u" S "_s, u"\tNTP Server "_s, u"x"_s }
        << QByteArray("[S]\r\nNTP Server=x\r\n");
}

void TestIniFile::write()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QStringList, writes);
    QFETCH(QByteArray, after);

    if (exists)
        writeBytes(m_path, before);
    IniFile ini(m_path);
    // Steps through section, key and value together; nine entries give i = 0, 3 and 6. An
    // incomplete group at the end would be passed over.
    for (qsizetype i = 0; i + 2 < writes.size(); i += 3)
        ini.writeString(writes[i], writes[i + 1], writes[i + 2]);
    ini.flush();
    QCOMPARE(readBytes(m_path), after);

    // The written file reads back what was written, through a fresh object.
    const IniFile again(m_path);
    for (qsizetype i = 0; i + 2 < writes.size(); i += 3) {
        const QString expected = IniFile(m_path).readString(writes[i], writes[i + 1], absent);
        QCOMPARE(again.readString(writes[i], writes[i + 1], absent), expected);
        // Shows that each written key can be found in the saved file, also where the names were
        // given with blanks or in another case.
        QVERIFY(expected != absent);
    }
}

void TestIniFile::flushWithoutWritesLeavesNoFile()
{
    IniFile ini(m_path);
    QCOMPARE(ini.readString(u"S", u"K", absent), absent);
    // Looking up a key must not count as a change; otherwise merely reading would create an empty
    // settings file.
    ini.flush();
    QVERIFY(!QFile::exists(m_path));
}

void TestIniFile::rejectsWhatTheFormatCannotHold_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Written out, this would be two lines, K=a and B=1, and so set a second key.
    QTest::newRow("LF in value") << u"S"_s << u"K"_s << u"a\nB=1"_s;
    QTest::newRow("CR in value") << u"S"_s << u"K"_s << u"a\rb"_s;
    // A value the key's own line already holds is no write; any other is refused as ever.
    QTest::newRow("CR value other than the line's") << u"S"_s << u"L"_s << u"a\rc"_s;
    QTest::newRow("CR value of another key, for a new key") << u"S"_s << u"M"_s << u"a\rb"_s;
    // The line would be K=1=a, which reads back as key K with the value 1=a.
    QTest::newRow("equals in key") << u"S"_s << u"K=1"_s << u"a"_s;
    QTest::newRow("empty key") << u"S"_s << u" "_s << u"a"_s;
    // The line ;K=a would read back as a comment and the value would be lost.
    QTest::newRow("key looking like a comment") << u"S"_s << u";K"_s << u"a"_s;
    // The header [S]x] would be read as section S, so the key would end up in the wrong section.
    QTest::newRow("closing bracket in section") << u"S]x"_s << u"K"_s << u"a"_s;
    QTest::newRow("line break in section") << u"S\nT"_s << u"K"_s << u"a"_s;
}

void TestIniFile::rejectsWhatTheFormatCannotHold()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    // L holds a value with a CR in it, which the two rows on CR values are measured against.
    const QByteArray before = "[S]\r\nK=1\r\nL=a\rb\r\n";
    writeBytes(m_path, before);
    IniFile ini(m_path);
    QVERIFY_THROWS_EXCEPTION(SettingsError, ini.writeString(section, key, value));
    // The refused write must leave nothing pending, not even a new section or key, so this flush
    // has to keep the file byte for byte.
    ini.flush();
    QCOMPARE(readBytes(m_path), before);
}

void TestIniFile::flushKeepsMode()
{
    writeBytes(m_path, "[S]\r\nK=1\r\n");
    // 0640, so a replacement file left at 0600 or 0644 would show.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(m_path, mode));
    IniFile ini(m_path);
    ini.writeInteger(u"S", u"K", 2);
    ini.flush();
    QCOMPARE(readBytes(m_path), QByteArray("[S]\r\nK=2\r\n"));
    QCOMPARE(QFile::permissions(m_path) & modeBits, mode);
}

void TestIniFile::flushKeepsOwnerGroupAndMode()
{
#if defined(Q_OS_UNIX)
    // Only root may give a file to another user, so the test cannot be set up otherwise.
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    writeBytes(m_path, "[S]\r\nK=1\r\n");
    QVERIFY(ForeignOwner::handOver(m_path));

    IniFile ini(m_path);
    ini.writeInteger(u"S", u"K", 2);
    ini.flush();
    QCOMPARE(readBytes(m_path), QByteArray("[S]\r\nK=2\r\n"));
    QCOMPARE(ForeignOwner::whatDiffers(m_path), QString());
#else
    QSKIP("owners and modes are a Unix matter");
#endif
}

void TestIniFile::flushAsAnotherUserKeepsWhatItMay()
{
#if defined(Q_OS_UNIX)
    if (::geteuid() != 0)
        QSKIP("taking on another user needs root");
    // A file of root's, writable by its group: a member of that group replaces it. The file
    // cannot stay root's, but it keeps its group although the writer's own group is another.
    constexpr uid_t user = 65534;
    constexpr gid_t fileGroup = 65534;
    constexpr gid_t userGroup = 65533;
    // The child is not the folder's owner, so it gets the rights for others: execute to reach the
    // file, write to put a new one in its place.
    QVERIFY(QFile::setPermissions(m_dir->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
            | QFile::ExeOther));
    writeBytes(m_path, "[S]\r\nK=1\r\n");
    const QByteArray name = QFile::encodeName(m_path);
    QCOMPARE(::chown(name.constData(), 0, fileGroup), 0);
    QCOMPARE(::chmod(name.constData(), 0664), 0);

    // Giving up root with setuid() cannot be undone, so a child does it and the parent stays root
    // for the remaining tests. The child leaves through _exit() on each path; returning would make
    // it run the rest of the test program a second time.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const gid_t groups[] = { fileGroup };
        // The order matters: setgroups() and setgid() need root, so setuid() comes last.
        // Membership in fileGroup is what lets the child give that group to a file of its own.
        if (::setgroups(1, groups) != 0 || ::setgid(userGroup) != 0 || ::setuid(user) != 0)
            ::_exit(10);
        IniFile ini(m_path);
        ini.writeInteger(u"S", u"K", 2);
        try {
            ini.flush();
        } catch (const SettingsError &) {
            ::_exit(11);
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only if the child ended by itself and not by a signal.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // 11: the failed change of owner was taken for an error

    QCOMPARE(readBytes(m_path), QByteArray("[S]\r\nK=2\r\n"));
    struct stat after = {};
    QCOMPARE(::stat(name.constData(), &after), 0);
    // The new owner shows that the file was replaced; writing into the old one would have left it
    // root's.
    QCOMPARE(after.st_uid, user);
    QCOMPARE(after.st_gid, fileGroup);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    QCOMPARE(after.st_mode & 07777, mode_t(0664));
#else
    QSKIP("owners and modes are a Unix matter");
#endif
}

void TestIniFile::symlinkStaysAndItsTargetIsReplaced()
{
    // The target lies in a subfolder, so the listing at the end can show that nothing was left
    // beside the link.
    const QString target = m_dir->filePath(u"elsewhere/real.ini"_s);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    writeBytes(target, "[S]\r\nK=1\r\n");
    QVERIFY(QFile::link(target, m_path));

    IniFile ini(m_path);
    QCOMPARE(ini.readInteger(u"S", u"K", 0), 1);
    ini.writeInteger(u"S", u"K", 2);
    ini.flush();
    // Replacing m_path itself would have put a regular file where the link was and left the target
    // with the old value.
    QVERIFY(QFileInfo(m_path).isSymLink());
    QCOMPARE(QFileInfo(m_path).symLinkTarget(), target);
    QCOMPARE(readBytes(target), QByteArray("[S]\r\nK=2\r\n"));
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { u"Vantreel.ini"_s });
}

void TestIniFile::notARegularFile_data()
{
    QTest::addColumn<bool>("device"); // a character device, else a named pipe
    QTest::addColumn<bool>("linked"); // the settings file is a symlink to it

    QTest::newRow("named pipe") << false << false;
    QTest::newRow("symlink to a named pipe") << false << true;
    QTest::newRow("device") << true << false;
    QTest::newRow("symlink to a device") << true << true;
}

void TestIniFile::notARegularFile()
{
#if defined(Q_OS_UNIX)
    QFETCH(bool, device);
    QFETCH(bool, linked);
    const PipeOrDeviceNode node(device ? PipeOrDeviceNode::Kind::Device : PipeOrDeviceNode::Kind::Pipe, m_path, linked);
    // Asked before isValid(), so that missing rights skip the row instead of failing it.
    if (node.needsRoot())
        QSKIP("making a device node needs root");
    QVERIFY(node.isValid());

    IniFile ini(m_path);
    // Opening a pipe for reading can wait for a writer without end. The default has to come back
    // instead.
    QCOMPARE(ini.readInteger(u"S", u"K", 7), 7);
    ini.writeInteger(u"S", u"K", 2);
    try {
        ini.flush();
        QFAIL("flush() replaced what is no regular file");
    } catch (const SettingsError &error) {
        // The message names the path the program was given, also in the rows where that is a
        // symlink to the node.
        QCOMPARE(error.message(), u"The settings file %1 cannot be written: it is not a regular file."_s.arg(m_path));
    }
    QVERIFY(!node.anythingWritten());
    QCOMPARE(node.whatChanged(), QString());
#else
    QSKIP("pipes and devices in the file system are a Unix matter");
#endif
}

void TestIniFile::readOnlyFolder()
{
    const QByteArray before = "; mine\r\n[S]\r\nK=1\r\n";
    writeBytes(m_path, before);
    // Mode 0555: the file can be read, but no file can be created in the folder or renamed into
    // it.
    QVERIFY(QFile::setPermissions(m_dir->path(),
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Gives the write permission back on each way out, including a failed check that returns
    // early; without it the temporary folder could not be emptied and removed.
    const auto restore = qScopeGuard([this] {
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });

    IniFile ini(m_path);
    QCOMPARE(ini.readString(u"S", u"K", absent), u"1"_s);
    ini.writeString(u"S", u"K", u"2"_s);
    // Records the outcome so that a write that succeeds leads to a skip: permission bits do not
    // stop root.
    bool thrown = false;
    try {
        ini.flush();
    } catch (const SettingsError &error) {
        thrown = true;
        QVERIFY2(error.message().contains(m_path), qPrintable(error.message()));
    }
    if (!thrown)
        QSKIP("The folder's permission bits did not stop the write (running as root?)");
    QCOMPARE(readBytes(m_path), before);
    // The failed attempt must not leave a temporary file behind either.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"Vantreel.ini"_s });
}

void TestIniFile::readOnlyFile()
{
    const QByteArray before = "[S]\r\nK=1\r\n";
    writeBytes(m_path, before);
    const QFileDevice::Permissions readOnly
        = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther; // 0444
    // The folder stays writable, so replacing the file by a new one would succeed. The refusal has
    // to come from the file's own mode, and the test expects it under root too.
    QVERIFY(QFile::setPermissions(m_path, readOnly));

    IniFile ini(m_path);
    QCOMPARE(ini.readInteger(u"S", u"K", 0), 1);
    ini.writeInteger(u"S", u"K", 2);
    try {
        ini.flush();
        QFAIL("flush() replaced a read-only file");
    } catch (const SettingsError &error) {
        QVERIFY2(error.message().contains(m_path), qPrintable(error.message()));
    }
    QCOMPARE(readBytes(m_path), before);
    QCOMPARE(QFile::permissions(m_path) & modeBits, readOnly);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"Vantreel.ini"_s });
}

void TestIniFile::folderInPlaceOfFile()
{
    // Makes a folder with the settings file's name.
    QVERIFY(QDir().mkpath(m_path));
    IniFile ini(m_path);
    QCOMPARE(ini.readString(u"S", u"K", absent), absent);
    QCOMPARE(ini.readInteger(u"S", u"K", 9600), 9600);
    ini.writeInteger(u"S", u"K", 2);
    QVERIFY_THROWS_EXCEPTION(SettingsError, ini.flush());
    QVERIFY(QFileInfo(m_path).isDir());
}

void TestIniFile::unreadableFile()
{
    const QByteArray before = "[S]\r\nK=1\r\n";
    writeBytes(m_path, before);
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::WriteOwner)); // 0200
    // Tries the mode out with a plain open instead of asking for the user, as what matters is
    // whether reading is really stopped.
    if (QFile file(m_path); file.open(QIODevice::ReadOnly))
        QSKIP("The file's permission bits did not stop reading (running as root?)");

    IniFile ini(m_path);
    QCOMPARE(ini.readInteger(u"S", u"K", 0), 0);
    ini.writeInteger(u"S", u"L", 2);
    QVERIFY_THROWS_EXCEPTION(SettingsError, ini.flush()); // writing would lose K
    // The file has to be readable again before its content can be compared.
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
    QCOMPARE(readBytes(m_path), before);
}

void TestIniFile::longLine()
{
    // The cast comes first so that the product is worked out in qsizetype.
    const QByteArray line(static_cast<qsizetype>(1024) * 1024, 'x');
    const QByteArray before = "[S]\r\nX=" + line + "\r\nK=7\r\n[T]\r\n";
    writeBytes(m_path, before);

    IniFile ini(m_path);
    // The value is cut at 2047 characters for reading only; the comparison at the end expects the
    // whole line back in the file.
    QCOMPARE(ini.readString(u"S", u"X", absent), QString(2047, u'x'));
    QCOMPARE(ini.readInteger(u"S", u"K", 0), 7);
    ini.writeInteger(u"S", u"K", 8);
    ini.writeInteger(u"S", u"L", 9);
    ini.flush();
    QCOMPARE(readBytes(m_path), "[S]\r\nX=" + line + "\r\nK=8\r\nL=9\r\n[T]\r\n");
}

void TestIniFile::thousandsOfSections()
{
    constexpr int count = 20000;
    QByteArray before;
    for (int i = 0; i < count; ++i)
        before += "[Section" + QByteArray::number(i) + "]\r\nKey=" + QByteArray::number(i) + "\r\n";
    writeBytes(m_path, before);

    IniFile ini(m_path);
    // Samples the first two, the middle and the last section, with the names in another case than
    // in the file.
    for (int i : { 0, 1, count / 2, count - 1 })
        QCOMPARE(ini.readInteger(u"section"_s + QString::number(i), u"KEY", -1), i);
    // The sections are numbered from 0 to 19999, so Section20000 is missing and the default comes
    // back.
    QCOMPARE(ini.readInteger(u"Section"_s + QString::number(count), u"Key", -1), -1);

    ini.writeInteger(u"Section1", u"Key", -5);
    ini.writeInteger(u"Extra", u"Key", 5);
    ini.flush();
    QByteArray after = before;
    // The closing bracket in the pattern keeps Section10, Section11 and the like out, so only one
    // place changes.
    after.replace("[Section1]\r\nKey=1\r\n", "[Section1]\r\nKey=-5\r\n");
    after += "[Extra]\r\nKey=5\r\n";
    QCOMPARE(readBytes(m_path), after);
}

void TestIniFile::randomBytesSurviveWrite()
{
    QByteArray before(static_cast<qsizetype>(4 * 1024) * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(20240521);
    // The size is a multiple of four, so whole 32-bit numbers fill the array and no byte stays
    // uninitialized.
    random.fillRange(reinterpret_cast<quint32 *>(before.data()), before.size() / 4);
    // The length is given because the text begins with a NUL and would otherwise count as empty.
    before.append("\0\0[", 3); // ends in a line without line end
    writeBytes(m_path, before);

    IniFile ini(m_path);
    // Makes sure that the random bytes do not hold this key, as the result below expects a new
    // section at the end.
    QCOMPARE(ini.readString(u"Vantreel test", u"Key", absent), absent);
    ini.writeString(u"Vantreel test", u"Key", u"value"_s);
    ini.flush();
    // Only the CR LF that completes the last line and the new section are added; all the bytes
    // before them stay.
    QCOMPARE(readBytes(m_path), before + "\r\n[Vantreel test]\r\nKey=value\r\n");
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
