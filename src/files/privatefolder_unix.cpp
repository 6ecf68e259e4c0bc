/*
 * Makes, checks and empties owner-only folders through descriptors opened without following a
 * link. make() and removeTree() test the owner on the opened folder and then work through that
 * same descriptor, and removeEntries() reaches everything below relative to it, so a name swapped
 * meanwhile does not redirect the work.
 */
#include "privatefolder.h"

#include "fixedtexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t OwnerOnly = S_IRWXU;
// Our folders are flat; a deeper tree was not made by us and is not worth a deep recursion.
constexpr int MaxDepth = 16;

// Closes the descriptor on every way out of a scope. Not copyable, since two owners would close
// the same number twice, the second time perhaps after it was given to another file.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// O_NOFOLLOW guards only the last part of the name; links among a path's parents are still
// followed.
int openFolderNoFollow(int parentFd, const char *name)
{
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names are gathered before anything is deleted, so removal does not disturb the reading. The
// copied descriptor shares its read position with folderFd, so a second call on the same
// descriptor would start at the end. An empty list may also mean the folder could not be read.
std::vector<QByteArray> entryNames(int folderFd)
{
    std::vector<QByteArray> names;
    // fdopendir takes the descriptor it is given: hand it a copy.
    DIR *dir = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return names;
    // The stream is this call's own, so readdir's shared state is never shared here.
    while (const dirent *entry = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe)
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Goes on after a failure to remove as much as it can, and returns false if anything stayed.
// removeTree() starts at depth 0, so a subfolder met at depth 16 is left, and with it the folders
// above it.
bool removeEntries(int folderFd, int depth)
{
    bool all = true;
    for (const QByteArray &name : entryNames(folderFd)) {
        struct stat status = {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const FileDescriptor sub(openFolderNoFollow(folderFd, name.constData()));
            if (!sub.isValid() || depth >= MaxDepth || !removeEntries(sub.get(), depth + 1)) {
                all = false;
                continue;
            }
            // unlinkat() stands before `&& all` so that it runs even after an earlier entry
            // failed.
            all = ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) == 0 && all;
        } else {
            // A link goes itself; what it names is not touched.
            all = ::unlinkat(folderFd, name.constData(), 0) == 0 && all;
        }
    }
    return all;
}

bool isOwnStatus(const struct stat &status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace

namespace PrivateFolder {

bool make(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    // A missing folder is created with mode 0700 from the start, so it is never open to others for
    // a moment. EEXIST means someone else made it in between; it then passes through the same
    // checks as a folder found at once.
    if (::lstat(name.constData(), &status) != 0) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent) || (::mkdir(name.constData(), OwnerOnly) != 0 && errno != EEXIST)) {
            *error = qt_error_string(errno);
            return false;
        }
        if (::lstat(name.constData(), &status) != 0) {
            *error = qt_error_string(errno);
            return false;
        }
    }
    if (S_ISLNK(status.st_mode)) {
        *error = FixedText::PrivateFolder::isLink.toString();
        return false;
    }
    // Checked and changed through one descriptor, so the folder cannot be swapped between.
    const FileDescriptor folder(openFolderNoFollow(AT_FDCWD, name.constData()));
    if (!folder.isValid() || ::fstat(folder.get(), &status) != 0) {
        *error = errno == ELOOP ? FixedText::PrivateFolder::isLink.toString() : qt_error_string(errno);
        return false;
    }
    if (!isOwnStatus(status)) {
        *error = FixedText::PrivateFolder::notOwn.toString();
        return false;
    }
    // An existing folder with mode 0755 is narrowed to 0700. The mask includes the set-id and
    // sticky bits, so those are cleared too.
    if ((status.st_mode & 07777) != OwnerOnly && ::fchmod(folder.get(), OwnerOnly) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    return true;
}

bool isOwn(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && isOwnStatus(status);
}

bool removeTree(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const FileDescriptor folder(openFolderNoFollow(AT_FDCWD, name.constData()));
    struct stat status = {};
    if (!folder.isValid() || ::fstat(folder.get(), &status) != 0 || !isOwnStatus(status))
        return false;
    // The folder itself can only be removed by name. rmdir() refuses a link or a folder that is
    // not empty.
    return removeEntries(folder.get(), 0) && ::rmdir(name.constData()) == 0;
}

} // namespace PrivateFolder
