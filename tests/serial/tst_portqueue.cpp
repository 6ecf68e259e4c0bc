// The hand-over between the reader and the UI thread: when the reader has to wake the UI
// side, and that nothing queued is left behind when it does not.
#include "private/portqueue.h"

#include <QTest>

#include <chrono>
#include <vector>

namespace {

constexpr qsizetype Limit = qsizetype(4) * 1024 * 1024;

bool appendRead(PortQueue &queue, qsizetype size)
{
    const std::vector<ComPort::ReadMark> marks { { 0, ComPort::ReadTime(std::chrono::milliseconds(1)) } };
    return queue.appendBytes(QByteArray(size, 'x'), marks);
}

qsizetype bytesIn(const std::deque<PortEvent> &events)
{
    qsizetype count = 0;
    for (const PortEvent &event : events)
        count += event.bytes.size();
    return count;
}

} // namespace

class TestPortQueue : public QObject
{
    Q_OBJECT

private slots:
    void quietQueueTellsOnceUntilTaken();
    void streamIsPolledUntold();
    void pollThatFindsNothingEndsPolling();
    void pileUpWhilePollingTells_data();
    void pileUpWhilePollingTells();
    void bytesDuringDeliveryAreFollowedUp();
};

void TestPortQueue::quietQueueTellsOnceUntilTaken()
{
    PortQueue queue(Limit);
    QVERIFY(appendRead(queue, 10));
    QVERIFY(!appendRead(queue, 10));
    QVERIFY(!queue.append(PortEvent::deviceLost(QStringLiteral("gone"), ComPort::ReadTime())));
    QCOMPARE(bytesIn(queue.takeAll()), 20);
}

void TestPortQueue::streamIsPolledUntold()
{
    PortQueue queue(Limit);
    QVERIFY(appendRead(queue, 64));
    QCOMPARE(bytesIn(queue.takeAll()), 64);
    QCOMPARE(queue.finishDelivery(true), PortQueue::FollowUp::Poll);
    // The UI side looks again by itself: a read per millisecond wakes nobody.
    for (int read = 0; read < 100; ++read)
        QVERIFY(!appendRead(queue, 64));
    QCOMPARE(bytesIn(queue.takeAll()), 6400);
}

void TestPortQueue::pollThatFindsNothingEndsPolling()
{
    PortQueue queue(Limit);
    QVERIFY(appendRead(queue, 64));
    queue.takeAll();
    QCOMPARE(queue.finishDelivery(true), PortQueue::FollowUp::Poll);
    QCOMPARE(bytesIn(queue.takeAll()), 0);
    QCOMPARE(queue.finishDelivery(false), PortQueue::FollowUp::None);
    // Quiet again: the next read has to tell, or it would wait for nobody.
    QVERIFY(appendRead(queue, 1));
}

void TestPortQueue::pileUpWhilePollingTells_data()
{
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<qsizetype>("readSize");
    QTest::addColumn<int>("readsUntold");

    // A batch's worth waiting is taken at once, not a poll interval later.
    QTest::newRow("a batch waits") << Limit << qsizetype(64 * 1024) << 3;
    // A reader that has to pause for room does not wait out the poll either.
    QTest::newRow("the reader pauses") << qsizetype(1000) << qsizetype(400) << 2;
}

void TestPortQueue::pileUpWhilePollingTells()
{
    QFETCH(qsizetype, limit);
    QFETCH(qsizetype, readSize);
    QFETCH(int, readsUntold);

    PortQueue queue(limit);
    QVERIFY(appendRead(queue, 1));
    queue.takeAll();
    queue.setHeld(0);
    QCOMPARE(queue.finishDelivery(true), PortQueue::FollowUp::Poll);
    for (int read = 0; read < readsUntold; ++read)
        QVERIFY2(!appendRead(queue, readSize), qPrintable(QStringLiteral("read %1").arg(read)));
    QVERIFY(appendRead(queue, readSize));
    // Told once: the delivery on its way takes the rest.
    QVERIFY(!appendRead(queue, 1));
}

void TestPortQueue::bytesDuringDeliveryAreFollowedUp()
{
    PortQueue queue(Limit);
    QVERIFY(appendRead(queue, 10));
    queue.takeAll();
    // Came while the delivery ran: untold, so the delivery's end has to see it.
    QVERIFY(!appendRead(queue, 10));
    QCOMPARE(queue.finishDelivery(true), PortQueue::FollowUp::Soon);
    QCOMPARE(bytesIn(queue.takeAll()), 10);
    QCOMPARE(queue.finishDelivery(false), PortQueue::FollowUp::None);
    QVERIFY(appendRead(queue, 1));
}

QTEST_APPLESS_MAIN(TestPortQueue)
#include "tst_portqueue.moc"
