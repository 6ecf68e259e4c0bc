/*
 * Converts arrival instants to local wall-clock stamps. The base class goes through QDateTime for
 * each one, while the system clock adds a cached offset from UTC; that cache changes inside const
 * methods, so calls on one instance must not overlap across threads.
 */
#include "captureclock.h"

#include <chrono>

namespace {

constexpr qint64 MsPerDay = 86'400'000;
constexpr qint64 EpochJulianDay = 2'440'588; // 1970-01-01

qint64 floorDiv(qint64 a, qint64 b)
{
    // Plain division rounds towards zero; for -1500 and 1000 this gives -2 instead of -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

qint64 msSinceEpoch(ArrivalTime time)
{
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

} // namespace

ArrivalTime CaptureClock::instant() const
{
    return ArrivalTime(std::chrono::milliseconds(now().toMSecsSinceEpoch()));
}

DateTimeText::WallClock CaptureClock::wallClockAt(ArrivalTime time) const
{
    return DateTimeText::toWallClock(QDateTime::fromMSecsSinceEpoch(msSinceEpoch(time), Qt::LocalTime));
}

QDateTime SystemCaptureClock::now() const
{
    return QDateTime::currentDateTime();
}

ArrivalTime SystemCaptureClock::instant() const
{
    return std::chrono::system_clock::now();
}

DateTimeText::WallClock SystemCaptureClock::wallClockAt(ArrivalTime time) const
{
    const qint64 utcMs = msSinceEpoch(time);
    const qint64 second = floorDiv(utcMs, 1000);
    // The initial minimum matches no real second, so the first call fills the cache.
    if (second != m_offsetSecond) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime);
        // Two hours ahead of UTC gives 7,200,000. Both sides are taken at the whole second, so
        // milliseconds stay out of the offset.
        m_offsetMs = DateTimeText::toWallClock(local) - (second * 1000 + EpochJulianDay * MsPerDay);
        m_offsetSecond = second;
    }
    return utcMs + EpochJulianDay * MsPerDay + m_offsetMs;
}

DateTimeText::WallClock SystemCaptureClock::nowWallClock() const
{
    return wallClockAt(std::chrono::system_clock::now());
}
