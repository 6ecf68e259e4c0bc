// The port's bytes and events reaching the capture session: rows stamped with the time the
// reader read their first byte, and Binary rows cut by the pauses in the traffic, however
// late the UI thread takes them in.
#include "capturesession.h"
#include "comport.h"
#include "fakereadclock.h"
#include "fixedtexts.h"
#include "portcapture.h"
#include "pseudoterminal.h"
#include "rowmodel.h"

#include <QDateTime>
#include <QTest>
#include <QThread>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// One read as the reader is to see it: the bytes written to the pseudo-terminal, and the time
// its clock gives then, in ms after the start. No bytes: the far end hangs up.
struct Read
{
    QByteArray bytes;
    int atMs = 0;
};
using Reads = QList<Read>;

QStringList rowsOf(const RowModel &model)
{
    QStringList rows;
    for (qsizetype row = 0; row < model.storedRowCount(); ++row)
        rows << model.dataText(row);
    return rows;
}

// A port on a fresh pseudo-terminal handing everything to a session, as the window wires them.
struct Fixture
{
    PseudoTerminal pty;
    ComPort port;
    CaptureSession session;
    int batches = 0;

    explicit Fixture(CaptureMode mode)
    {
        port.setDevicePath(pty.slavePath());
        port.setLossPolicy(ComPort::LossPolicy::Reconnect);
        session.setMode(mode);
        capturePort(port, session);
        QObject::connect(&port, &ComPort::bytesAvailable, &session, [this] { ++batches; });
    }
};

} // namespace

Q_DECLARE_METATYPE(Reads)

class TestPortCapture : public QObject
{
    Q_OBJECT

private slots:
    void rowsFollowTheReadTimes_data();
    void rowsFollowTheReadTimes();
    void stampIsTheReadNotTheHandling();
    void binaryPauseSeenWhileTheUiThreadIsBusy();
};

void TestPortCapture::rowsFollowTheReadTimes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("stampsMs");

    constexpr int text = int(CaptureMode::Text);
    constexpr int binary = int(CaptureMode::Binary);
    const QString lost = QString::fromLatin1(FixedText::Log::portLost);

    QTest::newRow("text: the rows of one read share its time")
        << text << Reads { { "A\nB\n", 5 } } << QStringList { u"A"_s, u"B"_s } << QList<int> { 5, 5 };
    QTest::newRow("text: a row over three reads has its first read's time")
        << text << Reads { { "AB", 0 }, { "CD", 40 }, { "E\nF", 90 } } << QStringList { u"ABCDE"_s, u"F"_s }
        << QList<int> { 0, 90 };
    QTest::newRow("text: an empty row has its LF's read time")
        << text << Reads { { "AB", 0 }, { "\n\n", 25 } } << QStringList { u"AB"_s, QString() } << QList<int> { 0, 25 };
    QTest::newRow("binary: reads 20 ms apart make one row")
        << binary << Reads { { "\x11", 0 }, { "\x12", 20 }, { "\x13", 40 } } << QStringList { u"[11][12][13]"_s }
        << QList<int> { 0 };
    QTest::newRow("binary: a 75 ms pause ends the row, both reads delivered together")
        << binary << Reads { { "\x11\x12", 0 }, { "\x13\x14", 75 } } << QStringList { u"[11][12]"_s, u"[13][14]"_s }
        << QList<int> { 0, 75 };
    QTest::newRow("binary: exactly 50 ms ends the row") << binary << Reads { { "\x11", 0 }, { "\x12", 50 } }
                                                        << QStringList { u"[11]"_s, u"[12]"_s } << QList<int> { 0, 50 };
    QTest::newRow("binary: after 0x04 the next row has its read's time")
        << binary << Reads { { "\x11", 0 }, { "\x12\x04\x13", 30 } } << QStringList { u"[11][12][04]"_s, u"[13]"_s }
        << QList<int> { 0, 30 };
    QTest::newRow("hang-up: the marker has the time it was seen")
        << text << Reads { { "AB", 0 }, { {}, 70 } } << QStringList { u"AB"_s, QString(), lost }
        << QList<int> { 0, 70, 70 };
}

// The reader's clock gives each read the time of the table; every read is taken off the
// device before the next is written, and the UI thread takes them all in at once afterwards.
void TestPortCapture::rowsFollowTheReadTimes()
{
    QFETCH(int, mode);
    QFETCH(Reads, reads);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, stampsMs);

    const QDateTime startTime(QDate(2024, 3, 15), QTime(10, 20, 30));
    const auto start = FakeReadClock::Time(std::chrono::milliseconds(startTime.toMSecsSinceEpoch()));
    FakeReadClock readClock(start);
    Fixture f { CaptureMode(mode) };
    f.port.setReadClock([&readClock] { return readClock.now(); });
    QVERIFY(f.port.open());
    QTest::qWait(int(CaptureSession::FirstIdleInterval.count()) + 50); // past the first tick

    for (const Read &read : reads) {
        readClock.set(start + std::chrono::milliseconds(read.atMs));
        const int before = readClock.readings();
        if (read.bytes.isEmpty())
            f.pty.closeMaster();
        else
            QVERIFY(f.pty.write(read.bytes));
        QVERIFY(readClock.waitForReadingAfter(before));
        std::this_thread::sleep_for(5ms); // a read that came in two parts is all taken
    }
    QTRY_COMPARE(rowsOf(f.session.rows()), rows);
    QCOMPARE(f.batches, 1);
    for (qsizetype row = 0; row < stampsMs.size(); ++row)
        QCOMPARE(f.session.rows().timestamp(row), startTime.addMSecs(stampsMs.at(row)));
    QCOMPARE(f.session.logStartTime(), startTime.addMSecs(stampsMs.at(0)));
}

// With the UI thread held up after the bytes were written, the row still has the time they
// were read.
void TestPortCapture::stampIsTheReadNotTheHandling()
{
    Fixture f(CaptureMode::Text);
    QVERIFY(f.port.open());
    QTest::qWait(int(CaptureSession::FirstIdleInterval.count()) + 50);

    const QDateTime written = QDateTime::currentDateTime();
    QVERIFY(f.pty.write("late\n"));
    QThread::msleep(200);
    QTRY_COMPARE(rowsOf(f.session.rows()), QStringList { u"late"_s });
    const qint64 lateMs = written.msecsTo(f.session.rows().timestamp(0));
    QVERIFY2(lateMs >= 0 && lateMs < 100, qPrintable(u"stamped %1 ms after the write"_s.arg(lateMs)));
}

// Two messages 150 ms apart, both taken in after the UI thread was held up: two rows. Two
// messages 15 ms apart stay one row.
void TestPortCapture::binaryPauseSeenWhileTheUiThreadIsBusy()
{
    Fixture f(CaptureMode::Binary);
    QVERIFY(f.port.open());
    QTest::qWait(int(CaptureSession::FirstIdleInterval.count()) + 50);

    QVERIFY(f.pty.write("\x11\x12"));
    QThread::msleep(150);
    QVERIFY(f.pty.write("\x13\x14"));
    QThread::msleep(15);
    QVERIFY(f.pty.write("\x15"));
    QThread::msleep(100);
    QTRY_COMPARE(rowsOf(f.session.rows()), (QStringList { u"[11][12]"_s, u"[13][14][15]"_s }));
    QCOMPARE(f.batches, 1);
}

QTEST_GUILESS_MAIN(TestPortCapture)
#include "tst_portcapture.moc"
