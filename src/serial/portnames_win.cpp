#include "portnames.h"

#include <algorithm>
#include <string>
#include <vector>
#include <windows.h>

// Windows: port n is \\.\COM<n>; the system's devices are the values of the registry's
// serial device table.

namespace {

const QLatin1StringView DevicePrefix("\\\\.\\COM");

std::optional<quint16> comNumber(const std::wstring &name)
{
    if (name.size() < 4 || name.compare(0, 3, L"COM") != 0)
        return std::nullopt;
    unsigned long value = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9' || value > 65535)
            return std::nullopt;
        value = value * 10 + (name[i] - L'0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

namespace PortNames {

std::optional<QString> devicePath(quint16 number)
{
    if (std::optional<QString> path = detail::overridePath(number))
        return path;
    if (number == 0)
        return std::nullopt;
    return DevicePrefix + QString::number(number);
}

std::optional<quint16> portNumber(const QString &path)
{
    if (std::optional<quint16> number = detail::overrideNumber(path))
        return number;
    if (!path.startsWith(DevicePrefix))
        return std::nullopt;
    return comNumber(path.mid(4).toStdWString());
}

QString displayName(quint16 number)
{
    if (number == 0)
        return QStringLiteral("none");
    return QStringLiteral("COM") + QString::number(number);
}

QList<SystemPort> systemPorts()
{
    QList<SystemPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameSize = 256;
        wchar_t data[256];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        const LONG rc
            = RegEnumValueW(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE *>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const std::wstring device(data, wcsnlen(data, dataSize / sizeof(wchar_t)));
        if (const std::optional<quint16> number = comNumber(device))
            ports.append({ *number, DevicePrefix + QString::number(*number), QString::fromWCharArray(name) });
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), [](const SystemPort &a, const SystemPort &b) { return a.number < b.number; });
    return ports;
}

QString permissionHint(const QString &)
{
    return QStringLiteral("the port may be held by another program or need administrator rights");
}

bool deviceAccessDenied(const QString &)
{
    return false; // Windows answers "access denied" for a port that another program holds
}

} // namespace PortNames
