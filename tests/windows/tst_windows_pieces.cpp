// The Windows pieces (COM device names and opening errors, the registry's serial device
// table, the clock setter's conversions and refusal), cross-compiled with MinGW-w64 and
// run under Wine by run.sh. Plain C++ with a small harness: the last line of the output is
// "N passed, N failed", and the exit code is 1 when anything failed.
//
// Under Wine, COM1 to COM4 are the host's /dev/ttyS0 to /dev/ttyS3: never open them here.
// Only COM200 (absent) and COM250 (run.sh points it at a file of its own) are ever opened.

#include "clocksetter.h"
#include "clocksetter_win.h"
#include "harness.h"
#include "private/comdevice.h"
#include "private/serialcommtable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace {

using Harness::check;
using Harness::checkEqual;
using Harness::section;
using Harness::utf8;

// --- device names and port numbers ---------------------------------------------------

void testPortNumbers()
{
    section("port number of a device name");
    struct Row
    {
        const wchar_t *name;
        int number;
    };
    const Row rows[] = {
        { L"COM1", 1 },
        { L"COM10", 10 },
        { L"COM123", 123 }, // every digit counts, not only the first two
        { L"com3", 3 },
        { L"COM7A", 7 }, // leading digits only
        { L"COM007", 7 },
        { L"COM65535", 65535 },
        { L"COM65536", 0 }, // no such port: not wrapped to 0..65535
        { L"COM99999999999", 0 },
        { L"COM", 0 },
        { L"COMX", 0 },
        { L"XYZ", 0 },
        { L"XYZ12", 0 }, // the digits must follow "COM"
        { L"CNCA0", 0 },
        { L"", 0 },
    };
    for (const Row &row : rows)
        checkEqual(ComDevice::portNumber(row.name), row.number, utf8(row.name).c_str(), __LINE__);

    CHECK_EQ(ComDevice::devicePath(7), std::wstring(L"\\\\.\\COM7"));
    CHECK_EQ(ComDevice::devicePath(123), std::wstring(L"\\\\.\\COM123"));
    CHECK_EQ(ComDevice::devicePath(65535), std::wstring(L"\\\\.\\COM65535"));
    CHECK_EQ(ComDevice::displayName(12), std::wstring(L"COM12"));
}

// --- opening errors ------------------------------------------------------------------

void testOpenErrorMapping()
{
    section("opening errors");
    using ComDevice::Cause;
    const std::wstring port = L"Serial port COM200 (\\\\.\\COM200)";

    struct Row
    {
        DWORD error;
        Cause cause;
        std::wstring message; // empty: checked below as a system text
    };
    const Row rows[] = {
        { ERROR_FILE_NOT_FOUND, Cause::DoesNotExist, port + L" does not exist" },
        { ERROR_PATH_NOT_FOUND, Cause::DoesNotExist, port + L" does not exist" },
        { ERROR_ACCESS_DENIED, Cause::InUse, port + L" is in use by another program" },
        { ERROR_SHARING_VIOLATION, Cause::InUse, port + L" is in use by another program" },
    };
    for (const Row &row : rows) {
        const ComDevice::OpenResult result = ComDevice::describeOpenError(200, row.error);
        CHECK_EQ(result.cause, row.cause);
        CHECK_EQ(result.error, row.error);
        CHECK_EQ(result.message, row.message);
    }

    // Any other error carries the system's own text, on one line.
    const std::wstring prefix = port + L" cannot be opened: ";
    for (const DWORD error : { DWORD(ERROR_GEN_FAILURE), DWORD(ERROR_INVALID_NAME), DWORD(ERROR_NOT_READY) }) {
        const ComDevice::OpenResult result = ComDevice::describeOpenError(200, error);
        CHECK_EQ(result.cause, Cause::System);
        CHECK_EQ(result.error, error);
        CHECK(result.message.starts_with(prefix));
        const std::wstring text = result.message.substr(std::min(prefix.size(), result.message.size()));
        CHECK(text.find_first_of(L"\r\n") == std::wstring::npos);
        CHECK(!text.empty() && text.back() != L' ');
        CHECK(text != L"system error " + std::to_wstring(error)); // the system has a text for these
        CHECK_EQ(text, ComDevice::systemErrorText(error));
    }

    // A number the system has no text for still says which error it was.
    CHECK_EQ(ComDevice::systemErrorText(0x2000ABCD), std::wstring(L"system error 536914893"));
}

