/*
 * Takes one serial port through opening, loss, return and changes of its settings, and tells the
 * steps by signals. The change methods end in reopenWith(), which closes the port, applies the
 * change, announces it and opens again through open(). Signals from the port and the reconnector
 * lead to reportState(), which brings the kept failure text and the connecting flag up to date
 * before it emits stateChanged(). Alongside, m_keptKeys records which optional keys
 * writeSettings() puts into the settings.
 */
#include "portconnection.h"

#include "comport.h"
#include "fixedtexts.h"
#include "linesettingskeys.h"
#include "networkaddress.h"
#include "portnames.h"
#include "portreconnector.h"

#include <utility>

PortConnection::PortConnection(QObject *parent)
    : QObject(parent)
    , m_port(new ComPort(this))
    , m_reconnector(new PortReconnector(*m_port, this))
    , m_chooser([] {
        // Until setChooser() is called, an opening that needs a choice is refused with the
        // cancelled text; an empty std::function would throw when called.
        return PortChoice { std::nullopt, FixedText::PortChooser::cancelled.toString() };
    })
{
    m_port->setObjectName(QStringLiteral("port"));
    m_reconnector->setObjectName(QStringLiteral("reconnector"));
    connect(m_port, &ComPort::errorOccurred, this, [this](const QString &message) {
        Q_EMIT failed(message);
        // An error on a port that stays open is told but not kept, since it is no reason for being
        // closed.
        if (!m_port->isOpen()) {
            m_failure = message;
            reportState();
        }
    });
    // A retry's connection is told by the reconnector's reopened(); the user's own here.
    connect(m_port, &ComPort::connected, this, [this] {
        // The flag is set when the last report showed the user's own opening as still connecting;
        // only then does the text have to change to the open one.
        if (m_showsConnecting)
            reportState();
    });
    connect(m_reconnector, &PortReconnector::waitingStarted, this, &PortConnection::reportState);
    connect(m_reconnector, &PortReconnector::reopened, this, &PortConnection::reportState);
    connect(m_reconnector, &PortReconnector::stopped, this, &PortConnection::reportState);
    connect(m_reconnector, &PortReconnector::pseudoTerminalGone, this, &PortConnection::reportState);
    connect(m_reconnector, &PortReconnector::obstacleChanged, this, &PortConnection::reportState);
}

void PortConnection::setChooser(Chooser chooser)
{
    m_chooser = std::move(chooser);
}

void PortConnection::applySettings(const Settings &settings)
{
    m_port->setPortNumber(settings.comport);
    m_port->setBaudRate(settings.baudrate);
    // Built from the settings as read, where a missing key is still an empty optional; the
    // defaults filled in below would hide that.
    m_keptKeys = KeptSettings(settings);
    m_port->setDevicePath(settings.device.value_or(QString()));
    m_port->setLineSettings(lineSettingsFromKeys(settings.line));
    m_reconnector->setEnabled(settings.reconnect.value_or(true));
    // Skipping empty parts makes an empty key an empty list, not a list with one empty address.
    m_recentNetworkPorts = settings.networkPorts.value_or(QString()).split(u' ', Qt::SkipEmptyParts);
    if (m_recentNetworkPorts.size() > RecentNetworkPortCount)
        m_recentNetworkPorts.resize(RecentNetworkPortCount);
}

void PortConnection::writeSettings(Settings &settings) const
{
    settings.comport = m_port->portNumber();
    settings.baudrate = m_port->baudRate();
    Settings live;
    live.device = m_port->devicePath();
    live.line = lineKeysOf(m_port->lineSettings());
    live.reconnect = m_reconnector->isEnabled();
    live.networkPorts = m_recentNetworkPorts.join(u' ');
    const Settings kept = m_keptKeys.toWrite(live);
    settings.device = kept.device;
    settings.networkPorts = kept.networkPorts;
    settings.line = kept.line;
    settings.reconnect = kept.reconnect;
}

bool PortConnection::open()
{
    const bool opened = askAndOpen();
    // Reported on failure too: a refusal by the chooser causes no signal from the port that would
    // do it.
    reportState();
    return opened;
}

bool PortConnection::askAndOpen()
{
    if (m_port->portNumber() == 0 && m_port->devicePath().isEmpty()) {
        const PortChoice choice = m_chooser();
        if (!choice.number) {
            Q_EMIT failed(choice.refusal);
            return false;
        }
        m_port->setPortNumber(*choice.number);
        Q_EMIT settingsChanged();
    }
    // The port's errorOccurred is passed on as failed(), so nothing is emitted here, which would
    // tell the user twice.
    if (!m_port->open())
        return false;
    m_reconnector->noteOpenedDevice();
    return true;
}

