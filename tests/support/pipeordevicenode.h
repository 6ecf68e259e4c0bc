#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A named pipe or a character device node in a test's own folder, maybe behind a symlink:
// something that writing a file by replacement must refuse and leave as it is. The node has
// the null device's numbers, so a test that fails replaces this node, never /dev/null.
class PipeOrDeviceNode
{
public:
    enum class Kind { Pipe, Device };

    // path: where the program under test is pointed; with linked set, path is a symlink to a
    // node beside it named "node".
    PipeOrDeviceNode(Kind kind, const QString &path, bool linked);
    ~PipeOrDeviceNode();
    PipeOrDeviceNode(const PipeOrDeviceNode &) = delete;
    PipeOrDeviceNode &operator=(const PipeOrDeviceNode &) = delete;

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
