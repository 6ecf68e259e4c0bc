#include "comdevice.h"

#include <windows.h>

namespace ComDevice {

namespace {

    std::wstring portAndDevice(std::uint16_t number)
    {
        return displayName(number) + L" (" + devicePath(number) + L")";
    }

} // namespace

std::wstring systemErrorText(unsigned long error)
{
    wchar_t *buffer = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer) {
        text.reserve(length);
        for (DWORD i = 0; i < length; ++i) {
            const wchar_t c = buffer[i];
            if (c == L'\r' || c == L'\n') {
                // One blank for each line break, CR LF counting as one.
                if (c == L'\r' && i + 1 < length && buffer[i + 1] == L'\n')
                    ++i;
                text += L' ';
            } else {
                text += c;
            }
        }
    }
    if (buffer)
        LocalFree(buffer);
    // A blank left at the end would also keep the error report from adding its full stop.
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t'))
        text.pop_back();
    if (text.empty())
        return L"system error " + std::to_wstring(error);
    return text;
}

OpenResult describeOpenError(std::uint16_t number, unsigned long error)
{
    const std::wstring port = L"Serial port " + portAndDevice(number);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return { Cause::DoesNotExist, error, port + L" does not exist" };
    case ERROR_ACCESS_DENIED:
    // Serial drivers answer "access denied" for a port another program holds; a device
    // that checks sharing instead answers this.
    case ERROR_SHARING_VIOLATION:
        return { Cause::InUse, error, port + L" is in use by another program" };
    default:
        return { Cause::System, error, port + L" cannot be opened: " + systemErrorText(error) };
    }
}

OpenResult tryOpen(std::uint16_t number)
{
    const std::wstring path = devicePath(number);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return describeOpenError(number, GetLastError());
    CloseHandle(handle);
    return {};
}

} // namespace ComDevice
