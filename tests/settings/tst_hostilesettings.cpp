#include "inifile.h"
#include "settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

#include "settingsprinter.h"

// The settings reader and writer on files nobody should hand it: huge, binary, oddly shaped,
// not a file at all, not readable. Reading gives the defaults where nothing valid was read;
// writing keeps every foreign line by the writing rules or, where it cannot, refuses and
// leaves the file alone. The elapsed times are printed, not asserted.
class TestHostileSettings : public QObject
{
    Q_OBJECT

private slots:
    void shapedFile_data();
    void shapedFile();
    void hundredMegabytesOfRandomBytes();
    void directoryInPlaceOfTheFile();
    void unreadableFile();
};

namespace {

const QByteArray defaultBlock = "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                                "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                                "Left=191\r\nTop=107\r\nWidth=867\r\nHeight=638\r\n"
                                "[Internet]\r\nNTP Server=pool.ntp.org\r\n";

const QByteArray displayBlock = "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                                "Left=191\r\nTop=107\r\nWidth=867\r\nHeight=638\r\n";

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Reads the settings as start-up does, printing how long it took.
Settings readTimed(const IniFile &file, const char *what)
{
    Settings settings;
    QElapsedTimer timer;
    timer.start();
    readSettings(file, settings);
    qInfo("%s: read in %lld ms", what, timer.elapsed());
    return settings;
}

// Writes the settings as shut-down does (the caller catches), printing how long it took.
void writeTimed(IniFile &file, const Settings &settings, const char *what)
{
    QElapsedTimer timer;
    timer.start();
    writeSettings(file, settings);
    file.flush();
    qInfo("%s: written in %lld ms", what, timer.elapsed());
}

} // namespace

void TestHostileSettings::shapedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Settings>("expected");
    QTest::addColumn<QByteArray>("written"); // the file after the settings read are written back

    {
        // A header after NULs is no header; NUL inside a name or value makes it another
        // name or an unreadable number.
        static const char rawContent[] = "\0\0[Display]\r\n[Serial]\r\nBaudrate=19200\r\nComport=7\0\r\n"
                                         "Protocol\0=2\r\n\r\n[Display]\0junk\r\nLeft=\0\r\nTop=-20\r\n";
        const QByteArray content(rawContent, sizeof rawContent - 1);
        Settings expected;
        expected.baudrate = 19200;
        expected.top = -20;
        static const char rawWritten[] = "\0\0[Display]\r\n[Serial]\r\nBaudrate=19200\r\nComport=1\r\n"
                                         "Protocol\0=2\r\nProtocol=1\r\n\r\n[Display]\0junk\r\nLeft=191\r\n"
                                         "Top=-20\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                                         "Width=867\r\nHeight=638\r\n[Internet]\r\nNTP Server=pool.ntp.org\r\n";
        const QByteArray written(rawWritten, sizeof rawWritten - 1);
        QTest::newRow("NUL bytes") << content << expected << written;
    }
    {
        // Out-of-range digits, a value after a megabyte of blanks, a value longer than the
        // 2047 bytes read, a foreign megabyte line without a line end closing the file.
        const QByteArray mega = QByteArray(1 << 20, 'x');
        const QByteArray content = "[Internet]\r\nNTP Server=" + QByteArray(1 << 20, 'a') + "\r\n[Serial]\r\nComport="
            + QByteArray(1 << 20, '9') + "\r\nBaudrate=" + QByteArray(1 << 20, ' ') + "4800\r\n" + mega;
        Settings expected;
        expected.baudrate = 4800;
        expected.ntpServer = QString(2047, u'a');
        // The baud rate written is the one read: its line stays as it is.
        const QByteArray written = "[Internet]\r\nNTP Server=" + QByteArray(2047, 'a')
            + "\r\n[Serial]\r\nComport=1\r\nBaudrate=" + QByteArray(1 << 20, ' ') + "4800\r\n" + mega
            + "\r\nProtocol=1\r\n" + displayBlock;
        QTest::newRow("1 MB lines") << content << expected << written;
    }
    {
        // A CR that ends no line is part of the value: a number it breaks reads as the default
        // and is written anew, a text keeps its line as it is.
        const QByteArray content = "[Serial]\r\nBaudrate=19\r200\r\nDevice=\r\r\n"
                                   "[Internet]\r\nNTP Server= \"a\rb\" \r\n[Log]\nFile=\r\r\r\n";
        Settings expected;
        expected.device = u"\r"_s;
        expected.ntpServer = u"a\rb"_s;
        expected.logFile = u"\r\r"_s;
        const QByteArray written = "[Serial]\r\nBaudrate=9600\r\nDevice=\r\r\nComport=1\r\nProtocol=1\r\n"
                                   "[Internet]\r\nNTP Server= \"a\rb\" \r\n[Log]\nFile=\r\r\r\n"
            + displayBlock;
        QTest::newRow("CRs inside lines") << content << expected << written;
    }
    {
        const QByteArray content = "Comport=5\r\nBaudrate=1200\r\n; keys before any section\r\n";
        QTest::newRow("no sections") << content << Settings {} << content + defaultBlock;
    }
    {
        // Only the first "Serial" counts, whatever its case; the rest is foreign text.
        QByteArray content;
        QByteArray written;
        for (int i = 0; i < 20000; ++i) {
            const QByteArray section = "[Section " + QByteArray::number(i) + "]\r\nkey=value\r\n\r\n";
            content += section;
            written += section;
            if (i == 10000) {
                content += "[SERIAL]\r\ncomport = 42\r\n\r\n";
                written += "[SERIAL]\r\ncomport = 42\r\nBaudrate=9600\r\nProtocol=1\r\n\r\n";
            }
        }
        content += "[serial]\r\nComport=99\r\nBaudrate=300\r\n";
        written += "[serial]\r\nComport=99\r\nBaudrate=300\r\n" + displayBlock
            + "[Internet]\r\nNTP Server=pool.ntp.org\r\n";
        Settings expected;
        expected.comport = 42;
        QTest::newRow("20000 sections") << content << expected << written;
    }
}

