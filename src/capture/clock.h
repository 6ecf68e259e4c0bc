#pragma once

#include <QDateTime>

// Where the capture code reads the current local date and time. Tests hand in a clock they
// set and advance; the program uses SystemClock.
class Clock
{
public:
    Clock() = default;
    virtual ~Clock() = default;
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};
