// The log file writer on a real session and real files: what is written when, and failures.
#include "capturesession.h"
#include "fakeclock.h"
#include "logexport.h"
#include "modemchangeflags.h"
#include "pipeordevicenode.h"
#include "rowlogfile.h"
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A rising carrier, as the port reports it.
class RisingCarrier final : public ModemChangeFlags
{
public:
    bool takeCtsChanged() override { return false; }
    bool takeDsrChanged() override { return false; }
    bool takeDcdChanged() override { return std::exchange(m_dcd, false); }
    bool takeRiChanged() override { return false; }
    bool carrierOn() override { return true; }
    void rearm() override { }

private:
    bool m_dcd = true;
};

// A session fed by hand, a clock that moves only when told, and the writer over them.
struct Fixture
{
    QTemporaryDir dir;
    FakeClock clock;
    CaptureSession session { clock };
    RowLogFile log { session };
    QByteArray unread;
    QByteArray piece;

    Fixture() { session.rows().setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }

    QString path(const QString &name = u"line.log"_s) const { return dir.filePath(name); }

    void receive(CaptureMode mode, const QByteArray &bytes)
    {
        session.setMode(mode);
        unread += bytes;
        clock.advance(1s); // every row gets a stamp of its own
        session.appendReceived(unread.size(), [this](qsizetype n) {
            piece = unread.left(n);
            unread.remove(0, piece.size());
            return QByteArrayView(piece);
        });
    }

    // What Export writes for the rows first..last of the current log.
    QByteArray exported(qsizetype first, qsizetype last) const
    {
        QByteArray lines;
        session.rows().appendLines(lines, first, last, "\r\n");
        return lines;
    }
    // What Export writes for the whole current log, through the export itself.
    QByteArray exportFile()
    {
        const QString target = dir.filePath(u"export.log"_s);
        LogExport::writeLines(target, session.rows());
        return readBytes(target);
    }
};

} // namespace

class TestRowLogFile : public QObject
{
    Q_OBJECT

private slots:
    void closedRowsOnFlushOpenRowAtFinish_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("closed"); // rows in the file after a flush