void testTryOpen()
{
    section(R"(opening \\.\COM<n>)");
    using ComDevice::Cause;

    const ComDevice::OpenResult absent = ComDevice::tryOpen(200);
    CHECK_EQ(absent.cause, Cause::DoesNotExist);
    CHECK(absent.error == ERROR_FILE_NOT_FOUND || absent.error == ERROR_PATH_NOT_FOUND);
    CHECK_EQ(absent.message, std::wstring(L"Serial port COM200 (\\\\.\\COM200) does not exist"));

    // COM250 is a device only when run.sh made it one.
    // Read before any thread starts, and nothing here sets the environment.
    const char *com250 = std::getenv("VANTREEL_TEST_COM250"); // NOLINT(concurrency-mt-unsafe)
    if (!com250 || std::string_view(com250) != "1") {
        std::printf("SKIP opening COM250: run.sh did not provide it\n");
        return;
    }
    const ComDevice::OpenResult opened = ComDevice::tryOpen(250);
    CHECK_EQ(opened.cause, Cause::Opened);
    CHECK_EQ(opened.error, 0);
    CHECK(opened.message.empty());

    // Held exclusively by someone else: in use, and free again once let go.
    HANDLE holder = CreateFileW(
        ComDevice::devicePath(250).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(holder != INVALID_HANDLE_VALUE);
    const ComDevice::OpenResult held = ComDevice::tryOpen(250);
    CHECK_EQ(held.cause, Cause::InUse);
    CHECK_EQ(held.message, std::wstring(L"Serial port COM250 (\\\\.\\COM250) is in use by another program"));
    if (holder != INVALID_HANDLE_VALUE)
        CloseHandle(holder);
    CHECK_EQ(ComDevice::tryOpen(250).cause, Cause::Opened);
}

// --- the registry's serial device table ------------------------------------------------

constexpr const wchar_t *SerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

void deleteSerialCommKey()
{
    // Wine fills the key with the host's ports at start-up; the test brings its own.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, SerialCommKey);
}

HKEY createSerialCommKey()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(
            HKEY_LOCAL_MACHINE, SerialCommKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool setText(HKEY key, const wchar_t *valueName, std::wstring_view text, bool withNull = true)
{
    const auto bytes = DWORD((text.size() + (withNull ? 1 : 0)) * sizeof(wchar_t));
    const std::wstring stored(text); // holds the terminating null
    return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(stored.c_str()), bytes)
        == ERROR_SUCCESS;
}

std::wstring joinedNames(const SerialCommTable::Result &result)
{
    std::wstring joined;
    for (const SerialCommTable::Device &device : result.devices)
        joined += (joined.empty() ? L"" : L",") + device.name + L"=" + std::to_wstring(device.number) + L"@"
            + device.valueName;
    return joined;
}

void testSerialCommTable()
{
    section("registry serial device table");
    deleteSerialCommKey();

    {
        const SerialCommTable::Result none = SerialCommTable::read();
        CHECK(none.devices.empty());
        CHECK(none.error.empty());
        HKEY probe = nullptr;
        CHECK(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SerialCommKey, 0, KEY_READ, &probe) != ERROR_SUCCESS); // not created
        if (probe)
            RegCloseKey(probe);
    }

    HKEY key = createSerialCommKey();
    CHECK(key != nullptr);
    if (!key)
        return;
    CHECK(setText(key, L"\\Device\\Serial0", L"COM10"));
    CHECK(setText(key, L"\\Device\\Serial1", L"COM2"));
    CHECK(setText(key, L"\\Device\\Serial2", L"COM1"));
    CHECK(setText(key, L"\\Device\\VCP0", L"com3"));
    CHECK(setText(key, L"\\Device\\VCP1", L"COM123"));

    {
        // Case-insensitive text order, not number order; every digit of COM123 counts.
        const SerialCommTable::Result table = SerialCommTable::read();
        CHECK(table.error.empty());
        CHECK_EQ(joinedNames(table),
            std::wstring(L"COM1=1@\\Device\\Serial2,COM10=10@\\Device\\Serial0,COM123=123@\\Device\\VCP1,"
                         L"COM2=2@\\Device\\Serial1,com3=3@\\Device\\VCP0"));
    }

    {
        // Text stored without its terminating null, and a name with no port number.
        CHECK(setText(key, L"\\Device\\Odd0", L"COM9", false));
        CHECK(setText(key, L"\\Device\\Odd1", L"CNCA0"));
        const SerialCommTable::Result table = SerialCommTable::read();
        CHECK(table.error.empty());
        CHECK_EQ(joinedNames(table),
            std::wstring(L"CNCA0=0@\\Device\\Odd1,COM1=1@\\Device\\Serial2,COM10=10@\\Device\\Serial0,"
                         L"COM123=123@\\Device\\VCP1,COM2=2@\\Device\\Serial1,com3=3@\\Device\\VCP0,"
                         L"COM9=9@\\Device\\Odd0"));
        RegDeleteValueW(key, L"\\Device\\Odd0");
        RegDeleteValueW(key, L"\\Device\\Odd1");
    }

    {
        // A value that holds no text spoils the whole table.
        const DWORD number = 5;
        CHECK(RegSetValueExW(
                  key, L"\\Device\\Broken", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number)
            == ERROR_SUCCESS);
        const SerialCommTable::Result table = SerialCommTable::read();
        CHECK_EQ(table.error, std::wstring(L"Invalid data type for '\\Device\\Broken'"));
        CHECK(table.devices.empty());
        RegDeleteValueW(key, L"\\Device\\Broken");
        CHECK(SerialCommTable::read().error.empty());
    }

    RegCloseKey(key);
    deleteSerialCommKey();
    const SerialCommTable::Result gone = SerialCommTable::read();
    CHECK(gone.devices.empty());
    CHECK(gone.error.empty());
}

