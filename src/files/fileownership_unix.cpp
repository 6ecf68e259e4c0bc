#include "fileownership.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

FileOwnership::FileOwnership(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return;
    m_known = true;
    m_owner = status.st_uid;
    m_group = status.st_gid;
    m_mode = status.st_mode & 07777;
}

void FileOwnership::applyTo(QFileDevice &replacement) const
{
    const int fd = replacement.handle();
    if (!m_known || fd < 0)
        return;
    // Failures are quiet: the new file then has the writer's owner, group or mode, which is
    // what the system allows. Only root may give a file away; anyone may hand it to a group
    // of their own.
    if (::fchown(fd, m_owner, m_group) != 0)
        static_cast<void>(::fchown(fd, uid_t(-1), m_group) == 0);
    // After the owner, since a change of owner clears the set-id bits.
    static_cast<void>(::fchmod(fd, m_mode) == 0);
}
