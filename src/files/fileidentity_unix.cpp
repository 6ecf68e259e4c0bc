/*
 * Identifies a file by its device and inode numbers, so both functions give equal keys for one
 * file whatever name led to it.
 */
#include "fileidentity.h"

#include <QFile>
#include <QFileDevice>

#include <sys/stat.h>

namespace {

QByteArray keyOf(const struct stat &status)
{
    // Inode numbers repeat across devices, so both are needed; the colon keeps 1 and 23 apart from
    // 12 and 3.
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

} // namespace

std::optional<FileIdentity> FileIdentity::ofPath(const QString &path)
{
    struct stat status = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity(keyOf(status));
}

std::optional<FileIdentity> FileIdentity::ofOpenFile(const QFileDevice &file)
{
    struct stat status = {};
    const int fd = file.handle();
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return std::nullopt;
    return FileIdentity(keyOf(status));
}
