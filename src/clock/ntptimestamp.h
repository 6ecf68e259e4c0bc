#pragma once

#include <QtGlobal>

#include <chrono>

// An NTP timestamp: seconds since 1900-01-01 00:00 UTC in the high 32 bits and the
// fraction of a second (units of 2^-32 s) in the low 32 bits, exactly as on the wire.
//
// The 32-bit seconds field wraps every 2^32 s (136 years; the first wrap is on
// 2036-02-07 06:28:16 UTC), so a timestamp alone does not name one instant. toTimePoint()
// picks the era that puts it nearest to a reference time, normally the local clock; this
// is right as long as the two are less than 68 years apart.
class NtpTimestamp
{
public:
    constexpr NtpTimestamp() = default;
    constexpr explicit NtpTimestamp(quint64 raw)
        : m_raw(raw)
    { }
    constexpr NtpTimestamp(quint32 seconds, quint32 fraction)
        : m_raw((quint64(seconds) << 32) | fraction)
    { }

    // Exact to the nanosecond and back (the fraction is finer than a nanosecond).
    static NtpTimestamp fromTimePoint(std::chrono::system_clock::time_point time);
    std::chrono::system_clock::time_point toTimePoint(std::chrono::system_clock::time_point reference) const;

    constexpr quint64 raw() const { return m_raw; }
    constexpr quint32 seconds() const { return quint32(m_raw >> 32); }
    constexpr quint32 fraction() const { return quint32(m_raw); }
    constexpr bool isZero() const { return m_raw == 0; }

    // The signed distance to a later timestamp (later - this) in nanoseconds, taken modulo
    // the era like the protocol does; right while the two are less than 68 years apart.
    std::chrono::nanoseconds until(NtpTimestamp later) const;
    // The same distance in units of 2^-32 s, exact where until() rounds to nanoseconds. Two
    // timestamps exactly half an era apart come out negative either way round.
    constexpr qint64 unitsUntil(NtpTimestamp later) const { return qint64(later.m_raw - m_raw); }

    friend constexpr bool operator==(NtpTimestamp a, NtpTimestamp b) = default;

private:
    quint64 m_raw = 0;
};
