/*
 * Checks what the settings store leaves on disk, byte for byte, and which values it reports as
 * refused. Each test begins with no file, writes raw bytes first where it needs some, then saves
 * through one store object and compares the file and the returned list. That object has to last
 * through the test, since it carries from save to save which refusal was already told.
 */
#include "fixedtexts.h"
#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The test macros return from this function only: a failure here marks the test as failed, but the
// caller runs on. The bytes are flushed when `file` goes out of scope.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened from passing for an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Values unlike every default and unlike every file below.
Settings changed()
{
    Settings s;
    s.comport = 1001;
    s.baudrate = 115200;
    s.protocol = 2;
    s.fgColor = 255;
    s.bgColor = 0;
    s.left = -10;
    s.top = 20;
    s.width = 300;
    s.height = 200;
    s.ntpServer = u"time.example"_s;
    return s;
}

const QByteArray changedSerial = "[Serial]\r\nComport=1001\r\nBaudrate=115200\r\nProtocol=2\r\n";
// No section header here or in the bounds, because the order of the two under [Display] depends on
// what the file held before.
const QByteArray changedColors = "FgColor=255\r\nBgColor=0\r\n";
const QByteArray changedServer = "[Internet]\r\nNTP Server=time.example\r\n";
const QByteArray changedBounds = "Left=-10\r\nTop=20\r\nWidth=300\r\nHeight=200\r\n";

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(u"Vantreel.ini"_s);
        // The directory outlives the single test and data row, so the file left by the one before
        // has to go.
        QFile::remove(m_path);
    }

    // A save while the program runs writes every setting but the window's bounds, whose lines
    // (or their absence) stay byte for byte; the close writes them.
    void boundsWaitForTheClose_data()
    {
        QTest::addColumn<QByteArray>("file"); // none when null
        QTest::addColumn<QByteArray>("whileRunning");
        QTest::addColumn<QByteArray>("atClose");

        QTest::newRow("no file") << QByteArray() << changedSerial + "[Display]\r\n" + changedColors + changedServer
                                 << changedSerial + "[Display]\r\n" + changedColors + changedBounds + changedServer;
        const QByteArray odd = "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                               "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                               "Left=$BF\r\ntop = 107\r\nWidth='867'\r\nHeight=638 \r\n"
                               "[Internet]\r\nNTP Server=pool.ntp.org\r\n";
        const QByteArray oddBounds = "Left=$BF\r\ntop = 107\r\nWidth='867'\r\nHeight=638 \r\n";
        // The closing save keeps a key as the file spells it but not the spacing: `top = 107`
        // turns into `top=20`.
        QTest::newRow("odd spellings") << odd
                                       << changedSerial + "[Display]\r\n" + changedColors + oddBounds + changedServer
                                       << changedSerial + "[Display]\r\n" + changedColors
                + "Left=-10\r\ntop=20\r\nWidth=300\r\nHeight=200\r\n" + changedServer;
        // Missing keys go to the end of their section, missing sections to the end of the file. So
        // the first save adds the colours after Width, and the second adds Height after the
        // colours.
        const QByteArray noHeight = "[Display]\r\nLeft=191\r\nTop=107\r\nWidth=867\r\n";
        // chopped(12) takes `Height=200` and its line end, 10 + 2 bytes, off the bounds.
        QTest::newRow("one bound missing")
            << noHeight
            << "[Display]\r\nLeft=191\r\nTop=107\r\nWidth=867\r\n" + changedColors + changedSerial + changedServer
            << "[Display]\r\n" + changedBounds.chopped(12) + changedColors + "Height=200\r\n" + changedSerial
                + changedServer;
    }

    void boundsWaitForTheClose()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, whileRunning);
        QFETCH(QByteArray, atClose);

        if (!file.isNull())
            writeBytes(m_path, file);
        SettingsStore store(m_path);
        QCOMPARE(store.save(changed(), SavedBounds::File), QStringList());
        QCOMPARE(readBytes(m_path), whileRunning);
        QCOMPARE(store.save(changed(), SavedBounds::Window), QStringList());
        QCOMPARE(readBytes(m_path), atClose);
        // Starts from the defaults, which `changed()` avoids, so a changed setting that is not
        // read back shows as a difference.
        Settings back;
        store.read(back);
        QCOMPARE(back, changed());
    }

    // A value the file cannot hold is told at the save that first meets it, not at every save after.
    void refusalIsToldOnce()
    {
        const QString refusal
            = FixedText::Settings::cannotStore.toString().arg(u"Log"_s, u"File"_s, QDir::toNativeSeparators(m_path));
        SettingsStore store(m_path);
        Settings s;
        // A carriage return would break the line in the file, so this value cannot be stored.
        s.logFile = u"line\r.log"_s;
        QCOMPARE(store.save(s, SavedBounds::File), QStringList { refusal });
        s.baudrate = 19200;
        QCOMPARE(store.save(s, SavedBounds::File), QStringList());
        QCOMPARE(store.save(s, SavedBounds::Window), QStringList());
        // One refused value does not hold back the others, and no section is created for it.
        QVERIFY(readBytes(m_path).contains("Baudrate=19200\r\n"));
        QVERIFY(!readBytes(m_path).contains("[Log]"));

        // Once the value could be stored, a new one it cannot is told again.
        s.logFile = u"rows.log"_s;
        QCOMPARE(store.save(s, SavedBounds::File), QStringList());
        s.logFile = u"rows\n.log"_s;
        QCOMPARE(store.save(s, SavedBounds::File), QStringList { refusal });
        // A refused value leaves the one stored before it in place.
        QVERIFY(readBytes(m_path).endsWith("[Log]\r\nFile=rows.log\r\n"));
    }

    // Read-only is the user's way of keeping the file: every save leaves it as it is.
    void readOnlyFileIsLeftAlone()
    {
        const QByteArray original = "[Serial]\r\nBaudrate=2400\r\n";
        writeBytes(m_path, original);
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadGroup));
        SettingsStore store(m_path);
        Settings s;
        s.logFile = u"line\r.log"_s;
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.save(s, SavedBounds::File));
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.save(s, SavedBounds::Window));
        QCOMPARE(readBytes(m_path), original);
        // The refusal was never told, since nothing reached the disk.
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(store.save(s, SavedBounds::File).size(), 1);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
