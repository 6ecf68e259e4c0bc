#include "portreconnector.h"

#include "comport.h"
#include "deviceidentityreader.h"
#include "networkaddress.h"
#include "portnames.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>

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
    , m_identify([reader = DeviceIdentityReader()](const QString &path) { return reader.identify(path); })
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
    connect(&m_port, &ComPort::deviceLost, this, &PortReconnector::deviceLost);
    connect(&m_port, &ComPort::connected, this, &PortReconnector::connectionMade);
    connect(&m_port, &ComPort::tryOpenFailed, this, &PortReconnector::connectionFailed);
}

PortReconnector::~PortReconnector() = default;

void PortReconnector::noteOpenedDevice()
{
    m_pseudoTerminalGone = false;
    const QString path = portPath();
    if (path.isEmpty() || NetworkAddress::isNetworkAddress(path))
        m_openedDevice.reset();
    else
        m_openedDevice = m_identify(path);
}

void PortReconnector::setIdentitySource(IdentitySource source)
{
    m_identify = std::move(source);
}

QString PortReconnector::portPath() const
{
    if (!m_port.devicePath().isEmpty())
        return m_port.devicePath();
    return PortNames::devicePath(m_port.portNumber()).value_or(QString());
}

void PortReconnector::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_port.setLossPolicy(enabled ? ComPort::LossPolicy::Reconnect : ComPort::LossPolicy::Report);
    if (!enabled)
        stop();
}

std::chrono::milliseconds PortReconnector::retryInterval() const
{
    return m_retryTimer->intervalAsDuration();
}

QStringList PortReconnector::watchedFolders() const
{
    return m_watcher->directories();
}

void PortReconnector::stop()
{
    m_pseudoTerminalGone = false;
    if (!m_waiting)
        return;
    finish();
    Q_EMIT stopped();
}

void PortReconnector::deviceLost(const QString &reason)
{
    if (!m_enabled)
        return;
    const QString path = portPath();
    if (path.isEmpty())
        return;
    if (NetworkAddress::isNetworkAddress(path)) {
        // A server's port is always the same port: it is tried again at each slow retry.
        startWaiting(reason, path);
        return;
    }
    // Opened some other way than noted (or the path changed since): what the name tells now.
    if (!m_openedDevice || m_openedDevice->path != path)
        m_openedDevice = m_identify(path);
    if (m_openedDevice->kind == DeviceIdentity::Kind::PseudoTerminal) {
        m_pseudoTerminalGone = true;
        Q_EMIT pseudoTerminalGone(reason);
        return;
    }
    startWaiting(reason, path);
}

void PortReconnector::startWaiting(const QString &reason, const QString &path)
{
    m_waiting = true;
    m_reason = reason;
    m_path = path;
    m_notReadyLeft = NotReadyRetries;
    watchPath();
    m_retryTimer->start(RetryInterval);
    Q_EMIT waitingStarted(reason);
    // The node may be back already (or never have gone, as a link may name another one by
    // now): try once the loss's delivery is over. A device lost again right after coming back
    // (one whose reads keep failing) waits for the slow retry instead, so a broken device
    // costs one attempt per interval, not a loop.
    if (!m_sinceReopened.isValid() || m_sinceReopened.elapsed() > RetryInterval.count())
        m_notReadyTimer->start(0);
}

void PortReconnector::watchPath()
{
    if (NetworkAddress::isNetworkAddress(m_path))
        return; // nothing on this machine to watch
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
    if (!m_waiting || (m_connecting && m_port.isConnecting()))
        return;
    m_connecting = false; // a try the port dropped untold (closed meanwhile)
    if (m_port.isOpen()) {
        // Someone opened it meanwhile.
        stop();
        return;
    }
    const bool network = NetworkAddress::isNetworkAddress(m_path);
    if (!network && (!QFileInfo::exists(m_path) || !mayReopen()))
        return;
    QString failure;
    if (!m_port.tryOpen(failure)) {
        if (network) {
            connectionFailed();
            return;
        }
        if (m_notReadyLeft > 0) {
            --m_notReadyLeft;
            m_notReadyTimer->start(NotReadyInterval);
        }
        return;
    }
    if (m_port.isConnecting()) {
        // Told by connected() or tryOpenFailed(); no try meanwhile.
        m_connecting = true;
        m_retryTimer->stop();
        return;
    }
    finish();
    m_sinceReopened.start();
    Q_EMIT reopened();
}

void PortReconnector::connectionMade()
{
    if (!m_connecting)
        return;
    finish();
    m_sinceReopened.start();
    Q_EMIT reopened();
}

void PortReconnector::connectionFailed()
{
    m_connecting = false;
    if (!m_waiting)
        return;
    // An absent server is tried less and less often.
    m_retryTimer->start(std::min(m_retryTimer->intervalAsDuration() * 2, MaxNetworkRetryInterval));
}

bool PortReconnector::mayReopen()
{
    if (m_openedDevice && !m_openedDevice->isSameDevice(m_identify(m_path))) {
        setObstacle(std::nullopt, true);
        return false;
    }
    // Checked at each attempt only: a holder that lets go is seen by the slow retry.
    const std::optional<DeviceHolder> holder = m_holders.holderOf(m_path);
    setObstacle(holder, false);
    return !holder;
}

void PortReconnector::setObstacle(std::optional<DeviceHolder> holder, bool otherDevice)
{
    if (holder == m_holder && otherDevice == m_otherDeviceThere)
        return;
    m_holder = std::move(holder);
    m_otherDeviceThere = otherDevice;
    Q_EMIT obstacleChanged();
}

void PortReconnector::finish()
{
    m_waiting = false;
    m_connecting = false;
    m_holder.reset();
    m_otherDeviceThere = false;
    m_reason.clear();
    m_path.clear();
    m_retryTimer->stop();
    m_notReadyTimer->stop();
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
}
