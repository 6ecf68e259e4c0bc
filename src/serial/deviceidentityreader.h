#pragma once

#include "deviceidentity.h"

#include <QString>

// Reads what device a path names now (see DeviceIdentity). Nothing is opened: Linux tells it
// through the path itself, the device number and sysfs (/sys/dev/char/<major>:<minor> leads
// to the device's folder, and up from there to the USB device that holds it). Windows: the
// path alone (a Node without a device number).
//
// The roots are where the system's folders are; tests give a tree of their own.
class DeviceIdentityReader
{
public:
    struct Roots
    {
        QString sys = QStringLiteral("/sys");
        QString stableNames = QStringLiteral("/dev/serial/by-id");
    };

    DeviceIdentityReader() = default;
    explicit DeviceIdentityReader(Roots roots);

    // The identity of `path` as the user named it: a symbolic link is a Link, whatever it
    // names; anything else is what identifyDevice() tells.
    DeviceIdentity identify(const QString &path) const;
    // The identity of the device behind `path`, links followed. A path that names nothing (a
    // pseudo-terminal gone already) is still told as what its name says.
    DeviceIdentity identifyDevice(const QString &path) const;

private:
    Roots m_roots;
};
