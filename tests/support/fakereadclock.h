#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// The clock a port's reader stamps reads and events with, set by the test: every reading
// gives the time set last. Readings are counted, so a test can wait until the reader has
// stamped a read without running the event loop (which would deliver what was read).
class FakeReadClock
{
public:
    using Time = std::chrono::system_clock::time_point;

    explicit FakeReadClock(Time start)
        : m_now(start.time_since_epoch().count())
    { }

    void set(Time time) { m_now = time.time_since_epoch().count(); }
    // Called on the reader's threads.
    Time now() const
    {
        ++m_readings;
        return Time(Time::duration(m_now.load()));
    }
    int readings() const { return m_readings; }
    // Waits until there were more than `before` readings; false when `timeout` passed first.
    bool waitForReadingAfter(int before, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (m_readings <= before) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::atomic<Time::rep> m_now;
    mutable std::atomic<int> m_readings { 0 };
};
