/*
 * Makes a FIFO or a character device node for a test and later reports whether the program under
 * test wrote into it or replaced it. The constructor creates the node, then the optional symlink,
 * then opens the pipe's reader; m_valid is set only after the steps that apply have succeeded.
 */
#include "pipeordevicenode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const dev_t NullDevice = makedev(1, 3);

} // namespace

PipeOrDeviceNode::PipeOrDeviceNode(Kind kind, const QString &path, bool linked)
    : m_kind(kind)
    , m_path(path)
    , m_node(linked ? QFileInfo(path).dir().filePath(QStringLiteral("node")) : path)
    , m_linked(linked)
{
    const QByteArray node = QFile::encodeName(m_node);
    if (kind == Kind::Device) {
        // Creating a device node is privileged, so EPERM alone sets m_needsRoot; another failure
        // just leaves m_valid false.
        if (::mknod(node.constData(), S_IFCHR | 0666, NullDevice) != 0) {
            m_needsRoot = errno == EPERM;
            return;
        }
    } else if (::mkfifo(node.constData(), 0644) != 0) {
        return;
    }
    if (linked && !QFile::link(m_node, m_path))
        return;
    // Opened without blocking, a reader sees whatever a writer would put into the pipe.
    if (kind == Kind::Pipe && (m_reader = ::open(node.constData(), O_RDONLY | O_NONBLOCK)) < 0)
        return;
    m_valid = true;
}

PipeOrDeviceNode::~PipeOrDeviceNode()
{
    if (m_reader >= 0)
        ::close(m_reader);
}

bool PipeOrDeviceNode::anythingWritten() const
{
    // With no writer attached, an empty pipe reads as 0, end of file; a waiting byte gives 1 and
    // is consumed.
    char byte = 0;
    return m_reader >= 0 && ::read(m_reader, &byte, 1) != 0;
}

QString PipeOrDeviceNode::whatChanged() const
{
    struct stat status = {};
    // lstat looks at the link itself, so a symlink replaced by a regular file is noticed, not
    // followed.
    if (::lstat(QFile::encodeName(m_path).constData(), &status) != 0)
        return QStringLiteral("%1 is gone").arg(m_path);
    if (m_linked && (!S_ISLNK(status.st_mode) || QFile::symLinkTarget(m_path) != m_node))
        return QStringLiteral("%1 is no longer the symlink to %2").arg(m_path, m_node);
    if (::lstat(QFile::encodeName(m_node).constData(), &status) != 0)
        return QStringLiteral("%1 is gone").arg(m_node);
    const bool same
        = m_kind == Kind::Device ? S_ISCHR(status.st_mode) && status.st_rdev == NullDevice : S_ISFIFO(status.st_mode);
    return same ? QString() : QStringLiteral("%1 is no longer the node it was").arg(m_node);
}
