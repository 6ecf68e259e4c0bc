/*
 * Counts passed and failed checks in two variables shared by the whole program. CHECK and CHECK_EQ
 * supply the expression's text and line, checkEqual() builds the message, check() counts and
 * prints, and finish() turns the totals into the exit code. A failed check does not stop the test;
 * the code after it still runs.
 */
#pragma once

// The small test harness of the Windows test programs: each check that fails prints its line,
// and the program's last line is "N passed, N failed".

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <windows.h>

namespace Harness {

inline int passedCount = 0;
inline int failedCount = 0;

inline std::string utf8(std::wstring_view text)
{
    // WideCharToMultiByte fails on a length of 0, so empty text is answered here.
    if (text.empty())
        return {};
    // This first call only measures. As the length is passed, no terminating zero is counted or
    // written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

inline std::string shown(const std::wstring &value)
{
    return '"' + utf8(value) + '"';
}

inline std::string shown(long long value)
{
    return std::to_string(value);
}

inline void check(bool ok, const std::string &what, int line)
{
    if (ok) {
        ++passedCount;
        return;
    }
    ++failedCount;
    std::printf("FAIL (line %d): %s\n", line, what.c_str());
}

template <typename A, typename B> void checkEqual(const A &actual, const B &expected, const char *what, int line)
{
    // Integers and enums are compared and printed as long long, so an enum can be checked against
    // a number; other types need operator== and a fitting shown().
    if constexpr (std::is_integral_v<A> || std::is_enum_v<A>)
        check(static_cast<long long>(actual) == static_cast<long long>(expected),
            std::string(what) + ": got " + shown(static_cast<long long>(actual)) + ", expected "
                + shown(static_cast<long long>(expected)),
            line);
    else
        check(actual == expected, std::string(what) + ": got " + shown(actual) + ", expected " + shown(expected), line);
}

inline void section(const char *name)
{
    std::printf("-- %s\n", name);
    // Flushed so that the heading is out even if the section then crashes.
    std::fflush(stdout);
}

// Prints the summary line; the program's exit code.
inline int finish()
{
    std::printf("%d passed, %d failed\n", passedCount, failedCount);
    return failedCount == 0 ? 0 : 1;
}

} // namespace Harness

#define CHECK(condition) Harness::check((condition), #condition, __LINE__)
#define CHECK_EQ(actual, expected) Harness::checkEqual((actual), (expected), #actual, __LINE__)