void PortConnection::close()
{
    // The waiting ends first, so that no retry opens the port again once it is closed.
    m_reconnector->stop();
    m_port->close();
}

bool PortConnection::changePortNumber(quint16 number)
{
    // A device path set before would win over the number: choosing a number clears it.
    if (!m_port->devicePath().isEmpty())
        m_keptKeys.userSet(OptionalKey::Device, true);
    return reopenWith([this, number] {
        m_port->setDevicePath({});
        m_port->setPortNumber(number);
    });
}

bool PortConnection::changeDevicePath(const QString &path)
{
    // A malformed network address is told and not set: there is nothing to open.
    if (NetworkAddress::isNetworkAddress(path)) {
        const auto parsed = NetworkAddress::parse(path);
        if (const QString *fault = std::get_if<QString>(&parsed)) {
            Q_EMIT failed(*fault);
            return false;
        }
    }
    // Compared while the port still has its old path: choosing the same path again passes false.
    m_keptKeys.userSet(OptionalKey::Device, m_port->devicePath() != path);
    if (NetworkAddress::isNetworkAddress(path)) {
        // Kept before the opening, which saves the settings: a server that is down now was
        // still chosen, and is likely to be chosen again.
        m_recentNetworkPorts.removeAll(path);
        // The address was taken out above if it was listed, so a repeated choice moves to the
        // front instead of appearing twice: with a, b, c listed, choosing c gives c, a, b. A sixth
        // address pushes out the oldest.
        m_recentNetworkPorts.prepend(path);
        if (m_recentNetworkPorts.size() > RecentNetworkPortCount)
            m_recentNetworkPorts.resize(RecentNetworkPortCount);
        m_keptKeys.userSet(OptionalKey::NetworkPorts, true);
    }
    // Capturing by reference is enough, as reopenWith() calls the change before it returns.
    return reopenWith([this, &path] { m_port->setDevicePath(path); });
}

bool PortConnection::changeBaudRate(qint32 rate)
{
    return reopenWith([this, rate] { m_port->setBaudRate(rate); });
}

bool PortConnection::changeLineSettings(const LineSettings &chosen)
{
    // Has to come before the change, while the port can still give the old settings to compare
    // with.
    noteLineChange(m_keptKeys, m_port->lineSettings(), chosen);
    return reopenWith([this, &chosen] { m_port->setLineSettings(chosen); });
}

bool PortConnection::reopenWith(const std::function<void()> &change)
{
    // The user's choice wins over a lost port's return.
    close();
    change();
    // Emitted before the opening, so the new value is due to be saved even when the port then
    // fails to open.
    Q_EMIT settingsChanged();
    // A failed opening has been told and leaves the new value set.
    const bool opened = open();
    if (opened)
        Q_EMIT reopenedWithNewSettings();
    return opened;
}

PortConnection::State PortConnection::state() const
{
    // A retry that is still connecting is part of the waiting.
    if (m_port->isOpen() && !m_reconnector->isWaiting())
        return State::Open;
    return m_reconnector->isWaiting() ? State::Waiting : State::Closed;
}

QString PortConnection::stateText() const
{
    if (m_port->isOpen() && !m_reconnector->isWaiting()) {
        if (m_port->isConnecting())
            return FixedText::Port::connecting.toString().arg(m_port->devicePath());
        return tr("Open");
    }
    if (m_reconnector->isWaiting()) {
        QString text
            = tr("Lost: %1; waiting for %2 to come back").arg(m_reconnector->lossReason(), m_reconnector->waitedPath());
        // At most one obstacle is added: another device in the place is mentioned only when no
        // holder is known.
        if (const std::optional<DeviceHolder> holder = m_reconnector->holder())
            text += QStringLiteral("; ")
                + FixedText::Port::heldBy.toString().arg(holder->name, QString::number(holder->pid));
        else if (m_reconnector->otherDeviceThere())
            text += QStringLiteral("; ") + FixedText::Port::otherDeviceThere.toString();
        return text;
    }
    // From here on the port is neither open nor waited for.
    if (m_reconnector->isPseudoTerminalGone())
        return FixedText::Port::pseudoTerminalGone.toString().arg(caption());
    if (m_failure.isEmpty())
        return tr("Closed");
    return tr("Closed: %1").arg(m_failure);
}

QString PortConnection::caption() const
{
    return m_port->devicePath().isEmpty() ? PortNames::displayName(m_port->portNumber())
                                          : PortNames::displayNameOfPath(m_port->devicePath());
}

void PortConnection::reportState()
{
    // Done before the signal, so that a listener calling stateText() reads the new state.
    if (m_port->isOpen())
        m_failure.clear();
    m_showsConnecting = m_port->isConnecting() && !m_reconnector->isWaiting();
    Q_EMIT stateChanged();
}
