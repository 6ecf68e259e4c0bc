/*
 * Builds and parses Windows COM port names by plain string work; a result of 0 from portNumber()
 * means that the name gives no port.
 */
#include "comdevice.h"

namespace ComDevice {

std::wstring devicePath(std::uint16_t number)
{
    return L"\\\\.\\COM" + std::to_wstring(number);
}

std::wstring displayName(std::uint16_t number)
{
    return L"COM" + std::to_wstring(number);
}

std::uint16_t portNumber(std::wstring_view name)
{
    const auto upper = [](wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c; };
    if (name.size() < 3 || upper(name[0]) != L'C' || upper(name[1]) != L'O' || upper(name[2]) != L'M')
        return 0;
    std::uint32_t value = 0;
    for (const wchar_t c : name.substr(3)) {
        if (c < L'0' || c > L'9')
            break;
        value = value * 10 + std::uint32_t(c - L'0');
        // Checked after each digit, so value never exceeds 655359 and cannot wrap in 32 bits.
        if (value > 65535)
            return 0; // no port has that number; better none than a wrapped one
    }
    return std::uint16_t(value);
}

} // namespace ComDevice
