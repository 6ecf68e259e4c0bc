#include "networkreader.h"

#include "fixedtexts.h"
#include "portevent.h"
#include "portqueue.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

using Kind = TelnetComPort::Event::Kind;

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

} // namespace

NetworkReader::NetworkReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify, ComPort::ReadClock clock)
    : m_queue(std::move(queue))
    , m_notify(std::move(notify))
    , m_clock(std::move(clock))
{ }

NetworkReader::~NetworkReader()
{
    close();
}

PortReader::OpenResult NetworkReader::open(const PortReader::Settings &settings)
{
    PortReader::OpenResult result;
    auto parsed = NetworkAddress::parse(settings.path);
    if (const QString *fault = std::get_if<QString>(&parsed)) {
        result.failure = PortReader::Failure::System;
        result.systemText = *fault;
        return result;
    }
    m_address = std::get<NetworkAddress>(parsed);
    m_lost = false;
    m_levels = 0;
    m_pendingReads.clear();
    m_pendingBytes = 0;
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(SocketBufferSize);
    m_socket->connectToHost(m_address->host(), m_address->port());
    if (!m_socket->waitForConnected(int(ConnectTimeout.count()))) {
        result.failure = PortReader::Failure::System;
        result.systemText = m_socket->error() == QAbstractSocket::SocketTimeoutError
            ? FixedText::Port::connectTimedOut.toString().arg(m_address->hostAndPort(), seconds(ConnectTimeout))
            : socketFailure();
        m_socket.reset();
        return result;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_address->protocol() == NetworkAddress::Protocol::Rfc2217) {
        m_opening = true;
        result = negotiate(settings);
        m_opening = false;
        if (result.failure != PortReader::Failure::None) {
            m_socket->abort();
            m_socket.reset();
            m_telnet.reset();
            return result;
        }
    }
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &NetworkReader::readAvailable);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &NetworkReader::serverGone);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &NetworkReader::serverGone);
    readAvailable();
    return result;
}

PortReader::OpenResult NetworkReader::negotiate(const PortReader::Settings &settings)
{
    PortReader::OpenResult result;
    m_telnet = std::make_unique<TelnetComPort>();
    m_comPortAnswered = false;
    m_comPortRefused = false;
    m_mismatch.reset();
    m_expected.clear();
    flushOutgoing();
    const QDeadlineTimer deadline(ConfirmTimeout);
    bool settingsSent = false;
    // Data that comes meanwhile is the port's: it goes to the queue as it would later.
    while (true) {
        if (m_comPortRefused) {
            result.failure = PortReader::Failure::System;
            result.systemText = FixedText::Port::serverNoComPort.toString();
            return result;
        }
        if (m_comPortAnswered && !settingsSent) {
            settingsSent = true;
            m_telnet->requestSettings(settings.baud, settings.line);
            flushOutgoing();
            const LineSettings &line = settings.line;
            m_expected = { { Kind::BaudRate, quint32(settings.baud) }, { Kind::DataSize, quint32(line.dataBits) },
                { Kind::Parity, TelnetComPort::parityCode(line.parity) },
                { Kind::StopSize, TelnetComPort::stopSizeCode(line.stopBits) } };
            for (const quint8 value : TelnetComPort::controlValues(line))
                m_expected.push_back({ Kind::Control, value });
        }
        if (m_mismatch)
            return refusal(*m_mismatch, settings);
        if (settingsSent && m_expected.empty())
            break;
        if (m_lost || m_telnet->fault()) {
            result.failure = PortReader::Failure::System;
            result.systemText
                = m_telnet->fault().value_or(FixedText::Port::serverClosed.toString().arg(m_address->hostAndPort()));
            return result;
        }
        if (deadline.hasExpired() || !m_socket->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                m_lost = true;
                continue;
            }
            if (!deadline.hasExpired())
                continue;
            if (!settingsSent) {
                result.failure = PortReader::Failure::System;
                result.systemText = FixedText::Port::serverNoComPort.toString();
                return result;
            }
            return refusal(m_expected.front(), settings);
        }
        noteNewReads();
        const QByteArray raw = m_socket->read(m_socket->bytesAvailable());
        m_pendingReads.clear();
        m_pendingBytes = 0;
        take(raw, m_clock());
    }
    result.levels = m_levels;
    return result;
}

