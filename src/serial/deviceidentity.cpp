/*
 * Sameness is judged by kind: after kind and path match, only the fields that kind relies on are
 * compared.
 */
#include "deviceidentity.h"

bool DeviceIdentity::isSameDevice(const DeviceIdentity &now) const
{
    if (kind != now.kind || path != now.path)
        return false;
    switch (kind) {
    case Kind::Link:
        return true;
    case Kind::PseudoTerminal:
        return false;
    case Kind::Usb:
        if (vendorProduct != now.vendorProduct || interfaceNumber != now.interfaceNumber
            || serialNumber != now.serialNumber)
            return false;
        // Two empty serial numbers count as equal above, so then the socket must match.
        return !serialNumber.isEmpty() || usbPath == now.usbPath;
    case Kind::Node:
        return deviceNumber == now.deviceNumber;
    }
    return false;
}
