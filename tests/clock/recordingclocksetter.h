#pragma once

#include "clocksetter.h"

#include <QList>

#include <chrono>

// Records the times it is asked to set instead of setting the clock; can play a user
// without the right to change the system time.
class RecordingClockSetter final : public ClockSetter
{
public:
    bool setTime(std::chrono::system_clock::time_point utc) override
    {
        calls.append(utc);
        return accepts;
    }

    bool accepts = true;
    QList<std::chrono::system_clock::time_point> calls;
};
