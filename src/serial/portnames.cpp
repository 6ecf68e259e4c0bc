/*
 * Keeps the process-wide table of device overrides and builds the texts that name a port together
 * with its device. The table is reached only through overrides(), and each function that uses it
 * holds the mutex for the whole access. Lookups work in both directions, by number and by path,
 * and hand out copies.
 */
#include "portnames.h"

#include "networkaddress.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Overrides
{
    QMutex mutex;
    QHash<quint16, QString> paths;
};

Overrides &overrides()
{
    // Created on the first call, and the language makes that safe when several threads arrive
    // together.
    static Overrides instance;
    return instance;
}

} // namespace

namespace PortNames {

void setDeviceOverride(quint16 number, const QString &path)
{
    Overrides &o = overrides();
    const QMutexLocker lock(&o.mutex);
    // A second override for the same number replaces the first.
    o.paths.insert(number, path);
}

void clearDeviceOverrides()
{
    Overrides &o = overrides();
    const QMutexLocker lock(&o.mutex);
    o.paths.clear();
}

QString pathAndDevice(const QString &path)
{
    if (NetworkAddress::isNetworkAddress(path))
        return path; // shown as it is named
    return QStringLiteral("%1 (%2)").arg(displayNameOfPath(path), path);
}

QString portAndDevice(quint16 number)
{
    const std::optional<QString> path = devicePath(number);
    if (!path)
        return displayName(number);
    return QStringLiteral("%1 (%2)").arg(displayName(number), *path);
}

namespace detail {

    std::optional<QString> overridePath(quint16 number)
    {
        Overrides &o = overrides();
        const QMutexLocker lock(&o.mutex);
        const auto it = o.paths.constFind(number);
        if (it == o.paths.constEnd())
            return std::nullopt;
        // The path is copied into the result before the lock is released.
        return *it;
    }

    std::optional<quint16> overrideNumber(const QString &path)
    {
        Overrides &o = overrides();
        const QMutexLocker lock(&o.mutex);
        // The hash is keyed by number, so a path needs a full scan; if two numbers share it, which
        // one is found is unspecified.
        for (auto it = o.paths.cbegin(); it != o.paths.cend(); ++it) {
            if (it.value() == path)
                return it.key();
        }
        return std::nullopt;
    }

} // namespace detail
} // namespace PortNames
