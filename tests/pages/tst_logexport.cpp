/*
 * Runs the export functions against real files, symlinks, pipes, devices and full disks, then
 * compares what is left on disk with the bytes expected. The failure tests share one shape:
 * prepare the old state, call the export, expect an ExportError, then look at the old file, the
 * node or the folder again. Tests that need root or a Unix file system skip where they cannot run.
 * FillingDevice stands in for a full disk where only the writing loop is of interest.
 */
#include "logexport.h"

#include "foreignowner.h"
#include "pipeordevicenode.h"
#include "smalldisk.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstddef>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// Takes the first `capacity` bytes, then refuses, like a disk that fills up.
class FillingDevice : public QIODevice
{
public:
    explicit FillingDevice(qint64 capacity)
        : m_capacity(capacity)
    {
        // QIODevice::write() refuses a device that is not open, so the device opens itself and can
        // be handed over as it is.
        open(WriteOnly);
    }
    QByteArray written;

protected:
    qint64 readData(char * /*data*/, qint64 /*maxlen*/) override { return -1; }
    // With a capacity of 10 and 100 bytes offered, the first call takes 10 and reports a short
    // write; the next finds no room and returns -1, which is the error the writer has to notice.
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

// A file that cannot be opened gives a marker text instead of empty bytes, so a missing file never
// compares equal to an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// By default a failed check here marks the test as failed but returns from this helper only; the
// calling test goes on.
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
        // Far longer than the 5 bytes that follow, so an export that wrote over the start without
        // cutting the rest would show a tail of x.
        writeRaw(path, QByteArray(5000, 'x'));
        LogExport::writeFile(path, "a\tb\r\n");
        QCOMPARE(readFile(path), QByteArray("a\tb\r\n"));
        // Empty data must also replace what was there: none of the previous 5 bytes may stay.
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
        // Made for all the rows, though only "directory in the way" uses it as the export path.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("adir")));
        const QString path = dir.filePath(name);
        if (readOnlyFile) {
            writeRaw(path, "old");
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        }
        try {
            LogExport::writeFile(path, "new\r\n");
            // QFAIL records the failure and by default returns from the test rather than throwing,
            // so the catch below does not swallow it.
            QFAIL("no error");
        } catch (const ExportError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                QStringLiteral("Cannot create file %1").arg(QFileInfo(path).absoluteFilePath()));
        }
        if (readOnlyFile)
            QCOMPARE(readFile(path), QByteArray("old"));
    }

    void notARegularFileIsRefused_data()
    {
        QTest::addColumn<bool>("device"); // a character device, else a named pipe
        QTest::addColumn<bool>("linked"); // the export file is a symlink to it
        QTest::newRow("named pipe") << false << false;
        QTest::newRow("symlink to a named pipe") << false << true;
        QTest::newRow("device") << true << false;
        QTest::newRow("symlink to a device") << true << true;
    }
    void notARegularFileIsRefused()
    {
#if defined(Q_OS_UNIX)
        QFETCH(bool, device);
        QFETCH(bool, linked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("capture.log"));
        const PipeOrDeviceNode node(
            device ? PipeOrDeviceNode::Kind::Device : PipeOrDeviceNode::Kind::Pipe, path, linked);
        // Asked before isValid(), so a run without the rights for a device node counts as skipped
        // and not as failed.
        if (node.needsRoot())
            QSKIP("making a device node needs root");
        QVERIFY(node.isValid());

        try {
            LogExport::writeFile(path, "a\tb\r\n");
            QFAIL("no error");
        } catch (const ExportError &e) {
            // The message names the path the caller gave. In the linked rows that is the symlink
            // and not the node behind it.
            QCOMPARE(QString::fromUtf8(e.what()),
                QStringLiteral("Cannot create file %1: it is not a regular file").arg(path));
        }
        QVERIFY(!node.anythingWritten());
        QCOMPARE(node.whatChanged(), QString());
#else
        QSKIP("pipes and devices in the file system are a Unix matter");
#endif
    }

    void symlinkStaysAndItsTargetIsReplaced()
    {
        QTemporaryDir dir;
        // The target sits in a folder of its own, so that the listing of the link's folder at the
        // end can hold nothing but the link.
        const QString target = dir.filePath(QStringLiteral("logs/real.log"));
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        writeRaw(target, "old");
        const QString path = dir.filePath(QStringLiteral("capture.log"));
        QVERIFY(QFile::link(target, path));
        LogExport::writeFile(path, "a\tb\r\n");
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QCOMPARE(readFile(target), QByteArray("a\tb\r\n"));
        // Hidden and system entries are listed too, so a temporary file left beside the link would
        // show even with a name that starts with a dot. The folder "logs" is not listed, as
        // QDir::Dirs is not asked for.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList { QStringLiteral("capture.log") });
    }

    void keepsOwnerGroupAndMode()
    {
#if defined(Q_OS_UNIX)
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("capture.log"));
        writeRaw(path, "old");
        QVERIFY(ForeignOwner::handOver(path));
        // The callback fills the piece and returns whether there was one. It returns true for n =
        // 0, 1 and 2; the fourth call fills the piece as well but returns false, and that piece
        // must not be written, hence three rows.
        LogExport::writePieces(path, [n = 0](QByteArray &piece) mutable {
            piece = "row\r\n";
            return n++ < 3;
        });
        QCOMPARE(readFile(path), QByteArray("row\r\nrow\r\nrow\r\n"));
        QCOMPARE(ForeignOwner::whatDiffers(path), QString());
#else
        QSKIP("owners and modes are a Unix matter");
#endif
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
        // The part that fitted was delivered before the error: 10 of the 100 bytes.
        QCOMPARE(device.written, QByteArray(10, 'y'));
    }

    void fullDiskLeavesOldFileIntact()
    {
        SmallDisk disk(64);
        if (!disk.isValid())
            QSKIP("cannot mount a small tmpfs here (needs root)");
        const QString path = disk.path() + QStringLiteral("/capture.log");
        // The old 20 KiB have to fit on the disk, while the 200 KiB exported below have to run out
        // of room.
        const QByteArray old(static_cast<qsizetype>(20) * 1024, 'o');
        writeRaw(path, old);
        try {
            LogExport::writeFile(path, QByteArray(static_cast<qsizetype>(200) * 1024, 'n'));
            QFAIL("no error");
        } catch (const ExportError &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Stream write error"));
        }
        QCOMPARE(readFile(path), old);
        // No partly written file may stay behind, where it would go on taking up the disk's room.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList { QStringLiteral("capture.log") });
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
            // Writes 1 KiB at a time until a write falls short or fails. The file is unbuffered so
            // that each result comes from the disk; with a buffer, write() could report success
            // for bytes that never fit.
            while (filler.write(QByteArray(1024, 'f')) == 1024) { }
        }
        QVERIFY_THROWS_EXCEPTION(ExportError, LogExport::writeFile(path, QByteArray("a short log\n")));
        QCOMPARE(readFile(path), old);
        // The two files are capture.log and filler; a third would be a leftover of the failed
        // export.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files).size(), 2);
    }
};

// Only a QCoreApplication is created, so these tests run without a display and cannot use widgets.
QTEST_GUILESS_MAIN(TestLogExport)
#include "tst_logexport.moc"
