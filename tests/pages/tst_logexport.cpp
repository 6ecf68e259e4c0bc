#include "logexport.h"
#include "smalldisk.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes the first `capacity` bytes, then refuses, like a disk that fills up.
class FillingDevice : public QIODevice
{
public:
    explicit FillingDevice(qint64 capacity)
        : m_capacity(capacity)
    {
        open(WriteOnly);
    }
    QByteArray written;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        const qint64 room = m_capacity - written.size();
        if (room <= 0)
            return -1;
        const qint64 n = std::min(room, len);
        written.append(data, n);
        return n;
    }

private:
    qint64 m_capacity;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestLogExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacesFileWithExactBytes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.log"));
        writeRaw(path, QByteArray(5000, 'x'));
        LogExport::writeFile(path, "a\tb\r\n");
        QCOMPARE(readFile(path), QByteArray("a\tb\r\n"));
        LogExport::writeFile(path, {});
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void uncreatableFileKeepsOldOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readOnlyFile");
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/x.log") << false;
        QTest::newRow("directory in the way") << QStringLiteral("adir") << false;
        QTest::newRow("read-only file") << QStringLiteral("ro.log") << true;
    }
    void uncreatableFileKeepsOldOne()
    {
        QFETCH(QString, name);
        QFETCH(bool, readOnlyFile);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("adir")));
        const QString path = dir.filePath(name);
        if (readOnlyFile) {
            writeRaw(path, "old");
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        }
        try {
            LogExport::writeFile(path, "new\r\n");
            QFAIL("no error");
        } catch (const ExportError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Cannot create file %1").arg(QFileInfo(path).absoluteFilePath()));
        }
        if (readOnlyFile)
            QCOMPARE(readFile(path), QByteArray("old"));
    }

    void failingDeviceReportsStreamWriteError()
    {
        FillingDevice device(10);
        try {
            LogExport::writeAll(device, QByteArray(100, 'y'));
            QFAIL("no error");
        } catch (const ExportError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Stream write error"));
        }
        QCOMPARE(device.written, QByteArray(10, 'y'));
    }

    void fullDiskLeavesOldFileIntact()
    {
        SmallDisk disk(64);
        if (!disk.isValid())
            QSKIP("cannot mount a small tmpfs here (needs root)");
        const QString path = disk.path() + QStringLiteral("/capture.log");
        const QByteArray old(20 * 1024, 'o');
        writeRaw(path, old);
        try {
            LogExport::writeFile(path, QByteArray(200 * 1024, 'n'));
            QFAIL("no error");
        } catch (const ExportError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Stream write error"));
        }
        QCOMPARE(readFile(path), old);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QStringLiteral("capture.log")});
    }

    void smallExportOnAFullDiskLeavesOldFileIntact()
    {
        // A few bytes only reach QFileDevice's buffer: the failure comes at the flush.
        SmallDisk disk(64);
        if (!disk.isValid())
            QSKIP("cannot mount a small tmpfs here (needs root)");
        const QString path = disk.path() + QStringLiteral("/capture.log");
        const QByteArray old(1024, 'o');
        writeRaw(path, old);
        {
            QFile filler(disk.path() + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(QByteArray(1024, 'f')) == 1024) {
            }
        }
        QVERIFY_THROWS_EXCEPTION(ExportError, LogExport::writeFile(path, QByteArray("a short log\n")));
        QCOMPARE(readFile(path), old);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestLogExport)
#include "tst_logexport.moc"
