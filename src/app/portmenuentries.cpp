#include "portmenuentries.h"

#include <QCollator>

#include <algorithm>

QList<PortMenuEntry> portMenuEntries(const QList<PortNames::SystemPort> &devices)
{
    QList<PortMenuEntry> entries;
    entries.reserve(devices.size());
    for (const PortNames::SystemPort &device : devices) {
        const QString name = PortNames::displayName(device.number);
        entries.append({ device.description.isEmpty() ? name : name + QStringLiteral("  ") + device.description,
            device.number, device.path });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const PortMenuEntry &a, const PortMenuEntry &b) {
        return collator.compare(PortNames::displayName(a.number), PortNames::displayName(b.number)) < 0;
    });
    return entries;
}
