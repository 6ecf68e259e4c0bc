#include "fileidentity.h"

#include <QFileDevice>
#include <QFileInfo>

// Without inode numbers a file is known by its full name with links resolved.
std::optional<FileIdentity> FileIdentity::ofPath(const QString &path)
{
    const QString canonical = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return FileIdentity(canonical.toLower().toUtf8());
}

std::optional<FileIdentity> FileIdentity::ofOpenFile(const QFileDevice &file)
{
    return file.isOpen() ? ofPath(file.fileName()) : std::nullopt;
}