        QTest::newRow("text rows, all closed") << 1 << QByteArray("one\r\ntwo\n\n") << 3;
        QTest::newRow("text, last row open") << 1 << QByteArray("one\ntw\x1Bo") << 1;
        QTest::newRow("binary: 0x04 closes") << 2 << QByteArray("\x01\x04\x02\x03") << 1;
        QTest::newRow("nothing closed yet") << 1 << QByteArray("open") << 0;
    }
    void closedRowsOnFlushOpenRowAtFinish()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, input);
        QFETCH(int, closed);

        Fixture f;
        QVERIFY(f.log.start(f.path()));
        QVERIFY(f.log.isActive());
        f.receive(CaptureMode(mode), input);
        // Batched: nothing is written for the rows themselves, only on a flush.
        QCOMPARE(readBytes(f.path()), QByteArray());
        f.log.flush();
        QCOMPARE(readBytes(f.path()), f.exported(0, closed - 1));
        f.log.flush(); // nothing twice
        QCOMPARE(readBytes(f.path()), f.exported(0, closed - 1));

        f.log.finish();
        QVERIFY(!f.log.isActive());
        QCOMPARE(readBytes(f.path()), f.exportFile());
        const QByteArray finished = readBytes(f.path());
        // Finished is off: later rows stay out.
        f.receive(CaptureMode(mode), "late\n");
        f.log.flush();
        f.log.finish();
        QCOMPARE(readBytes(f.path()), finished);
    }

    void markerRowsAndBinaryPause()
    {
        Fixture f;
        QVERIFY(f.log.start(f.path()));
        f.receive(CaptureMode::Binary, "\x10\x11");
        QVERIFY(f.session.hasOpenRow());
        // The 50 ms pause ends the Binary row; the wait is bounded, nothing is timed.
        f.clock.advance(50ms);
        QTRY_VERIFY(!f.session.hasOpenRow());
        f.session.appendLossMarker(LossKind::Overrun, 3);
        f.receive(CaptureMode::Text, "after");
        f.log.flush();
        QCOMPARE(f.session.rows().storedRowCount(), 3);
        QCOMPARE(readBytes(f.path()), f.exported(0, 1));
        QVERIFY(readBytes(f.path()).contains("[10][11]\r\n"));
    }

    void timerWritesWithinASecond()
    {
        Fixture f;
        QVERIFY(f.log.start(f.path()));
        QVERIFY(f.log.flushTimer().isActive());
        QVERIFY(f.log.flushTimer().interval() <= 1000);
        f.receive(CaptureMode::Text, "tick\n");
        QCOMPARE(readBytes(f.path()), QByteArray());
        // The timer's own tick writes the row.
        QTRY_COMPARE(readBytes(f.path()), f.exported(0, 0));
        f.log.stop();
        QVERIFY(!f.log.flushTimer().isActive());
    }

    void largeBatchWrittenAtOnce()
    {
        Fixture f;
        QVERIFY(f.log.start(f.path()));
        QByteArray many;
        for (qsizetype i = 0; i < RowLogFile::BatchRows; ++i)
            many += "row\n";
        f.receive(CaptureMode::Text, many);
        f.session.rows().publish();
        QCOMPARE(readBytes(f.path()), f.exported(0, RowLogFile::BatchRows - 1));
    }

    void endingLogWrittenFirst_data()
    {
        QTest::addColumn<bool>("carrier"); // else Clear

        QTest::newRow("Clear") << false;
        QTest::newRow("rising carrier") << true;
    }
    void endingLogWrittenFirst()
    {
        QFETCH(bool, carrier);

        Fixture f;
        std::vector<ArchivedLog> pages;
        f.session.setArchiveReceiver([&pages](ArchivedLog log) { pages.push_back(std::move(log)); });
        QVERIFY(f.log.start(f.path()));
        f.receive(CaptureMode::Text, "first\nopen");
        QByteArray ending = f.exported(0, 1);
        if (carrier) {
            RisingCarrier flags;
            f.session.recordModemLineChanges(flags);
        } else {
            QVERIFY(f.session.archiveLog());
        }
        // The ending log, its open row too, is in the file before anything of the next.
        QCOMPARE(readBytes(f.path()), ending);
        f.receive(CaptureMode::Text, "next\n");
        f.log.flush();
        QCOMPARE(readBytes(f.path()), ending + f.exportFile());
        QCOMPARE(f.session.rows().storedRowCount(), carrier ? 2 : 1);
    }

    void appendsNeverTruncates()
    {
        Fixture f;
        const QByteArray before = "earlier run\r\n\xFF no line end";
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();

        f.receive(CaptureMode::Text, "already\nopen");
        // The current log's closed rows go first.
        QVERIFY(f.log.start(f.path()));
        QCOMPARE(readBytes(f.path()), before + f.exported(0, 0));
        f.log.stop();
        f.receive(CaptureMode::Text, "\nnot logged\n");
        f.log.flush();
        QCOMPARE(readBytes(f.path()), before + f.exported(0, 0));

        // Started again: missing files are created, and the old one is left alone.
        QVERIFY(f.log.start(f.path(u"new.log"_s)));
        QCOMPARE(readBytes(f.path(u"new.log"_s)), f.exported(0, 2));
        QCOMPARE(f.log.path(), f.path(u"new.log"_s));
        QCOMPARE(readBytes(f.path()), before + f.exported(0, 0));
    }

    void cannotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("node"); // 0 none, 1 a folder, 2 a named pipe
        QTest::addColumn<QString>("reason"); // empty: the system's

        QTest::newRow("missing folder") << u"no/such/line.log"_s << 0 << QString();
        QTest::newRow("a folder") << u"folder"_s << 1 << u"it is not a regular file"_s;
        QTest::newRow("a named pipe") << u"pipe"_s << 2 << u"it is not a regular file"_s;
    }
    void cannotOpen()
    {
        QFETCH(QString, name);
        QFETCH(int, node);
        QFETCH(QString, reason);

        Fixture f;
        const QString path = f.path(name);
        std::unique_ptr<PipeOrDeviceNode> pipe;
        if (node == 1)
            QVERIFY(QDir(f.dir.path()).mkdir(name));
        if (node == 2) {
            pipe = std::make_unique<PipeOrDeviceNode>(PipeOrDeviceNode::Kind::Pipe, path, false);
            QVERIFY(pipe->isValid());
        }
        QSignalSpy failed(&f.log, &RowLogFile::failed);
        QVERIFY(!f.log.start(path));
        QVERIFY(!f.log.isActive());
        QVERIFY(!f.log.flushTimer().isActive());
        QCOMPARE(failed.count(), 1);
        const QString message = failed.at(0).at(0).toString();
        QVERIFY2(message.startsWith(u"Cannot write to log file "_s + path + u": "_s), qPrintable(message));
        if (!reason.isEmpty())
            QCOMPARE(message.mid(message.lastIndexOf(u": "_s) + 2), reason);
        if (pipe)
            QVERIFY(!pipe->anythingWritten());
    }

    void fullDiskReportedOnce()
    {
        SmallDisk disk(64);
        if (!disk.isValid())
            QSKIP("needs the right to mount a small disk");
        Fixture f;
        const QString path = disk.path() + u"/line.log"_s;
        QSignalSpy failed(&f.log, &RowLogFile::failed);
        QVERIFY(f.log.start(path));
        const QByteArray row(1000, 'x');
        for (int i = 0; i < 200 && failed.isEmpty(); ++i) {
            f.receive(CaptureMode::Text, row + '\n');
            f.log.flush();
        }
        QCOMPARE(failed.count(), 1);
        QVERIFY(!f.log.isActive());
        QVERIFY2(failed.at(0).at(0).toString().startsWith(u"Cannot write to log file "_s + path + u": "_s),
            qPrintable(failed.at(0).at(0).toString()));
        // Capture goes on; logging stays off.
        const qsizetype rows = f.session.rows().storedRowCount();
        f.receive(CaptureMode::Text, "more\n");
        f.log.flush();
        f.log.finish();
        QCOMPARE(f.session.rows().storedRowCount(), rows + 1);
        QCOMPARE(failed.count(), 1);
    }

    void writesToKnowsTheFileBehindEveryName_data()
    {
        QTest::addColumn<QString>("name"); // made by the test as named: "link", "hard link", …
        QTest::addColumn<bool>("same");

        QTest::newRow("the path itself") << u"line.log"_s << true;
        QTest::newRow("the folder spelt another way") << u"./sub/../line.log"_s << true;
        QTest::newRow("a symbolic link to it") << u"link"_s << true;
        QTest::newRow("a hard link to it") << u"hard link"_s << true;
        QTest::newRow("another file") << u"other.log"_s << false;
        QTest::newRow("no file yet") << u"missing.log"_s << false;
    }
    // Export asks this before replacing a file: any name of the log file must be known.
    void writesToKnowsTheFileBehindEveryName()
    {
        QFETCH(QString, name);
        QFETCH(bool, same);

        Fixture f;
        QVERIFY(QDir(f.dir.path()).mkdir(u"sub"_s));
        QVERIFY(!f.log.writesTo(f.path()));
        QVERIFY(f.log.start(f.path()));
        QVERIFY(QFile::link(f.path(), f.path(u"link"_s)));
        QVERIFY(::link(QFile::encodeName(f.path()).constData(), QFile::encodeName(f.path(u"hard link"_s)).constData())
            == 0);
        QFile other(f.path(u"other.log"_s));
        QVERIFY(other.open(QIODevice::WriteOnly));

        QCOMPARE(f.log.writesTo(f.path(name)), same);
        f.log.stop();
        QVERIFY(!f.log.writesTo(f.path(name)));
    }

    void fileReplacedOrRemovedWhileLogging_data()
    {
        QTest::addColumn<bool>("removed"); // else replaced, as an export or an editor does

        QTest::newRow("replaced") << false;
        QTest::newRow("removed") << true;
    }
    // Rows never go on into a file the path no longer names: logging goes on at the path,
    // and the user hears of it once.
    void fileReplacedOrRemovedWhileLogging()
    {
        QFETCH(bool, removed);

        Fixture f;
        QSignalSpy replaced(&f.log, &RowLogFile::replaced);
        QSignalSpy failed(&f.log, &RowLogFile::failed);
        QVERIFY(f.log.start(f.path()));
        f.receive(CaptureMode::Text, "first\n");
        f.log.flush();
        const QByteArray replacement = "someone else's\r\n";
        if (removed) {
            QVERIFY(QFile::remove(f.path()));
        } else {
            LogExport::writeFile(f.path(), replacement);
        }
        QCOMPARE(replaced.count(), 0); // nothing to write, nothing to tell yet

        f.receive(CaptureMode::Text, "second\n");
        f.log.flush();
        QCOMPARE(replaced.count(), 1);
        QVERIFY2(replaced.at(0).at(0).toString().contains(f.path()), qPrintable(replaced.at(0).at(0).toString()));
        QCOMPARE(readBytes(f.path()), (removed ? QByteArray() : replacement) + f.exported(1, 1));
        QVERIFY(f.log.writesTo(f.path()));

        // Told once while logging goes on, whatever happens again.
        QVERIFY(QFile::remove(f.path()));
        f.receive(CaptureMode::Text, "third\n");
        f.log.flush();
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(readBytes(f.path()), f.exported(2, 2));
        QCOMPARE(failed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRowLogFile)
#include "tst_rowlogfile.moc"
