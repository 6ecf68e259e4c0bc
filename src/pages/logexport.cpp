/*
 * Writes bytes to a file through one shared path: each public writer hands exportTo() a body that
 * fills a device, and replaceFile() runs it. Failures reach the caller as ExportError, thrown
 * either by writeAll() while the body runs or from the error replaceFile() returns. Whole logs go
 * through the piecewise writer, which keeps one piece in memory at a time.
 */
#include "logexport.h"

#include "fixedtexts.h"

#include "filereplacement.h"
#include "loglines.h"

#include <QFileInfo>
#include <QIODevice>

#include <algorithm>

namespace LogExport {

namespace {

    // Replaces the file at path with what body writes into the device (see writeFile).
    template <typename Body> void exportTo(const QString &path, Body &&body)
    {
        const QString fullPath = QFileInfo(path).absoluteFilePath();
        const auto error = replaceFile(fullPath, [&body](QIODevice &device) {
            body(device);
            return true; // body throws when the device refuses bytes
        });
        if (!error)
            return;
        switch (error->failure) {
        case ReplaceFailure::NotRegularFile:
            throw ExportError(FixedText::Export::notRegularFile.toString().arg(fullPath));
        case ReplaceFailure::Folder:
        case ReplaceFailure::ReadOnly:
        case ReplaceFailure::Create:
            throw ExportError(FixedText::Export::cannotCreate.toString().arg(fullPath));
        case ReplaceFailure::Write:
        case ReplaceFailure::Commit:
            break;
        }
        throw ExportError(FixedText::Export::writeError.toString());
    }

} // namespace

void writeAll(QIODevice &device, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        // A short write is continued from where it stopped. Zero counts as a failure like -1, as
        // the loop would otherwise never end.
        if (n <= 0)
            throw ExportError(FixedText::Export::writeError.toString());
        done += n;
    }
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    exportTo(path, [bytes](QIODevice &device) { writeAll(device, bytes); });
}

void writePieces(const QString &path, const Producer &produce)
{
    exportTo(path, [&produce](QIODevice &device) {
        QByteArray piece;
        for (;;) {
            // Empties the piece but keeps its allocation for the next round. Bytes appended by a
            // call that returns false are not written.
            piece.resize(0);
            if (!produce(piece))
                break;
            writeAll(device, piece);
        }
    });
}

void writeLines(const QString &path, const LogLines &lines)
{
    constexpr qsizetype LinesPerPiece = 8192;
    const qsizetype count = lines.lineCount();
    qsizetype next = 0;
    writePieces(path, [&](QByteArray &piece) {
        if (next >= count)
            return false;
        // The last row is inclusive. With 10000 lines the pieces are rows 0 to 8191 and 8192 to
        // 9999; then `next` is 10000 and the producer stops.
        const qsizetype last = std::min(next + LinesPerPiece, count) - 1;
        lines.appendLines(piece, next, last, "\r\n");
        next = last + 1;
        return true;
    });
}

} // namespace LogExport
