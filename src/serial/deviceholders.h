#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// A process that has a device open.
struct DeviceHolder
{
    qint64 pid = 0;
    QString name; // the program's name as the system keeps it ("bash")
    friend bool operator==(const DeviceHolder &, const DeviceHolder &) = default;
};

// Finds the other processes that have devices open, so that a device busy elsewhere is named
// as such instead of being opened under another program's feet.
//
// Linux: one pass over /proc/<pid>/fd, comparing each open file with the devices asked for
// (links followed); our own process is left out, and processes whose files this user may not
// see are passed over. A pass reads at most MaxFilesRead entries, so that it stays a matter of
// milliseconds on any machine: it runs when the port menu is built and at each attempt to
// re-open a lost device, never continuously. Windows: nothing is found.
//
// The root is where /proc is; tests give a tree of their own.
class DeviceHolders
{
public:
    static constexpr int MaxFilesRead = 65536;

    DeviceHolders() = default;
    explicit DeviceHolders(QString procRoot);

    // For each of `paths` that another process has open, that process (the first found); the
    // paths nobody else holds are left out.
    QHash<QString, DeviceHolder> find(const QStringList &paths) const;
    std::optional<DeviceHolder> holderOf(const QString &path) const;

private:
    QString m_procRoot = QStringLiteral("/proc");
};
