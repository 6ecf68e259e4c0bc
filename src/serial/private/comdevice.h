#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Windows serial device behind a port number. Plain C++: no Qt, and no <windows.h> in
// this header, so these pieces build with a cross compiler and run their tests under Wine,
// and the Qt code that uses them compiles on every system.
namespace ComDevice {

// "\\.\COM<n>", the form that reaches ports above 9 as well.
std::wstring devicePath(std::uint16_t number);
// "COM<n>".
std::wstring displayName(std::uint16_t number);
// The port a device name such as "COM12" stands for: all the digits that follow "COM" (in
// any case) count, so "COM123" is port 123 and "COM7A" port 7. 0 when the name does not
// start with "COM", has no digit there, or the number exceeds 65535.
std::uint16_t portNumber(std::wstring_view name);

enum class Cause {
    Opened,
    DoesNotExist,
    InUse,
    System, // any other error: the message carries the system's text
};

struct OpenResult
{
    Cause cause = Cause::Opened;
    unsigned long error = 0; // the system's error code, 0 when opened
    std::wstring message; // names the port and its device; empty when opened
};

// The rest is Windows only.

// What a failed CreateFileW of port `number` with the system error `error` means.
OpenResult describeOpenError(std::uint16_t number, unsigned long error);
// Opens the device for reading and writing without sharing, as the port does, and closes
// it again at once.
OpenResult tryOpen(std::uint16_t number);
// The system's text for an error code on one line: line breaks become blanks, trailing
// blanks go. "system error <n>" when the system has no text for it.
std::wstring systemErrorText(unsigned long error);

} // namespace ComDevice
