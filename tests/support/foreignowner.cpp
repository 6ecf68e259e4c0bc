/*
 * Gives a file a fixed owner, group and mode, and later tells whether any of the three changed, as
 * text that is empty when none did.
 */
#include "foreignowner.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ForeignOwner {

bool handOver(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), User, Group) == 0 && ::chmod(name.constData(), Mode) == 0;
}

QString whatDiffers(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("%1 is gone").arg(path);
    // The mask drops the file type bits, so a regular file's 0100644 compares as 0644.
    if (status.st_uid == User && status.st_gid == Group && (status.st_mode & 07777) == Mode)
        return {};
    return QStringLiteral("%1 is %2:%3 mode %4")
        .arg(path)
        .arg(status.st_uid)
        .arg(status.st_gid)
        .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

} // namespace ForeignOwner
