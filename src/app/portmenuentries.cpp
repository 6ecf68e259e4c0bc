/*
 * Builds the port menu's entries from the system's devices and finds the one that stands for the
 * open port. Sorting, captions and holders are worked out afresh on each call and nothing is kept,
 * so an index from entryInUse() holds just for the list it was given.
 */
#include "portmenuentries.h"

#include "fixedtexts.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

QList<PortMenuEntry> portMenuEntries(
    const QList<PortNames::SystemPort> &devices, const QHash<QString, DeviceHolder> &holders)
{
    QList<PortMenuEntry> entries;
    entries.reserve(devices.size());
    const auto nameOf = [](const PortNames::SystemPort &device) {
        return device.number != 0 ? PortNames::displayName(device.number) : PortNames::displayNameOfPath(device.path);
    };
    QList<PortNames::SystemPort> sorted = devices;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numbered devices first, then the names opened by path (the by-id links).
    std::stable_sort(sorted.begin(), sorted.end(), [&](const PortNames::SystemPort &a, const PortNames::SystemPort &b) {
        // This test has to come before the names: it keeps the two groups apart whatever their
        // names are.
        if ((a.number == 0) != (b.number == 0))
            return a.number != 0;
        return collator.compare(nameOf(a), nameOf(b)) < 0;
    });
    for (const PortNames::SystemPort &device : std::as_const(sorted)) {
        const QString name = nameOf(device);
        // The path fills both the opening path and the tooltip's first line.
        PortMenuEntry entry { device.description.isEmpty() ? name : name + QStringLiteral("  ") + device.description,
            device.number, device.path, device.path };
        if (const auto holder = holders.constFind(device.path); holder != holders.cend()) {
            // This replaces the whole caption, so a held device loses its description in the menu.
            entry.caption = FixedText::Window::portInUse.toString().arg(name, holder->name);
            entry.toolTip += QLatin1Char('\n')
                + FixedText::Port::heldBy.toString().arg(holder->name, QString::number(holder->pid));
        }
        entries.append(entry);
    }
    return entries;
}

qsizetype entryInUse(const QList<PortMenuEntry> &entries, quint16 number, const QString &path)
{
    // A non-empty path wins, and the number is then ignored.
    const bool byPath = !path.isEmpty();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (byPath ? entries[i].path == path : entries[i].number == number)
            return i;
    }
    const QString device
        = QFileInfo(byPath ? path : PortNames::devicePath(number).value_or(QString())).canonicalFilePath();
    // A device file that does not exist has an empty canonical path. Without this return it would
    // match the first entry whose own file is gone too.
    if (device.isEmpty())
        return -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (QFileInfo(entries[i].path).canonicalFilePath() == device)
            return i;
    }
    return -1;
}
