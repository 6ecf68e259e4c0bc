#include "captureclock.h"

namespace {

constexpr qint64 MsPerDay = 86'400'000;
constexpr qint64 EpochJulianDay = 2'440'588; // 1970-01-01

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

QDateTime SystemCaptureClock::now() const
{
    return QDateTime::currentDateTime();
}

DateTimeText::WallClock SystemCaptureClock::nowWallClock() const
{
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = floorDiv(utcMs, 1000);
    if (second != m_offsetSecond) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime);
        m_offsetMs = DateTimeText::toWallClock(local) - (second * 1000 + EpochJulianDay * MsPerDay);
        m_offsetSecond = second;
    }
    return utcMs + EpochJulianDay * MsPerDay + m_offsetMs;
}
