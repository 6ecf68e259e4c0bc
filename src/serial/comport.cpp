// Opening and closing the port, reading what a delivery announced, and the modem lines.
// The delivery itself is in comportdelivery.cpp.
#include "comport.h"
#include "fixedtexts.h"

#include "networkaddress.h"
#include "portnames.h"
#include "private/modemlines.h"
#include "private/portsession.h"
#include "private/receivestore.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace {

QString openFailureText(const PortReader::OpenResult &result, const QString &port, const QString &path, qint32 baud,
    const LineSettings &line)
{
    const PortReader::Failure failure = result.failure;
    const QString &systemText = result.systemText;
    switch (failure) {
    case PortReader::Failure::NotFound:
        return FixedText::Port::doesNotExist.toString().arg(port);
    case PortReader::Failure::InUse:
        return FixedText::Port::inUse.toString().arg(port);
    case PortReader::Failure::PermissionDenied:
        return FixedText::Port::permissionDenied.toString().arg(port, PortNames::permissionHint(path));
    case PortReader::Failure::BaudRefused:
        return FixedText::Port::baudRefused.toString().arg(port, QString::number(baud), systemText);
    case PortReader::Failure::LineRefused:
        if (systemText.isEmpty())
            return FixedText::Port::lineSettingRefusedPlain.toString().arg(port, line.describe(result.refused));
        return FixedText::Port::lineSettingRefused.toString().arg(port, line.describe(result.refused), systemText);
    case PortReader::Failure::None:
    case PortReader::Failure::System:
        break;
    }
    return FixedText::Port::cannotOpen.toString().arg(port, systemText);
}

} // namespace

ComPort::ComPort(QObject *parent)
    : QObject(parent)
    , m_store(std::make_unique<ReceiveStore>())
    , m_modemLines(std::make_unique<ModemLines>())
    , m_deliveryTimer(new QTimer(this))
{
    // Deliveries run on a timer, not as posted events. Qt's GLib event loop holds its
    // timers back while posted events keep coming, so a stream delivered by posted events
    // would hold back every timer of the window (its repaints of new rows, the Binary
    // pause) for as long as the stream lasts.
    m_deliveryTimer->setSingleShot(true);
    m_deliveryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_deliveryTimer, &QTimer::timeout, this, [this] { deliver(); });
}

ComPort::~ComPort()
{
    closeNow();
}

void ComPort::setPortNumber(quint16 number)
{
    m_portNumber = number;
}

void ComPort::setBaudRate(qint32 rate)
{
    m_baudRate = rate;
}

void ComPort::setDevicePath(const QString &path)
{
    m_devicePath = path;
}

void ComPort::setLineSettings(const LineSettings &settings)
{
    m_lineSettings = settings;
}

void ComPort::setReadClock(ReadClock clock)
{
    m_readClock = std::move(clock);
}

void ComPort::setStoreLimit(qsizetype bytes)
{
    m_storeLimit = std::max<qsizetype>(bytes, 1);
}

void ComPort::setLineStateSourceFactory(LineStateSourceFactory factory)
{
    m_lineStateSourceFactory = std::move(factory);
}

bool ComPort::isOpen() const
{
    return m_state == DeliveryState::Idle || m_state == DeliveryState::Delivering;
}

bool ComPort::open()
{
    switch (m_state) {
    case DeliveryState::Closed:
        return openNow();
    case DeliveryState::Idle:
    case DeliveryState::Delivering:
        return true;
    case DeliveryState::ClosePending:
    case DeliveryState::ReopenPending:
        m_state = DeliveryState::ReopenPending;
        return true;
    }
    return false;
}

void ComPort::close()
{
    switch (m_state) {
    case DeliveryState::Closed:
    case DeliveryState::ClosePending:
        return;
    case DeliveryState::Idle:
        closeNow();
        return;
    case DeliveryState::Delivering:
    case DeliveryState::ReopenPending:
        // The slot may still read what it was told of; the close follows its return.
        m_state = DeliveryState::ClosePending;
        return;
    }
}

void ComPort::setLossPolicy(LossPolicy policy)
{
    m_lossPolicy = policy;
}

bool ComPort::tryOpen(QString &failure)
{
    if (m_state != DeliveryState::Closed)
        return isOpen();
    const std::optional<QString> text = openOrFailure(true);
    failure = text.value_or(QString());
    return !text;
}

