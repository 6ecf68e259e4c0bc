#include "logexport.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>

namespace LogExport {

namespace {

    // Replaces the file at path with what body writes into the device (see writeFile).
    template <typename Body> void replaceFile(const QString &path, Body &&body)
    {
        const QFileInfo info(path);
        const QString fullPath = info.absoluteFilePath();
        const auto cannotCreate = [&] { return ExportError(QStringLiteral("Cannot create file %1").arg(fullPath)); };

        // A rename would replace a read-only file even where writing it is refused: keep the
        // old behaviour of refusing to touch it.
        if (info.isDir() || (info.exists() && !info.isWritable()))
            throw cannotCreate();
        if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
            throw cannotCreate();

        QSaveFile file(fullPath);
        if (!file.open(QIODevice::WriteOnly))
            throw cannotCreate();
        try {
            body(file);
        } catch (...) {
            file.cancelWriting();
            throw;
        }
        // What is still in QFileDevice's buffer fails at the flush, and Qt's commit() does not
        // see a failure there: a short file would replace the old one.
        if (!file.flush()) {
            file.cancelWriting();
            throw ExportError(QStringLiteral("Stream write error"));
        }
        if (!file.commit())
            throw ExportError(QStringLiteral("Stream write error"));
    }

} // namespace

void writeAll(QIODevice &device, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            throw ExportError(QStringLiteral("Stream write error"));
        done += n;
    }
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    replaceFile(path, [bytes](QIODevice &device) { writeAll(device, bytes); });
}

void writePieces(const QString &path, const Producer &produce)
{
    replaceFile(path, [&produce](QIODevice &device) {
        QByteArray piece;
        for (;;) {
            piece.resize(0);
            if (!produce(piece))
                break;
            writeAll(device, piece);
        }
    });
}

} // namespace LogExport
