#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>

class LogLines;
class QIODevice;

// Writing a log out of the program: one Log line text per row, each followed by CR LF,
// no header and no byte-order mark.
class ExportError : public std::runtime_error
{
public:
    explicit ExportError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};

namespace LogExport {

// Writes all bytes to the device; throws ExportError("Stream write error") when the device
// takes fewer bytes than offered.
void writeAll(QIODevice &device, QByteArrayView bytes);

// Replaces the file at path with the bytes, atomically: the new content goes to a
// temporary file beside it and replaces the old file only once it is all written, so a
// full disk never destroys the file the user chose to replace. A file that cannot be
// created (bad folder, a directory in the way, a read-only file) gives "Cannot create file
// <full path>" and leaves an existing file as it was; a pipe or a device in the way is never
// opened nor replaced and gives "Cannot create file <full path>: it is not a regular file".
// A symlink stays and its target is replaced; the new file keeps the old one's owner, group
// and mode as far as the system allows.
void writeFile(const QString &path, QByteArrayView bytes);

// The same, with the bytes made a piece at a time: `produce` appends the next piece to its
// (emptied) argument and returns false once there is nothing more. A large log is written
// without its whole text ever being held at once.
using Producer = std::function<bool(QByteArray &piece)>;
void writePieces(const QString &path, const Producer &produce);

// Writes every line of the log, each followed by CR LF, as writePieces() does, a few thousand
// lines a piece: a large log is never held twice.
void writeLines(const QString &path, const LogLines &lines);

} // namespace LogExport
