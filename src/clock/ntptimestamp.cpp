#include "ntptimestamp.h"

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// 1900-01-01 to 1970-01-01: 70 years with 17 leap days.
constexpr seconds NtpToUnix { 2208988800LL };
constexpr qint64 EraSeconds = qint64(1) << 32;
constexpr qint64 NanosPerSecond = 1000000000;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Nanoseconds since the NTP prime epoch (1900); qint64 covers 1678..2262.
nanoseconds sinceNtpEpoch(system_clock::time_point time)
{
    return std::chrono::duration_cast<nanoseconds>(time.time_since_epoch()) + NtpToUnix;
}

// The fraction in nanoseconds, rounded to the nearest one.
qint64 fractionToNanos(quint32 fraction)
{
    return qint64((quint64(fraction) * NanosPerSecond + (quint64(1) << 31)) >> 32);
}

} // namespace

NtpTimestamp NtpTimestamp::fromTimePoint(system_clock::time_point time)
{
    const qint64 nanos = sinceNtpEpoch(time).count();
    const qint64 wholeSeconds = floorDiv(nanos, NanosPerSecond);
    const qint64 subNanos = nanos - wholeSeconds * NanosPerSecond; // 0 .. 1e9-1
    // Rounded down, so converting back (rounded to nearest) gives the same nanosecond.
    const auto fraction = quint32((quint64(subNanos) << 32) / NanosPerSecond);
    return { quint32(quint64(wholeSeconds)), fraction };
}

system_clock::time_point NtpTimestamp::toTimePoint(system_clock::time_point reference) const
{
    const qint64 referenceSeconds = floorDiv(sinceNtpEpoch(reference).count(), NanosPerSecond);
    qint64 candidate = floorDiv(referenceSeconds, EraSeconds) * EraSeconds + seconds();
    if (candidate - referenceSeconds > EraSeconds / 2)
        candidate -= EraSeconds;
    else if (referenceSeconds - candidate > EraSeconds / 2)
        candidate += EraSeconds;

    const nanoseconds sinceEpoch
        = std::chrono::seconds(candidate) + nanoseconds(fractionToNanos(fraction())) - NtpToUnix;
    return system_clock::time_point(std::chrono::round<system_clock::duration>(sinceEpoch));
}

nanoseconds NtpTimestamp::until(NtpTimestamp later) const
{
    // Two's complement difference in units of 2^-32 s: |difference| < 2^31 s.
    const auto difference = qint64(later.m_raw - m_raw);
    const qint64 wholeSeconds = difference >> 32; // arithmetic shift: floor
    const auto fraction = quint32(quint64(difference));
    return std::chrono::seconds(wholeSeconds) + nanoseconds(fractionToNanos(fraction));
}
