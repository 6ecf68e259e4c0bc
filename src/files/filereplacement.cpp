#include "filereplacement.h"

#include "fileownership.h"

#include <QFileInfo>
#include <QSaveFile>

std::optional<ReplaceError> replaceRefusal(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return ReplaceError { ReplaceFailure::Folder, {} };
    if (info.exists() && !info.isFile())
        return ReplaceError { ReplaceFailure::NotRegularFile, {} };
    if (info.exists() && !info.permissions().testFlag(QFileDevice::WriteOwner))
        return ReplaceError { ReplaceFailure::ReadOnly, {} };
    return std::nullopt;
}

std::optional<ReplaceError> replaceFile(const QString &path, const ReplaceWriter &write)
{
    if (auto refusal = replaceRefusal(path))
        return refusal;

    const FileOwnership ownership(path);
    // Unless committed, the temporary file goes with this object, also when `write` throws.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ReplaceError { ReplaceFailure::Create, file.errorString() };
    // What is still in QFileDevice's buffer fails at the flush, and Qt's commit() does not
    // see a failure there: a short file would replace the old one.
    if (!write(file) || !file.flush()) {
        ReplaceError error { ReplaceFailure::Write, file.errorString() };
        file.cancelWriting();
        return error;
    }
    ownership.applyTo(file);
    if (!file.commit())
        return ReplaceError { ReplaceFailure::Commit, file.errorString() };
    return std::nullopt;
}
