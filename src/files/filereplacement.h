#pragma once

#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// Why a file could not be replaced.
enum class ReplaceFailure {
    Folder, // the name is a folder's
    NotRegularFile, // a pipe, a device or a socket, seen through any symlinks
    ReadOnly, // the file has no owner write bit
    Create, // the new file could not be made beside the old one
    Write, // the new content could not be written (a full disk)
    Commit, // the new file could not take the old one's place
};

struct ReplaceError
{
    ReplaceFailure failure;
    QString reason; // the system's words; empty for the refusals
};

// Fills the new file; returns false when the device refused the bytes.
using ReplaceWriter = std::function<bool(QIODevice &device)>;

// What replaceFile() refuses before anything is written: a folder, anything but a regular
// file (never opened, so a pipe cannot block) and a read-only file (a rename in a writable
// folder would replace it anyway).
std::optional<ReplaceError> replaceRefusal(const QString &path);

// Replaces the file at path with what `write` puts into the device, atomically: the content
// goes to a temporary file beside the file, which takes the file's place only once all of it
// is written, so a failure at any point leaves the old file as it was. A symlink stays and
// its target is replaced. The new file keeps the old one's owner, group and mode as far as
// the system allows. An exception from `write` passes through, the old file kept.
std::optional<ReplaceError> replaceFile(const QString &path, const ReplaceWriter &write);
