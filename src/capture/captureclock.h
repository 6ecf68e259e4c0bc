#pragma once

#include "arrivaltime.h"
#include "datetimetext.h"

#include <QDateTime>

#include <limits>

// Where the capture code reads the current local date and time, and turns the instants at
// which bytes arrived into the local stamps rows keep. Tests hand in a clock they set and
// advance; the program uses SystemCaptureClock.
class CaptureClock
{
public:
    CaptureClock() = default;
    virtual ~CaptureClock() = default;
    CaptureClock(const CaptureClock &) = delete;
    CaptureClock &operator=(const CaptureClock &) = delete;

    virtual QDateTime now() const = 0;
    // now() as an instant, the form arrival times come in.
    virtual ArrivalTime instant() const;
    // An instant as a local wall-clock stamp, the form rows keep. Every read of a batch is
    // turned into one, so a clock may answer faster than through a QDateTime.
    virtual DateTimeText::WallClock wallClockAt(ArrivalTime time) const;
    // now() as a local wall-clock stamp.
    virtual DateTimeText::WallClock nowWallClock() const { return DateTimeText::toWallClock(now()); }
};

class SystemCaptureClock final : public CaptureClock
{
public:
    QDateTime now() const override;
    ArrivalTime instant() const override;
    // Each local-time conversion looks up the time zone (a stat of the zone file), several
    // microseconds: far more than the rest of a row. The offset is looked up once per UTC
    // second; zone changes fall on whole seconds, so the result is the same.
    DateTimeText::WallClock wallClockAt(ArrivalTime time) const override;
    DateTimeText::WallClock nowWallClock() const override;

private:
    mutable qint64 m_offsetSecond = std::numeric_limits<qint64>::min();
    mutable qint64 m_offsetMs = 0;
};