void TestHostileSettings::shapedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(Settings, expected);
    QFETCH(QByteArray, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Vantreel.ini"_s);
    QVERIFY(writeBytes(path, content));

    const Settings read = readTimed(IniFile(path), QTest::currentDataTag());
    QCOMPARE(read, expected);

    IniFile file(path);
    try {
        writeTimed(file, read, QTest::currentDataTag());
    } catch (const SettingsError &error) {
        QFAIL(error.what());
    }
    const QByteArray after = readBytes(path);
    QCOMPARE(after.size(), written.size());
    QVERIFY(after == written); // QCOMPARE would print megabytes
    Settings again;
    readSettings(IniFile(path), again);
    QCOMPARE(again, read);
}

void TestHostileSettings::hundredMegabytesOfRandomBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Vantreel.ini"_s);
    constexpr qsizetype chunkSize = qsizetype(1) << 20;
    constexpr qsizetype chunks = 100;
    constexpr qsizetype total = chunkSize * chunks;
    // A few spots of the file, kept to compare after the write: start, middle, end.
    constexpr std::array<qsizetype, 3> spotChunks { 0, chunks / 2, chunks - 1 };
    std::array<QByteArray, 3> spots;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QRandomGenerator random(20240315);
        QByteArray chunk(chunkSize, Qt::Uninitialized);
        for (qsizetype i = 0; i < chunks; ++i) {
            random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunkSize / 4);
            for (size_t s = 0; s < spots.size(); ++s) {
                if (spotChunks[s] == i)
                    spots[s] = chunk;
            }
            QCOMPARE(file.write(chunk), chunkSize);
        }
    }
    const QByteArray lastBytes = spots.back().right(1);

    Settings read;
    {
        const IniFile file(path);
        read = readTimed(file, "100 MB of random bytes");
    }
    QCOMPARE(read, Settings {});

    {
        IniFile file(path);
        try {
            writeTimed(file, read, "100 MB of random bytes");
        } catch (const SettingsError &error) {
            QFAIL(error.what());
        }
    }
    // A last line without line end gets one before the new sections.
    const QByteArray completion = lastBytes == "\n" ? "" : lastBytes == "\r" ? "\n" : "\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), total + completion.size() + defaultBlock.size());
    for (size_t s = 0; s < spots.size(); ++s) {
        QVERIFY(file.seek(spotChunks[s] * chunkSize));
        QVERIFY2(file.read(chunkSize) == spots[s], qPrintable(u"chunk %1"_s.arg(spotChunks[s])));
    }
    QVERIFY(file.seek(total));
    QCOMPARE(file.readAll(), completion + defaultBlock);
}

void TestHostileSettings::directoryInPlaceOfTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Vantreel.ini"_s);
    QVERIFY(QDir().mkdir(path));
    QVERIFY(writeBytes(path + u"/inside"_s, "kept"));

    const Settings read = readTimed(IniFile(path), "a folder");
    QCOMPARE(read, Settings {});

    IniFile file(path);
    QVERIFY_THROWS_EXCEPTION(SettingsError, writeTimed(file, read, "a folder"));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(readBytes(path + u"/inside"_s), QByteArray("kept"));
}

void TestHostileSettings::unreadableFile()
{
#if defined(Q_OS_UNIX)
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder open to all, so that only the file's own mode keeps the reader out.
    QVERIFY(QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
            | QFile::ExeOther));
    const QString path = dir.filePath(u"Vantreel.ini"_s);
    const QByteArray content = "[Serial]\r\nComport=7\r\n; foreign\r\n";
    QVERIFY(writeBytes(path, content));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);

    // Root reads any file: the reading is done by a child that has given up root.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(10);
        if (QFile(path).open(QIODevice::ReadOnly))
            ::_exit(11); // the file is readable after all: the case cannot be made
        Settings read;
        readSettings(IniFile(path), read);
        if (!(read == Settings {}))
            ::_exit(12);
        IniFile file(path);
        writeSettings(file, read);
        try {
            file.flush();
        } catch (const SettingsError &) {
            ::_exit(0); // refused: replacing the file would lose what could not be read
        }
        ::_exit(13);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 11)
        QSKIP("the file stays readable to this user (a capability?)");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    QCOMPARE(readBytes(path), content);
#else
    QSKIP("file modes are a Unix matter");
#endif
}

QTEST_GUILESS_MAIN(TestHostileSettings)
#include "tst_hostilesettings.moc"