PortReader::OpenResult NetworkReader::refusal(const Expected &setting, const PortReader::Settings &settings) const
{
    PortReader::OpenResult result;
    result.failure = PortReader::Failure::LineRefused;
    result.systemText = m_mismatch ? QString() : FixedText::Port::notConfirmed.toString().arg(seconds(ConfirmTimeout));
    switch (setting.kind) {
    case Kind::BaudRate:
        result.failure = PortReader::Failure::BaudRefused;
        if (result.systemText.isEmpty())
            result.systemText = FixedText::Port::baudRateSetting.toString().arg(setting.value);
        break;
    case Kind::DataSize:
        result.refused = LineSettings::Part::DataBits;
        break;
    case Kind::Parity:
        result.refused = LineSettings::Part::Parity;
        break;
    case Kind::StopSize:
        result.refused = LineSettings::Part::StopBits;
        break;
    case Kind::Control:
        if (setting.value == TelnetComPort::controlValues(settings.line).front()) {
            result.refused = LineSettings::Part::FlowControl;
        } else {
            result.failure = PortReader::Failure::System;
            result.systemText = FixedText::Port::outputLinesSetting.toString() + QStringLiteral(": ")
                + (result.systemText.isEmpty() ? FixedText::Port::noSuchSetting.toString() : result.systemText);
        }
        break;
    default:
        break;
    }
    return result;
}

QString NetworkReader::socketFailure() const
{
    const QString where = m_address->hostAndPort();
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return FixedText::Port::connectionRefused.toString().arg(where);
    case QAbstractSocket::HostNotFoundError:
        return FixedText::Port::hostNotFound.toString().arg(where);
    case QAbstractSocket::RemoteHostClosedError:
        return FixedText::Port::serverClosed.toString().arg(where);
    case QAbstractSocket::SocketTimeoutError:
        return FixedText::Port::connectTimedOut.toString().arg(where, seconds(ConnectTimeout));
    default:
        return FixedText::Port::networkError.toString().arg(where, m_socket->errorString());
    }
}

void NetworkReader::close()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.reset();
    }
    m_telnet.reset();
    m_pendingReads.clear();
    m_pendingBytes = 0;
}

void NetworkReader::resume()
{
    readAvailable();
}

void NetworkReader::noteNewReads()
{
    // QTcpSocket reads the socket in its notification, just before it tells readyRead.
    const qint64 held = m_socket->bytesAvailable();
    if (held > m_pendingBytes)
        m_pendingReads.push_back({ held - m_pendingBytes, m_clock() });
    m_pendingBytes = held;
}

void NetworkReader::readAvailable()
{
    while (m_socket && !m_lost) {
        noteNewReads();
        if (m_pendingReads.empty()) {
            // An empty read restarts QTcpSocket's reading once its bounded buffer was full.
            char byte = 0;
            if (m_socket->read(&byte, 1) == 1) {
                m_pendingReads.push_back({ 1, m_clock() });
                m_pendingBytes = 1;
                take(QByteArray(1, byte), m_pendingReads.front().time);
                m_pendingReads.clear();
                m_pendingBytes = 0;
            }
            return;
        }
        const qsizetype room = m_queue->room();
        if (room <= 0)
            return; // paused: resume() comes when the UI side has consumed
        // One read at a time, so that each keeps its stamp through the decoding.
        PendingRead &read = m_pendingReads.front();
        const qint64 count = std::min<qint64>(read.count, room);
        const QByteArray raw = m_socket->read(count);
        const ComPort::ReadTime time = read.time;
        read.count -= raw.size();
        m_pendingBytes -= raw.size();
        if (read.count <= 0)
            m_pendingReads.pop_front();
        if (raw.isEmpty() || !take(raw, time))
            return;
    }
}

