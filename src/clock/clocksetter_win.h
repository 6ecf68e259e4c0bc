#pragma once

#include <chrono>
#include <optional>
#include <windows.h>

// The conversions SystemClockSetter makes before SetLocalTime, apart so that they can be
// tested without touching the clock. Nothing for a time before 1601, which Windows cannot
// hold.
namespace WinClockTime {

std::optional<SYSTEMTIME> utcSystemTime(std::chrono::system_clock::time_point utc);
// Under the time zone in force, the one SetLocalTime converts back with.
std::optional<SYSTEMTIME> localSystemTime(std::chrono::system_clock::time_point utc);

} // namespace WinClockTime
