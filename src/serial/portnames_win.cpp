#include "fixedtexts.h"
#include "portnames.h"

#include "private/comdevice.h"
#include "private/serialcommtable.h"

#include <stdexcept>
#include <string_view>

// Windows: port n is \\.\COM<n>; the system's devices are the registry's serial device
// table. The Windows calls live in the Qt-free comdevice and serialcommtable files; this
// file only turns their answers into Qt types, and holds no Windows call itself so that it
// compiles on every system.

namespace PortNames {

std::optional<QString> devicePath(quint16 number)
{
    if (std::optional<QString> path = detail::overridePath(number))
        return path;
    if (number == 0)
        return std::nullopt;
    return QString::fromStdWString(ComDevice::devicePath(number));
}

std::optional<quint16> portNumber(const QString &path)
{
    if (std::optional<quint16> number = detail::overrideNumber(path))
        return number;
    // Only the exact form devicePath() gives: "\\.\COM07" or "\\.\com7" name no port here.
    constexpr std::wstring_view Prefix = L"\\\\.\\";
    const std::wstring device = path.toStdWString();
    if (!device.starts_with(Prefix))
        return std::nullopt;
    const quint16 number = ComDevice::portNumber(std::wstring_view(device).substr(Prefix.size()));
    if (number == 0 || ComDevice::devicePath(number) != device)
        return std::nullopt;
    return number;
}

QString displayName(quint16 number)
{
    if (number == 0)
        return FixedText::Port::noPortChosen.toString();
    return QString::fromStdWString(ComDevice::displayName(number));
}

std::optional<quint16> typedPortNumber(const QString &typed)
{
    if (const std::optional<quint16> number = portNumber(typed))
        return number;
    const std::wstring name = typed.trimmed().toStdWString();
    const quint16 number = ComDevice::portNumber(name);
    if (number == 0 || ComDevice::displayName(number).size() != name.size())
        return std::nullopt; // "COM7A" names no port here
    return number;
}

QString displayNameOfPath(const QString &path)
{
    if (const std::optional<quint16> number = portNumber(path))
        return displayName(*number);
    return path;
}

bool isUsbSerialDevice(const QString & /*path*/)
{
    return false; // COM names do not tell
}

QList<SystemPort> systemPorts()
{
    const SerialCommTable::Result table = SerialCommTable::read();
    if (!table.error.empty())
        throw std::runtime_error(QString::fromStdWString(table.error).toStdString());
    QList<SystemPort> ports;
    for (const SerialCommTable::Device &device : table.devices) {
        if (device.number == 0)
            continue; // a name without a number cannot be opened as \\.\COM<n>
        ports.append({ device.number, QString::fromStdWString(ComDevice::devicePath(device.number)),
            QString::fromStdWString(device.valueName) });
    }
    return ports;
}

QString permissionHint(const QString & /*path*/)
{
    return QStringLiteral("the port may be held by another program or need administrator rights");
}

bool deviceAccessDenied(const QString & /*path*/)
{
    return false; // Windows answers "access denied" for a port that another program holds
}

} // namespace PortNames