bool ComPort::openNow()
{
    const std::optional<QString> failure = openOrFailure(false);
    if (failure)
        Q_EMIT errorOccurred(*failure);
    return !failure;
}

std::optional<QString> ComPort::openOrFailure(bool quiet)
{
    const quint16 number = m_portNumber;
    const std::optional<QString> path
        = m_devicePath.isEmpty() ? PortNames::devicePath(number) : std::optional<QString>(m_devicePath);
    if (!path)
        return FixedText::Port::noDeviceForNumber.toString().arg(
            PortNames::portAndDevice(number), QString::number(number));
    const QString name = m_devicePath.isEmpty() ? PortNames::portAndDevice(number) : PortNames::pathAndDevice(*path);

    PortReader::OpenResult result;
    const ReadClock clock = m_readClock ? m_readClock : ReadClock([] { return std::chrono::system_clock::now(); });
    const PortReader::Settings settings { *path, m_baudRate, m_lineSettings, m_lineStateSourceFactory, clock };
    if (NetworkAddress::isNetworkAddress(*path)) {
        // The reader connects; the UI thread goes on (see finishConnecting()).
        m_session = PortSession::connect(settings, m_storeLimit, [this] { postDelivery(); });
        m_state = DeliveryState::Idle;
        m_openName = name;
        m_openPath = *path;
        m_openBaud = m_baudRate;
        m_openLine = m_lineSettings;
        m_connecting = true;
        m_quietOpening = quiet;
        return std::nullopt;
    }
    m_session = PortSession::open(
        settings, m_storeLimit, [this] { postDelivery(); }, result);
    if (!m_session)
        return openFailureText(result, name, *path, m_baudRate, m_lineSettings);

    m_state = DeliveryState::Idle;
    m_openName = name;
    // Lines already on at opening are the baseline: only later changes set flags. They are
    // also the first sample, so that a watch carried over from the last opening compares
    // them with what it recorded, before anything the reader sees.
    m_modemLines->open(result.levels);
    m_session->events().push_front(PortEvent::linesSampled(result.levels, clock()));
    scheduleDelivery();
    return std::nullopt;
}

QString ComPort::connectFailureText(const PortEvent &opened) const
{
    return openFailureText(opened.opening, m_openName, m_openPath, m_openBaud, m_openLine);
}

void ComPort::closeNow()
{
    m_connecting = false;
    m_streaming = false;
    if (m_state == DeliveryState::Closed)
        return;
    m_state = DeliveryState::Closed;
    // Unread bytes are never delivered after a close. The watch stays for the next opening.
    m_session.reset();
    m_store->clear();
    m_modemLines->close();
}

quint8 ComPort::readByte()
{
    const QByteArrayView byte = read(1);
    if (byte.isEmpty())
        throw std::logic_error(QStringLiteral("Serial port %1 has no received byte waiting")
                                   .arg(PortNames::portAndDevice(m_portNumber))
                                   .toStdString());
    return quint8(byte.front());
}

QByteArrayView ComPort::read(qsizetype n)
{
    // A slot reads what it was told of, never the bytes of a later batch.
    const bool inSlot = m_state != DeliveryState::Idle && m_state != DeliveryState::Closed;
    const QByteArrayView bytes = m_store->read(n, inSlot ? ReceiveStore::Reach::Told : ReceiveStore::Reach::All);
    // A slot's reads are reported once it returns.
    if (!inSlot)
        reportHeld();
    return bytes;
}

std::span<const ComPort::ReadMark> ComPort::readTimes() const
{
    return m_store->toldReadTimes();
}

bool ComPort::hasUntoldBytes() const
{
    return m_session && (m_store->untoldCount() > 0 || m_session->hasBytes());
}

void ComPort::reportHeld()
{
    if (m_session)
        m_session->reportHeld(m_store->unreadCount());
}

void ComPort::watchModemLines(quint8 mask)
{
    m_modemLines->watch(mask, m_state != DeliveryState::Closed && !m_connecting);
}

ComPort::ModemLineChanges ComPort::takeModemLineChanges()
{
    return m_modemLines->takeChanges();
}

bool ComPort::carrierDetected() const
{
    return m_modemLines->carrierDetected();
}

quint8 ComPort::modemStatus() const
{
    return m_modemLines->status();
}
