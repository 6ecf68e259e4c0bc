#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFileDevice;

// Which file a name or an open file is, beyond its name: a link, a hard link and the path
// itself are one file; a file put in the path's place, or the path's file removed, is not the
// one still held open.
class FileIdentity
{
public:
    // The file the path names, through links; none when there is no such file.
    static std::optional<FileIdentity> ofPath(const QString &path);
    // The file an open device holds; none when it is not open on a file.
    static std::optional<FileIdentity> ofOpenFile(const QFileDevice &file);

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;

private:
    explicit FileIdentity(QByteArray key)
        : m_key(std::move(key))
    { }

    QByteArray m_key;
};
