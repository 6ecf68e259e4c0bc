#include "portreconnector.h"

#include "comport.h"
#include "portnames.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {

// The folder that holds path, or its nearest parent that exists.
QString nearestExistingFolder(const QString &path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

} // namespace

PortReconnector::PortReconnector(ComPort &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_watcher(new QFileSystemWatcher(this))
    , m_retryTimer(new QTimer(this))
    , m_notReadyTimer(new QTimer(this))
{
    m_retryTimer->setInterval(RetryInterval);
    m_notReadyTimer->setInterval(NotReadyInterval);
    m_notReadyTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &PortReconnector::tryReopen);
    connect(m_notReadyTimer, &QTimer::timeout, this, &PortReconnector::tryReopen);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &PortReconnector::folderChanged);
    connect(&m_port, &ComPort::deviceLost, this, &PortReconnector::startWaiting);
}

PortReconnector::~PortReconnector() = default;

void PortReconnector::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_port.setLossPolicy(enabled ? ComPort::LossPolicy::Reconnect : ComPort::LossPolicy::Report);
    if (!enabled)
        stop();
}

QStringList PortReconnector::watchedFolders() const
{
    return m_watcher->directories();
}

void PortReconnector::stop()
{
    if (!m_waiting)
        return;
    finish();
    Q_EMIT stopped();
}

void PortReconnector::startWaiting(const QString &reason)
{
    if (!m_enabled)
        return;
    const std::optional<QString> path = m_port.devicePath().isEmpty() ? PortNames::devicePath(m_port.portNumber())
                                                                      : std::optional<QString>(m_port.devicePath());
    if (!path)
        return;
    m_waiting = true;
    m_reason = reason;
    m_path = *path;
    m_notReadyLeft = NotReadyRetries;
    watchPath();
    m_retryTimer->start();
    Q_EMIT waitingStarted(reason);
    // The node may be back already (or never have gone, as a pseudo-terminal's number can be
    // taken again at once): try once the loss's delivery is over. A device lost again right
    // after coming back (one whose reads keep failing) waits for the slow retry instead, so
    // a broken device costs one attempt per interval, not a loop.
    if (!m_sinceReopened.isValid() || m_sinceReopened.elapsed() > RetryInterval.count())
        m_notReadyTimer->start(0);
}

void PortReconnector::watchPath()
{
    QStringList folders { nearestExistingFolder(m_path) };
    // A link is followed at each try; the folder of the node it names now shows that node's return.
    const QFileInfo link(m_path);
    if (link.isSymLink())
        folders.append(nearestExistingFolder(link.symLinkTarget()));
    folders.removeDuplicates();
    const QStringList watched = m_watcher->directories();
    for (const QString &folder : watched)
        if (!folders.contains(folder))
            m_watcher->removePath(folder);
    for (const QString &folder : folders)
        if (!watched.contains(folder))
            m_watcher->addPath(folder);
}

void PortReconnector::folderChanged()
{
    if (!m_waiting)
        return;
    // A folder on the way may have come back, or a link been pointed elsewhere.
    watchPath();
    m_notReadyLeft = NotReadyRetries;
    tryReopen();
}

void PortReconnector::tryReopen()
{
    if (!m_waiting)
        return;
    if (m_port.isOpen()) {
        // Someone opened it meanwhile.
        stop();
        return;
    }
    if (!QFileInfo::exists(m_path))
        return;
    QString failure;
    if (!m_port.tryOpen(failure)) {
        if (m_notReadyLeft > 0) {
            --m_notReadyLeft;
            m_notReadyTimer->start(NotReadyInterval);
        }
        return;
    }
    finish();
    m_sinceReopened.start();
    Q_EMIT reopened();
}

void PortReconnector::finish()
{
    m_waiting = false;
    m_reason.clear();
    m_path.clear();
    m_retryTimer->stop();
    m_notReadyTimer->stop();
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
}
