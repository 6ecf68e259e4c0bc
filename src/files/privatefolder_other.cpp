/*
 * Judges a folder by its kind alone, without looking at its owner: a directory that is not a link
 * counts as the user's.
 */
#include "privatefolder.h"

#include "fixedtexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

} // namespace

namespace PrivateFolder {

bool make(const QString &path, QString *error)
{
    // Comes before mkpath(), which accepts a link to an existing folder; setPermissions() would
    // then change the folder the link names.
    if (isLink(QFileInfo(path))) {
        *error = FixedText::PrivateFolder::isLink.toString();
        return false;
    }
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = FixedText::PrivateFolder::cannotMake.toString();
        return false;
    }
    return true;
}

bool isOwn(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !isLink(info);
}

bool removeTree(const QString &path)
{
    // Below the top, removeRecursively() removes links without going through them.
    return isOwn(path) && QDir(path).removeRecursively();
}

} // namespace PrivateFolder
