/*
 * Converts a UTC time point to FILETIME ticks, then to a UTC SYSTEMTIME, then to local time, which
 * is what SetLocalTime takes. A conversion that fails yields an empty optional, and setTime then
 * returns false without calling SetLocalTime.
 */
#include "clocksetter.h"

#include "clocksetter_win.h"

namespace WinClockTime {

std::optional<SYSTEMTIME> utcSystemTime(std::chrono::system_clock::time_point utc)
{
    using namespace std::chrono;
    // FILETIME counts 100 ns ticks from 1601-01-01 UTC.
    using Ticks = duration<long long, std::ratio<1, 10000000>>;
    constexpr long long UnixEpochInTicks = 116444736000000000LL;
    // Floor also rounds down before 1970: 150 ns before the epoch is -2 ticks, where truncation
    // would give -1.
    const long long ticks = floor<Ticks>(utc.time_since_epoch()).count() + UnixEpochInTicks;
    // A negative count must stop here, since the split into unsigned halves would turn it into a
    // huge date.
    if (ticks < 0)
        return std::nullopt;

    FILETIME fileTime {};
    fileTime.dwLowDateTime = DWORD(ticks & 0xFFFFFFFF);
    fileTime.dwHighDateTime = DWORD(ticks >> 32);
    SYSTEMTIME utcTime {};
    if (!FileTimeToSystemTime(&fileTime, &utcTime))
        return std::nullopt;
    return utcTime;
}

std::optional<SYSTEMTIME> localSystemTime(std::chrono::system_clock::time_point utc)
{
    const std::optional<SYSTEMTIME> utcTime = utcSystemTime(utc);
    if (!utcTime)
        return std::nullopt;
    SYSTEMTIME localTime {};
    // A null zone means the one currently active in Windows.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &*utcTime, &localTime))
        return std::nullopt;
    return localTime;
}

} // namespace WinClockTime

bool SystemClockSetter::setTime(std::chrono::system_clock::time_point utc)
{
    const std::optional<SYSTEMTIME> localTime = WinClockTime::localSystemTime(utc);
    // Fails with ERROR_PRIVILEGE_NOT_HELD without the right to change the system time.
    return localTime && SetLocalTime(&*localTime) != FALSE;
}
