#pragma once

#include "captureclock.h"

#include <chrono>

// A clock that stands still until the test sets or advances it.
class FakeClock final : public CaptureClock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)))
        : m_now(std::move(start))
    { }

    QDateTime now() const override
    {
        ++m_reads;
        return m_now;
    }
    void set(const QDateTime &now) { m_now = now; }
    void advance(std::chrono::milliseconds step) { m_now = m_now.addMSecs(step.count()); }
    int reads() const { return m_reads; }

private:
    QDateTime m_now;
    mutable int m_reads = 0;
};
