#include "logexport.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

namespace LogExport {

QByteArray fromLfLines(QByteArrayView lfText)
{
    QByteArray out;
    if (lfText.isEmpty())
        return out;
    const qsizetype lineCount = lfText.count('\n') + (lfText.endsWith('\n') ? 0 : 1);
    out.reserve(lfText.size() + lineCount + 1);
    qsizetype start = 0;
    while (start < lfText.size()) {
        qsizetype end = lfText.indexOf('\n', start);
        if (end < 0)
            end = lfText.size();
        out.append(lfText.sliced(start, end - start));
        out.append("\r\n", 2);
        start = end + 1;
    }
    return out;
}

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
        writeAll(file, bytes);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw ExportError(QStringLiteral("Stream write error"));
}

} // namespace LogExport
