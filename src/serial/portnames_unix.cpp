/*
 * Maps 16-bit port numbers to Unix device paths and back through one table of ranges, and lists
 * the serial devices present. Both directions ask for an override first and turn to the table when
 * there is none. displayName(), typedPortNumber() and systemPorts() build on these two lookups. In
 * the list, number 0 marks an entry that is identified by its path alone; elsewhere it means that
 * no port is chosen.
 */
#include "fixedtexts.h"
#include "portnames.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Range
{
    quint16 first;
    quint16 last;
    QLatin1StringView prefix; // the device of `first` is prefix + "0"
};

// The ranges must not overlap, or a number and its path would no longer lead back to each other.
// Port 100 is "/dev/ttyUSB0" and port 1005 is "/dev/pts/5"; a number in a gap, such as 400, has no
// device here.
constexpr std::array<Range, 5> Table { {
    { 1, 99, QLatin1StringView("/dev/ttyS") },
    { 100, 199, QLatin1StringView("/dev/ttyUSB") },
    { 200, 299, QLatin1StringView("/dev/ttyACM") },
    { 300, 399, QLatin1StringView("/dev/ttyAMA") },
    { 1000, 65535, QLatin1StringView("/dev/pts/") },
} };

const QLatin1StringView DevPrefix("/dev/");
const QLatin1StringView PseudoTerminalFolder("/dev/pts");
const QLatin1StringView StableNameFolder("/dev/serial/by-id");

} // namespace

namespace PortNames {

std::optional<QString> devicePath(quint16 number)
{
    if (std::optional<QString> path = detail::overridePath(number))
        return path;
    for (const Range &range : Table) {
        if (number >= range.first && number <= range.last)
            return range.prefix + QString::number(number - range.first);
    }
    return std::nullopt;
}

std::optional<quint16> portNumber(const QString &path)
{
    if (std::optional<quint16> number = detail::overrideNumber(path))
        return number;
    for (const Range &range : Table) {
        if (!path.startsWith(range.prefix))
            continue;
        const QStringView digits = QStringView(path).mid(range.prefix.size());
        // Plain decimal only: "ttyS01" or "ttyS+1" are other names, not port 2.
        if (digits.isEmpty() || (digits.size() > 1 && digits.front() == u'0')
            || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const uint index = digits.toUInt(&ok);
        // The bound keeps an index inside its own range: "/dev/ttyS98" is port 99, but
        // "/dev/ttyS99" would land on 100, which belongs to "/dev/ttyUSB0". ok is false when the
        // digits exceed a uint.
        if (ok && index <= uint(range.last - range.first))
            return quint16(range.first + index);
    }
    return std::nullopt;
}

QString displayName(quint16 number)
{
    if (number == 0)
        return FixedText::Port::noPortChosen.toString();
    const std::optional<QString> path = devicePath(number);
    if (!path)
        return QLatin1Char('#') + QString::number(number);
    return displayNameOfPath(*path);
}

// Takes a whole path such as "/dev/ttyUSB0". Nothing is trimmed or put in front, so a bare
// "ttyUSB0" is a port only if an override knows it.
std::optional<quint16> typedPortNumber(const QString &typed)
{
    return portNumber(typed);
}

QString displayNameOfPath(const QString &path)
{
    return path.startsWith(DevPrefix) ? path.mid(DevPrefix.size()) : path;
}

bool isUsbSerialDevice(const QString &path)
{
    return path.startsWith(QLatin1StringView("/dev/ttyUSB")) || path.startsWith(QLatin1StringView("/dev/ttyACM"));
}

QList<SystemPort> systemPorts()
{
    QList<SystemPort> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        const std::optional<quint16> number = portNumber(info.systemLocation());
        if (!number)
            continue;
        ports.append({ *number, info.systemLocation(), info.description() });
    }
    // A pseudo-terminal's node exists while its other end is open: those are the ones in use.
    const QStringList terminals = QDir(PseudoTerminalFolder).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : terminals) {
        const QString path = PseudoTerminalFolder + QLatin1Char('/') + name;
        // Entries without a plain number, such as ptmx, drop out here.
        if (const std::optional<quint16> number = portNumber(path))
            ports.append({ *number, path, QStringLiteral("pseudo-terminal") });
    }
    // unique() compares neighbours only, so the sort has to come first. Both must run before the
    // by-id entries are added: those share number 0 and would shrink to one.
    std::sort(ports.begin(), ports.end(), [](const SystemPort &a, const SystemPort &b) { return a.number < b.number; });
    ports.erase(std::unique(ports.begin(), ports.end(),
                    [](const SystemPort &a, const SystemPort &b) { return a.number == b.number; }),
        ports.end());

    // The by-id names stay the same when an adapter is plugged into another socket.
    const QFileInfoList stableNames
        = QDir(StableNameFolder).entryInfoList(QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &name : stableNames) {
        const QString target = name.canonicalFilePath();
        // The canonical path is empty when a link's target is gone, so dangling links are left
        // out.
        if (!target.isEmpty())
            ports.append({ 0, name.absoluteFilePath(), displayNameOfPath(target) });
    }
    return ports;
}

QString permissionHint(const QString &path)
{
    // Name the group that really owns the device; distributions differ (dialout, uucp).
    QString groupName = QStringLiteral("dialout");
    struct stat info
    {
    };
    if (::stat(path.toLocal8Bit().constData(), &info) == 0) {
        struct group entry = {};
        struct group *found = nullptr;
        std::array<char, 4096> buffer {};
        // getgrgid_r() also returns 0 when the group has no entry, hence the test of found. Group
        // 0 is root's, which is no group to advise joining, so "dialout" stays. gr_name points
        // into buffer and is copied while that lives.
        if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_gid != 0)
            groupName = QString::fromLocal8Bit(found->gr_name);
    }
    return FixedText::Port::joinGroupHint.toString().arg(groupName);
}

// errno means something only after access() has failed, so the order of the tests matters. A
// missing node fails with ENOENT and does not count as denied.
bool deviceAccessDenied(const QString &path)
{
    return ::access(path.toLocal8Bit().constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

} // namespace PortNames
