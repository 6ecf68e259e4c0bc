// When new rows reach the view, replayed on a made-up timeline: a stream is told in batches,
// the end of a burst at once, and the view never more often than once a frame.
#include "publishpacer.h"

#include <QtTest>

#include <vector>

using namespace std::chrono_literals;
using Clock = PublishPacer::Clock;
using Ms = std::chrono::milliseconds;

namespace {

// Replays changes at the given times (ms), publishing whenever the pacer says so, as the
// session's timer does; gives the times of the publishes. The last change's rows are
// always published in the end.
std::vector<qint64> publishTimes(const std::vector<qint64> &changes, bool moreComing = false)
{
    PublishPacer pacer;
    const Clock::time_point zero = Clock::time_point() + 1h;
    std::vector<qint64> published;
    std::size_t next = 0;
    for (qint64 now = 0; now <= changes.back() + 100; ++now) {
        const Clock::time_point at = zero + Ms(now);
        while (next < changes.size() && changes[next] == now)
            pacer.rowsChanged(zero + Ms(changes[next++]));
        if (const auto due = pacer.due(moreComing && now <= changes.back()); due && *due <= at) {
            pacer.published(at);
            published.push_back(now);
        }
    }
    return published;
}

std::vector<qint64> everyMs(qint64 from, qint64 to, qint64 step)
{
    std::vector<qint64> times;
    for (qint64 t = from; t <= to; t += step)
        times.push_back(t);
    return times;
}

} // namespace

class TestPublishPacer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishes_data()
    {
        QTest::addColumn<std::vector<qint64>>("changes");
        QTest::addColumn<std::vector<qint64>>("expected");
        QTest::newRow("one row after a long silence, shown a moment later")
            << std::vector<qint64> { 5 } << std::vector<qint64> { 8 };
        QTest::newRow("a burst, shown as soon as it ends") << everyMs(0, 10, 1) << std::vector<qint64> { 13 };
        // The rows of the change at 30 go with that publish; the next wait starts at 31.
        QTest::newRow("a stream, every 30 ms, and its end a frame after the last")
            << everyMs(0, 100, 1) << std::vector<qint64> { 30, 61, 92, 108 };
        QTest::newRow("lines with pauses, at most once a frame")
            << everyMs(0, 60, 5) << std::vector<qint64> { 3, 19, 38, 54, 70 };
        QTest::newRow("a second burst soon after the first waits out the frame")
            << std::vector<qint64> { 0, 1, 6, 7 } << std::vector<qint64> { 4, 20 };
    }
    void publishes()
    {
        QFETCH(std::vector<qint64>, changes);
        QFETCH(std::vector<qint64>, expected);
        QCOMPARE(publishTimes(changes), expected);
    }

    // A port that takes a stream's bytes once a frame hands them in every 16 ms: each hand-over
    // would look like the end of a burst, and the view would repaint at every one of them.
    void streamHandedInOncePerFrame_data()
    {
        QTest::addColumn<bool>("moreComing");
        QTest::addColumn<std::vector<qint64>>("expected");
        QTest::newRow("the source says more is coming: about every 30 ms")
            << true << std::vector<qint64> { 30, 62, 94, 126, 158, 174 };
        QTest::newRow("without the source's word: at every hand-over")
            << false << std::vector<qint64> { 3, 19, 35, 51, 67, 83, 99, 115, 131, 147, 163 };
    }
    void streamHandedInOncePerFrame()
    {
        QFETCH(bool, moreComing);
        QFETCH(std::vector<qint64>, expected);
        QCOMPARE(publishTimes(everyMs(0, 160, 16), moreComing), expected);
    }

    void nothingIsDueWithoutChanges()
    {
        PublishPacer pacer;
        QVERIFY(!pacer.due());
        const Clock::time_point now = Clock::now();
        pacer.rowsChanged(now);
        QVERIFY(pacer.due());
        pacer.published(now + 3ms);
        QVERIFY(!pacer.due());
    }
};

QTEST_GUILESS_MAIN(TestPublishPacer)
#include "tst_publishpacer.moc"