bool NetworkReader::take(const QByteArray &raw, ComPort::ReadTime time)
{
    if (!m_telnet) {
        const ComPort::ReadMark mark { 0, time };
        if (m_queue->appendBytes(raw, { &mark, 1 }))
            m_notify();
        return true;
    }
    QByteArray data;
    std::vector<TelnetComPort::Event> events;
    m_telnet->receive(raw, data, events);
    if (!data.isEmpty()) {
        const ComPort::ReadMark mark { 0, time };
        if (m_queue->appendBytes(std::move(data), { &mark, 1 }))
            m_notify();
    }
    for (const TelnetComPort::Event &event : events)
        handle(event, time);
    flushOutgoing();
    if (m_telnet->fault()) {
        if (m_opening)
            return false; // negotiate() tells it as the reason the opening failed
        const QString fault = *m_telnet->fault(); // a copy: losing the server ends the Telnet state
        lose(fault, time);
        return false;
    }
    return true;
}

void NetworkReader::handle(const TelnetComPort::Event &event, ComPort::ReadTime time)
{
    switch (event.kind) {
    case Kind::ComPortAccepted:
        m_comPortAnswered = true;
        return;
    case Kind::ComPortRefused:
        m_comPortRefused = true;
        return;
    case Kind::LineState: {
        using Loss = ComPort::DataLoss::Kind;
        const auto post = [&](quint32 bit, Loss loss) {
            if ((event.value & bit) != 0 && m_queue->append(PortEvent::lossSeen({ loss, 1 }, time)))
                m_notify();
        };
        post(0x02, Loss::Overrun);
        post(0x04, Loss::Parity);
        post(0x08, Loss::Framing);
        post(0x10, Loss::Break);
        return;
    }
    case Kind::ModemState: {
        const auto levels = quint8(event.value & 0xf0);
        const auto changed = quint8((event.value & 0x0f) | ((levels ^ m_levels) >> 4));
        m_levels = levels;
        if (changed != 0 && !m_opening && m_queue->append(PortEvent::linesSampled(levels | changed, time)))
            m_notify();
        return;
    }
    default:
        break;
    }
    // An answer to a setting: the one waited for of its kind. SET-CONTROL carries several
    // settings (flow control, DTR, RTS), each answered with its own value; another value there
    // confirms none of them.
    const auto it = std::find_if(m_expected.begin(), m_expected.end(),
        [&](const Expected &e) { return e.kind == event.kind && (e.kind != Kind::Control || e.value == event.value); });
    if (it == m_expected.end())
        return; // a later report of the same setting
    if (it->value != event.value) {
        m_mismatch = *it;
        return;
    }
    m_expected.erase(it);
}

void NetworkReader::flushOutgoing()
{
    if (!m_telnet || !m_socket)
        return;
    const QByteArray outgoing = m_telnet->takeOutgoing();
    if (!outgoing.isEmpty())
        m_socket->write(outgoing);
}

void NetworkReader::serverGone()
{
    if (!m_socket || m_lost)
        return;
    const ComPort::ReadTime seen = m_clock();
    const QString reason = m_socket->error() == QAbstractSocket::RemoteHostClosedError
            || m_socket->state() != QAbstractSocket::ConnectedState
        ? FixedText::Port::serverClosed.toString().arg(m_address->hostAndPort())
        : socketFailure();
    // What came before the end is good: it goes to the queue even past a full store, which it
    // overfills at most by the socket's buffer, once.
    noteNewReads();
    while (!m_pendingReads.empty()) {
        const PendingRead read = m_pendingReads.front();
        m_pendingReads.pop_front();
        if (!take(m_socket->read(read.count), read.time))
            return;
    }
    lose(reason, seen);
}

void NetworkReader::lose(const QString &reason, ComPort::ReadTime time)
{
    if (m_lost)
        return;
    m_lost = true;
    if (m_socket) {
        m_socket->disconnect(this);
        // Closed outside the socket's own notification.
        QTcpSocket *socket = m_socket.release();
        socket->abort();
        socket->deleteLater();
    }
    m_telnet.reset();
    if (m_queue->append(PortEvent::deviceLost(reason, time)))
        m_notify();
}
