#pragma once

#include <QString>

// What a serial device is, as far as the system tells, taken when the port opens: after the
// device went away, only that same device is opened again, never another program's
// pseudo-terminal that got the freed number, nor another adapter plugged in under the freed
// name.
//
// - Link: the user named the device through a symbolic link (a /dev/serial/by-id name, a link
//   of their own). Pointing the link elsewhere is the user's choice: whatever it names later
//   counts as the same device.
// - PseudoTerminal: a bare /dev/pts/N. The number goes to the next terminal opened anywhere
//   on the machine, so once lost it is never the same device again.
// - Usb: a USB serial adapter or modem-class device, known by vendor:product, its serial
//   number, the interface on the adapter and the USB port path (bus and hub ports, "1-2.3").
//   With a serial number it is the same device in any socket; without one only in the same
//   socket, the one thing that tells two adapters of a model apart.
// - Node: anything else (a built-in port): the same device number at the same path.
struct DeviceIdentity
{
    enum class Kind { Node, Link, PseudoTerminal, Usb };

    Kind kind = Kind::Node;
    QString path; // as the port names it
    QString deviceNumber; // "188:0"; empty when the path is no device node
    QString vendorProduct; // "0403:6001"
    QString serialNumber;
    QString interfaceNumber; // "00"; the port of a multi-port adapter
    QString usbPath; // "1-2.3"
    QString stableName; // the /dev/serial/by-id name, if the system gave one

    // Whether `now`, what the same path holds at present, is the device this identity was
    // taken of.
    bool isSameDevice(const DeviceIdentity &now) const;

    friend bool operator==(const DeviceIdentity &, const DeviceIdentity &) = default;
};
