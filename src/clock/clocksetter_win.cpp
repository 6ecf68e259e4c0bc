#include "clocksetter.h"

#include <windows.h>

bool SystemClockSetter::setTime(std::chrono::system_clock::time_point utc)
{
    using namespace std::chrono;
    // FILETIME counts 100 ns ticks from 1601-01-01 UTC.
    using Ticks = duration<long long, std::ratio<1, 10000000>>;
    constexpr long long UnixEpochInTicks = 116444736000000000LL;
    const long long ticks = floor<Ticks>(utc.time_since_epoch()).count() + UnixEpochInTicks;
    if (ticks < 0)
        return false;

    FILETIME fileTime {};
    fileTime.dwLowDateTime = DWORD(ticks & 0xFFFFFFFF);
    fileTime.dwHighDateTime = DWORD(ticks >> 32);
    SYSTEMTIME utcTime {};
    SYSTEMTIME localTime {};
    if (!FileTimeToSystemTime(&fileTime, &utcTime))
        return false;
    // The time zone in force applies, the same one SetLocalTime converts back with.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime))
        return false;
    // Fails with ERROR_PRIVILEGE_NOT_HELD without the right to change the system time.
    return SetLocalTime(&localTime) != FALSE;
}
