#pragma once

#include "datetimetext.h"

#include <QDateTime>

#include <limits>

// Where the capture code reads the current local date and time. Tests hand in a clock they
// set and advance; the program uses SystemCaptureClock.
class CaptureClock
{
public:
    CaptureClock() = default;
    virtual ~CaptureClock() = default;
    CaptureClock(const CaptureClock &) = delete;
    CaptureClock &operator=(const CaptureClock &) = delete;

    virtual QDateTime now() const = 0;
    // now() as a local wall-clock stamp, the form rows keep. Every new row reads it, so a
    // clock may answer it faster than through a QDateTime.
    virtual DateTimeText::WallClock nowWallClock() const { return DateTimeText::toWallClock(now()); }
};

class SystemCaptureClock final : public CaptureClock
{
public:
    QDateTime now() const override;
    // Each local-time conversion looks up the time zone (a stat of the zone file), several
    // microseconds: far more than the rest of a row. The offset is looked up once per UTC
    // second; zone changes fall on whole seconds, so the result is the same.
    DateTimeText::WallClock nowWallClock() const override;

private:
    mutable qint64 m_offsetSecond = std::numeric_limits<qint64>::min();
    mutable qint64 m_offsetMs = 0;
};
