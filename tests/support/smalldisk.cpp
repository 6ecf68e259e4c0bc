/*
 * Mounts a size-limited tmpfs on a fresh temporary folder through the mount command and undoes
 * both in the destructor.
 */
#include "smalldisk.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

SmallDisk::SmallDisk(int kilobytes)
{
    QTemporaryDir dir;
    // The folder is the mount point and must outlive this local object; the destructor removes it.
    dir.setAutoRemove(false);
    if (!dir.isValid())
        return;
    m_path = dir.path();
    const int rc = QProcess::execute(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
            QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), m_path });
    m_mounted = rc == 0;
}

bool SmallDisk::makeReadOnly()
{
    return m_mounted
        && QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,ro"), m_path })
        == 0;
}

SmallDisk::~SmallDisk()
{
    // Unmounting comes first, as a folder that is still a mount point cannot be removed.
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), { m_path });
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}