// --- the clock setter ----------------------------------------------------------------

using Clock = std::chrono::system_clock;

Clock::time_point utcTime(
    int year, unsigned month, unsigned day, int hour, int minute, int second, std::chrono::nanoseconds fraction = {})
{
    using namespace std::chrono;
    const sys_days date = year_month_day { std::chrono::year(year), std::chrono::month(month), std::chrono::day(day) };
    return time_point_cast<Clock::duration>(date + hours(hour) + minutes(minute) + seconds(second) + fraction);
}

std::wstring systemTimeText(const SYSTEMTIME &t)
{
    wchar_t text[64];
    swprintf(text, 64, L"%04u-%02u-%02u (%u) %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour,
        t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

std::wstring optionalText(const std::optional<SYSTEMTIME> &t)
{
    return t ? systemTimeText(*t) : std::wstring(L"none");
}

void testClockConversion()
{
    section("clock: UTC to SYSTEMTIME");
    using namespace std::chrono;
    using WinClockTime::localSystemTime;
    using WinClockTime::utcSystemTime;

    CHECK_EQ(optionalText(utcSystemTime(Clock::time_point {})), std::wstring(L"1970-01-01 (4) 00:00:00.000"));
    // A leap day, and a fraction that is cut, not rounded.
    CHECK_EQ(optionalText(utcSystemTime(utcTime(2024, 2, 29, 23, 59, 58, milliseconds(789) + microseconds(999)))),
        std::wstring(L"2024-02-29 (4) 23:59:58.789"));
    // Past 2038 and the NTP era change of 2036.
    CHECK_EQ(optionalText(utcSystemTime(utcTime(2040, 7, 1, 12, 0, 0))), std::wstring(L"2040-07-01 (0) 12:00:00.000"));
    // The start of the first NTP era. (Times before 1601 give nothing, but this compiler's
    // system_clock counts nanoseconds and reaches back to 1677 only.)
    CHECK_EQ(optionalText(utcSystemTime(utcTime(1900, 1, 1, 0, 0, 0))), std::wstring(L"1900-01-01 (1) 00:00:00.000"));

    // run.sh runs Wine with TZ=Europe/Berlin: one hour ahead in winter, two in summer.
    // Read before any thread starts, and nothing here sets the environment.
    const char *zone = std::getenv("VANTREEL_TEST_TZ"); // NOLINT(concurrency-mt-unsafe)
    if (!zone || std::string_view(zone) != "Europe/Berlin") {
        std::printf("SKIP local time: run.sh did not set the time zone\n");
        return;
    }
    CHECK_EQ(optionalText(localSystemTime(utcTime(2024, 1, 15, 10, 0, 0, milliseconds(250)))),
        std::wstring(L"2024-01-15 (1) 11:00:00.250"));
    CHECK_EQ(
        optionalText(localSystemTime(utcTime(2024, 7, 1, 10, 0, 0))), std::wstring(L"2024-07-01 (1) 12:00:00.000"));
    // The date moves with the hour.
    CHECK_EQ(
        optionalText(localSystemTime(utcTime(2024, 12, 31, 23, 30, 0))), std::wstring(L"2025-01-01 (3) 00:30:00.000"));
    // Summer time starts at 01:00 UTC on the last Sunday of March.
    CHECK_EQ(
        optionalText(localSystemTime(utcTime(2024, 3, 31, 0, 59, 59))), std::wstring(L"2024-03-31 (0) 01:59:59.000"));
    CHECK_EQ(
        optionalText(localSystemTime(utcTime(2024, 3, 31, 1, 0, 0))), std::wstring(L"2024-03-31 (0) 03:00:00.000"));
}

// Removes the right to set the system time from this process; true once it is gone.
bool dropSystemTimeRight()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    LUID luid {};
    bool gone = false;
    if (LookupPrivilegeValueW(nullptr, SE_SYSTEMTIME_NAME, &luid)) {
        TOKEN_PRIVILEGES change {};
        change.PrivilegeCount = 1;
        change.Privileges[0].Luid = luid;
        change.Privileges[0].Attributes = SE_PRIVILEGE_REMOVED;
        AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr);

        // Whatever the call said, look at what the token holds now.
        DWORD size = 0;
        GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size != 0 && GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
            const auto *held = reinterpret_cast<const TOKEN_PRIVILEGES *>(buffer.data());
            gone = true;
            for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
                const LUID &l = held->Privileges[i].Luid;
                if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart)
                    gone = false;
            }
        }
    }
    CloseHandle(token);
    return gone;
}

