/*
 * Lists the values of one registry key as devices sorted by name. The key's largest name and data
 * size the buffers, then the values are taken by index until the enumeration fails or ends. A
 * value that isn't text discards the devices gathered so far and returns only the error.
 */
#include "serialcommtable.h"

#include "comdevice.h"

#include <algorithm>
#include <memory>
#include <windows.h>

namespace SerialCommTable {

namespace {

    struct KeyCloser
    {
        void operator()(HKEY key) const { RegCloseKey(key); }
    };
    using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

    constexpr DWORD MaxBufferChars = 1 << 16;

    bool lessIgnoringCase(const std::wstring &a, const std::wstring &b)
    {
        return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                   int(b.size()), nullptr, nullptr, 0)
            == CSTR_LESS_THAN;
    }

} // namespace

Result read()
{
    Result result;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &opened)
        != ERROR_SUCCESS)
        return result;
    const Key key(opened);

    DWORD maxNameChars = 0;
    DWORD maxDataBytes = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxNameChars,
            &maxDataBytes, nullptr, nullptr)
        != ERROR_SUCCESS)
        return result;
    // The reported name length leaves out the terminating null, which RegEnumValueW needs room
    // for. Data of 10 bytes ("COM3" and its null) gives 10 / 2 + 1 = 6 characters.
    std::wstring name(maxNameChars + 1, L'\0');
    std::wstring data(maxDataBytes / sizeof(wchar_t) + 1, L'\0');

    for (DWORD index = 0;;) {
        // RegEnumValueW overwrites both sizes with what it stored, so each pass must set them to
        // the full capacity again.
        auto nameChars = DWORD(name.size());
        auto dataBytes = DWORD(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key.get(), index, name.data(), &nameChars, nullptr, &type,
            reinterpret_cast<BYTE *>(data.data()), &dataBytes);
        // `index` stays put, so the same value is asked for again.
        if (rc == ERROR_MORE_DATA && name.size() < MaxBufferChars && data.size() < MaxBufferChars) {
            // The system added to the key while it was being read: retry with room.
            name.resize(name.size() * 2);
            data.resize(data.size() * 2);
            continue;
        }
        if (rc != ERROR_SUCCESS)
            break; // ERROR_NO_MORE_ITEMS, or the key went away meanwhile
        const std::wstring valueName(name.data(), nameChars);
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return { {}, L"Invalid data type for '" + valueName + L"'" };
        // The stored text need not end in a null, and may hold one early.
        std::wstring text(data.data(), dataBytes / sizeof(wchar_t));
        // Without a null, find() gives npos and min() keeps the whole text.
        text.resize(std::min(text.size(), text.find(L'\0')));
        // Must come before `text` is moved from.
        const std::uint16_t number = ComDevice::portNumber(text);
        result.devices.push_back({ valueName, std::move(text), number });
        ++index;
    }

    // Names that differ only in case keep their enumeration order.
    std::stable_sort(result.devices.begin(), result.devices.end(),
        [](const Device &a, const Device &b) { return lessIgnoringCase(a.name, b.name); });
    return result;
}

} // namespace SerialCommTable
