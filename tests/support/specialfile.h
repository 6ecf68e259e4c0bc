#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A named pipe or a character device at a path, made for a test in its own folder, maybe
// behind a symlink: what a program that replaces files must never replace. The device is a
// twin of the null device, so a fault replaces this node, never the system's.
class SpecialFile
{
public:
    enum class Kind { Pipe, Device };

    // path: where the program under test is pointed; with linked set, path is a symlink to a
    // node beside it named "node".
    SpecialFile(Kind kind, const QString &path, bool linked);
    ~SpecialFile();
    SpecialFile(const SpecialFile &) = delete;
    SpecialFile &operator=(const SpecialFile &) = delete;

    // False when the node could not be made; needsRoot() tells whether that is why.
    bool isValid() const { return m_valid; }
    bool needsRoot() const { return m_needsRoot; }
    // Whether anything was written into the pipe (always false for the device).
    bool anythingWritten() const;
    // Empty when the path and the node are still what they were made as; else what changed.
    QString whatChanged() const;

private:
    Kind m_kind;
    QString m_path;
    QString m_node;
    bool m_linked = false;
    bool m_valid = false;
    bool m_needsRoot = false;
    int m_reader = -1;
};