// The Wine version ("8.0"), or nothing on Windows.
std::optional<std::string> wineVersion()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return std::nullopt;
    const FARPROC proc = GetProcAddress(ntdll, "wine_get_version");
    if (!proc)
        return std::nullopt;
    using Version = const char *(*)();
    const auto version = reinterpret_cast<Version>(reinterpret_cast<void (*)()>(proc));
    return std::string(version());
}

void testClockRefusal()
{
    section("clock: refusal");
    // Only where a refusal is certain: Windows refuses without the right; Wine from 6 on
    // never sets the host's clock and refuses any change of more than half a second.
    const bool rightGone = dropSystemTimeRight();
    const std::optional<std::string> wine = wineVersion();
    const bool wineRefuses = wine && std::atoi(wine->c_str()) >= 6;
    if (!rightGone || (wine && !wineRefuses)) {
        std::printf("SKIP clock refusal: a refusal is not certain here (right removed: %s, Wine: %s)\n",
            rightGone ? "yes" : "no", wine ? wine->c_str() : "no");
        return;
    }
    std::printf("right to set the time removed; Wine: %s\n", wine ? wine->c_str() : "no");

    const auto before = Clock::now();
    SystemClockSetter setter;
    bool result = true;
    DWORD error = 0;
    try {
        result = setter.setTime(utcTime(2001, 9, 9, 1, 46, 40));
        error = GetLastError();
    } catch (...) {
        check(false, "setTime threw", __LINE__);
    }
    const auto after = Clock::now();
    CHECK(!result);
    CHECK_EQ(error, ERROR_PRIVILEGE_NOT_HELD);
    CHECK(after >= before && after - before < std::chrono::minutes(1)); // the clock is where it was
}

// --- the program's resources (src/app/vantreel.rc, linked into this test by run.sh) ------

void testResources()
{
    section("resources: icon and manifest");
    HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    CHECK(manifest != nullptr);
    if (manifest) {
        const HGLOBAL loaded = LoadResource(nullptr, manifest);
        const char *text = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
        const std::string xml = text ? std::string(text, SizeofResource(nullptr, manifest)) : std::string();
        CHECK(xml.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") != std::string::npos);
    }

    // The manifest in force: the process gets the common controls of version 6 from the
    // side-by-side store, not the old ones from system32. (Wine's version 6 reports 5.81
    // through DllGetVersion, so the path is what tells them apart.)
    const HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    CHECK(comctl != nullptr);
    if (comctl) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(comctl, path, MAX_PATH);
        std::wstring lower(path);
        for (wchar_t &c : lower)
            c = (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
        check(lower.find(L"\\winsxs\\") != std::wstring::npos
                && lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::wstring::npos,
            "comctl32 loaded from " + utf8(path), __LINE__);
        FreeLibrary(comctl);
    }

    // The program icon, in the sizes the shell asks for.
    for (const int side : { 16, 32, 48, 256 }) {
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, side, side, 0);
        check(icon != nullptr, "icon " + std::to_string(side), __LINE__);
        if (icon)
            DestroyIcon(static_cast<HICON>(icon));
    }
}

} // namespace

int wmain()
{
    testPortNumbers();
    testOpenErrorMapping();
    testTryOpen();
    testSerialCommTable();
    testClockConversion();
    testClockRefusal();
    testResources();
    return Harness::finish();
}
