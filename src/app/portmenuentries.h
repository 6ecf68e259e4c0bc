#pragma once

#include "deviceholders.h"
#include "portnames.h"

#include <QHash>
#include <QList>
#include <QString>

// One entry of the port menu: what it shows, the port number it chooses, the device path it
// opens by when it has no number, and its tooltip.
struct PortMenuEntry
{
    QString caption;
    quint16 number = 0;
    QString path;
    QString toolTip;
    friend bool operator==(const PortMenuEntry &, const PortMenuEntry &) = default;
};

// The system's serial devices as the port menu lists them: by device name, compared without
// regard to case under the user's locale (so ttyUSB10 comes before ttyUSB2), each with its
// description after the name. A device another process has open (`holders`, by device path)
// shows that process instead: "pts/3 — in use by bash", with its process number in the tooltip.
QList<PortMenuEntry> portMenuEntries(
    const QList<PortNames::SystemPort> &devices, const QHash<QString, DeviceHolder> &holders = {});

// Which of `entries` is the device in use, opened by `number` or, when `path` is not empty, by
// `path`: the entry with that number or path, else the one naming the same device file (a
// by-id link and the device it points to). -1 when the menu does not list it.
qsizetype entryInUse(const QList<PortMenuEntry> &entries, quint16 number, const QString &path);
