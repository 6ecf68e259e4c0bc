#pragma once

#include "portnames.h"

#include <QList>
#include <QString>

// One entry of the port menu: what it shows, the port number it chooses, and the device path
// for its tooltip.
struct PortMenuEntry
{
    QString caption;
    quint16 number = 0;
    QString path;
    friend bool operator==(const PortMenuEntry &, const PortMenuEntry &) = default;
};

// The system's serial devices as the port menu lists them: by device name, compared without
// regard to case under the user's locale (so ttyUSB10 comes before ttyUSB2), each with its
// description after the name.
QList<PortMenuEntry> portMenuEntries(const QList<PortNames::SystemPort> &devices);
