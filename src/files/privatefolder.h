#pragma once

#include <QString>

// Folders of the user's own for files no one else should read (rows kept on disk). A folder
// is trusted only when it is a real folder of the user's: a symbolic link in its place, or
// another user's folder, is refused and never changed, since following it would let whoever
// planted it choose what the program empties or locks away.
namespace PrivateFolder {

// Makes the folder (and missing parents), owner-only. False, with the reason in *error, when
// it cannot be made, or it is a link or another user's.
bool make(const QString &path, QString *error);

// Whether path is a real folder (not a link) that belongs to the user.
bool isOwn(const QString &path);

// Removes the folder and everything in it without following any link: a link inside goes,
// what it names stays. A folder that is not isOwn() is left alone. False when not all went.
bool removeTree(const QString &path);

} // namespace PrivateFolder
