#pragma once

#include <QLockFile>
#include <QString>
#include <QtGlobal>

#include <memory>

// A folder of this process's own under a root folder (the user's cache), for rows that do not
// fit in memory: created private to the user, removed with this object. A lock file beside
// it, held while the process lives, tells a later start that a folder left behind is stale.
class QFile;

class SpillFolder
{
public:
    // Makes the root (owner-only) and a fresh session folder in it; null with the
    // system's reason in *error when that fails.
    static std::unique_ptr<SpillFolder> create(const QString &root, QString *error);
    ~SpillFolder();
    SpillFolder(const SpillFolder &) = delete;
    SpillFolder &operator=(const SpillFolder &) = delete;

    QString path() const { return m_path; }
    // A new file in the folder, open for reading and writing, private to the user; null with
    // the system's reason in *error when that fails.
    std::unique_ptr<QFile> newFile(QString *error);

    // Removes the session folders under root that no living process holds (left by a crash).
    // Returns how many were removed.
    static int removeLeftovers(const QString &root);

private:
    SpillFolder(QString path, std::unique_ptr<QLockFile> lock);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    quint64 m_fileNumber = 0;
};
