#pragma once

#include <chrono>

// Sets the computer's clock. Handed to the SNTP client so that tests can record the time
// instead of setting it.
class ClockSetter
{
public:
    virtual ~ClockSetter() = default;

    // False when the system refuses, typically because the user lacks the right to change
    // the system time; the clock is then unchanged.
    virtual bool setTime(std::chrono::system_clock::time_point utc) = 0;
};

// The real clock: clock_settime(CLOCK_REALTIME) on Unix, SetLocalTime on Windows.
class SystemClockSetter final : public ClockSetter
{
public:
    bool setTime(std::chrono::system_clock::time_point utc) override;
};
