/*
 * Answers which other process holds a device by comparing link texts. The asked paths are first
 * resolved to their real nodes, then the descriptor links of each numbered process folder are read
 * and matched against that list. A match moves its paths from the list to the result, so the scan
 * ends early once nothing is left to find. Anything that cannot be read shortens the result and is
 * not reported as an error.
 */
#include "deviceholders.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <array>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

struct FolderCloser
{
    void operator()(DIR *folder) const { ::closedir(folder); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

Folder openFolderAt(int parentFd, const QByteArray &name)
{
    // Opened relative to the parent's descriptor; close-on-exec keeps it out of programs started
    // meanwhile.
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR *folder = ::fdopendir(fd);
    // On success the stream owns the descriptor and closedir() closes it too; only on failure must
    // it be closed here.
    if (!folder)
        ::close(fd);
    return Folder(folder);
}

bool isProcessId(QByteArrayView name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QString programName(const QString &procRoot, const QByteArray &pid)
{
    QFile comm(procRoot + QLatin1Char('/') + QString::fromLatin1(pid) + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends the name with a newline, which trimmed() removes. If the process has ended
    // by now the name is empty, but the holder still counts.
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

// A device asked for: its node with links followed, as the fd links name it, and the path asked with.
struct Wanted
{
    QByteArray node;
    QString path;
};

} // namespace

DeviceHolders::DeviceHolders(QString procRoot)
    : m_procRoot(std::move(procRoot))
{ }

QHash<QString, DeviceHolder> DeviceHolders::find(const QStringList &paths) const
{
    QList<Wanted> wanted;
    for (const QString &path : paths) {
        // Empty for a path that does not exist, which is thus never reported as held.
        const QString node = QFileInfo(path).canonicalFilePath();
        if (!node.isEmpty())
            wanted.append({ QFile::encodeName(node), path });
    }
    QHash<QString, DeviceHolder> holders;
    if (wanted.isEmpty())
        return holders;
    const Folder processes(::opendir(QFile::encodeName(m_procRoot).constData()));
    if (!processes)
        return holders;

    const QByteArray ownPid = QByteArray::number(qint64(::getpid()));
    int filesLeft = MaxFilesRead;
    std::array<char, PATH_MAX> target {};
    // readdir is unsafe only on a stream that threads share; these streams are this call's own.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while (const dirent *process = ::readdir(processes.get())) {
        const QByteArray pid(process->d_name);
        if (!isProcessId(pid) || pid == ownPid)
            continue;
        // Another user's process, or one that ended meanwhile, cannot be looked into: passed over.
        const Folder files = openFolderAt(::dirfd(processes.get()), pid + "/fd");
        if (!files)
            continue;
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        while (const dirent *file = ::readdir(files.get())) {
            if (file->d_name[0] == '.')
                continue;
            // One budget for the whole pass, not per process; when it runs out, the holders found
            // so far are returned.
            if (--filesLeft < 0)
                return holders;
            const ssize_t length = ::readlinkat(::dirfd(files.get()), file->d_name, target.data(), target.size());
            // readlinkat() cuts long targets silently and adds no terminating zero: a full buffer
            // may hold a cut path, so it is skipped, and the view below takes its length
            // explicitly.
            if (length <= 0 || size_t(length) >= target.size())
                continue;
            const QByteArrayView opened(target.data(), length);
            const auto found = std::find_if(
                wanted.cbegin(), wanted.cend(), [&](const Wanted &device) { return device.node == opened; });
            if (found == wanted.cend())
                continue;
            const DeviceHolder holder { pid.toLongLong(), programName(m_procRoot, pid) };
            // Every path that names this node (a by-id link and its device) has the same holder.
            for (const Wanted &device : std::as_const(wanted))
                if (device.node == found->node)
                    holders.insert(device.path, holder);
            // Copied because `found` points into the list that removeIf() is about to change.
            const QByteArray node = found->node;
            wanted.removeIf([&](const Wanted &device) { return device.node == node; });
            if (wanted.isEmpty())
                return holders;
        }
    }
    return holders;
}

std::optional<DeviceHolder> DeviceHolders::holderOf(const QString &path) const
{
    // One path asked for gives at most one entry, so the first is the answer.
    const QHash<QString, DeviceHolder> holders = find({ path });
    if (holders.isEmpty())
        return std::nullopt;
    return holders.constBegin().value();
}
