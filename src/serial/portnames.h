#pragma once

#include <QList>
#include <QString>

#include <optional>

// Port numbers and the devices they name. The settings file keeps a port as a number;
// this is the one place that knows how a number becomes a device on this system.
//
// Linux: 1-99 /dev/ttyS0-98, 100-199 /dev/ttyUSB0-99, 200-299 /dev/ttyACM0-99,
// 300-399 /dev/ttyAMA0-99, 1000-65535 /dev/pts/0-64535; every other number names no
// device. Windows: n is \\.\COM<n>.
//
// Display names: Linux shows the device without "/dev/" ("ttyUSB0", "pts/3"), Windows
// "COM3". Port 0 (no port chosen) is shown as "none"; a number that names no device is
// shown as "#" and the number ("#400"), so the user still sees what the settings hold.
//
// A test may point any number at another device (a pseudo-terminal) with
// setDeviceOverride(); overrides are process-wide and win over the table both ways.
namespace PortNames {

// A device the system lists. Devices with a number in the table have it; other names of
// devices (Linux: the stable /dev/serial/by-id links) have number 0 and are opened by path.
struct SystemPort
{
    quint16 number = 0;
    QString path;
    QString description;
};

// The device of a port number, or nothing when the number names none (0 included).
std::optional<QString> devicePath(quint16 number);
// The port number of a device path, or nothing when the table has no number for it.
std::optional<quint16> portNumber(const QString &path);
// The port number of what a user typed to name a port: a device path as portNumber()
// takes it, and on Windows also a COM name ("COM7", "com12").
std::optional<quint16> typedPortNumber(const QString &typed);
QString displayName(quint16 number);
// How a device named by its path is shown: as a number's device is ("pts/3",
// "serial/by-id/usb-FTDI_...", "COM3").
QString displayNameOfPath(const QString &path);
// "serial/by-id/usb-X (/dev/serial/by-id/usb-X)": how error texts name a device path.
QString pathAndDevice(const QString &path);
// Whether the path names a USB serial adapter or a USB modem-class device (ttyUSB, ttyACM;
// on Windows never): what a user picking a port most likely wants.
bool isUsbSerialDevice(const QString &path);
// "pts/3 (/dev/pts/3)", or the display name alone when the number names no device:
// how error texts name a port.
QString portAndDevice(quint16 number);

// The serial devices the system lists, with their descriptions; devices without a number
// in the table are left out. Nothing is opened to find them. Linux: in port-number order,
// the pseudo-terminals in use among them (their other ends are held by terminals, socat or
// simulators), then the /dev/serial/by-id names (number 0), described by the device each
// names.
// Windows: the registry's serial device table, sorted by device name case-insensitively
// under the user's locale (COM10 before COM2); a value there that holds no text throws
// std::runtime_error "Invalid data type for '<value name>'".
QList<SystemPort> systemPorts();

// What the user can do when the system refuses access to path.
QString permissionHint(const QString &path);
// Whether this user lacks the right to open path; tells "in use" from "not allowed" when
// the serial library answers both with one error code.
bool deviceAccessDenied(const QString &path);

void setDeviceOverride(quint16 number, const QString &path);
void clearDeviceOverrides();

namespace detail {
    // The overrides, for the per-system files.
    std::optional<QString> overridePath(quint16 number);
    std::optional<quint16> overrideNumber(const QString &path);
} // namespace detail

} // namespace PortNames
