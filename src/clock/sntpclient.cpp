#include "sntpclient.h"

#include "clocksetter.h"
#include "datagrampeer.h"
#include "sntppacket.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QUdpSocket>

#include <array>
#include <memory>
#include <utility>

namespace {

using std::chrono::system_clock;

// Room for extension fields and a MAC; only the first 48 bytes are read.
constexpr qsizetype ReceiveBufferSize = 512;

} // namespace

SntpClient::SntpClient(ClockSetter &setter, QObject *parent)
    : QObject(parent)
    , m_setter(setter)
    , m_now([] { return system_clock::now(); })
{ }

SntpClient::~SntpClient() = default;

void SntpClient::setTimeSource(TimeSource now)
{
    m_now = now ? std::move(now) : TimeSource([] { return system_clock::now(); });
}

bool SntpClient::isActive() const
{
    return m_socket != nullptr;
}

quint16 SntpClient::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

bool SntpClient::syncTime()
{
    const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(m_now().time_since_epoch());
    m_lastOutcome = TimeSyncOutcome {};
    m_lastOutcome.at = QDateTime::fromMSecsSinceEpoch(started.count()).time();
    m_lastOutcome.server = m_host;
    m_lastOutcome.wait = m_timeout;
    try {
        return query();
    } catch (const SocketError &error) {
        m_lastOutcome.result = TimeSyncOutcome::Result::Failed;
        m_lastOutcome.failure = error.message();
        throw;
    }
}

bool SntpClient::query()
{
    const QHostAddress address = resolveHost();
    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        deactivate(); // an earlier failure closed it
    if (!m_socket)
        openSocket();
    connectTo(address);
    const QDeadlineTimer deadline(m_timeout);
    drain(deadline);

    const auto sent = NtpTimestamp::fromTimePoint(m_now());
    const QByteArray request = SntpPacket::encodeRequest(sent);
    if (m_socket->write(request) != request.size())
        throw SocketError::fromSocket(*m_socket);
    return awaitReply(sent, address, deadline);
}

void SntpClient::deactivate()
{
    if (!m_socket)
        return;
    m_socket->abort();
    delete std::exchange(m_socket, nullptr);
    m_peerAddress.clear();
    m_peerPort = 0;
}

QHostAddress SntpClient::resolveHost() const
{
    if (m_host.isEmpty())
        throw SocketError(SocketError::HostNotFound, QString());

    // Literal addresses come back without a lookup.
    const QHostInfo info = QHostInfo::fromName(m_host);
    switch (info.error()) {
    case QHostInfo::NoError:
        break;
    case QHostInfo::HostNotFound:
        throw SocketError(SocketError::HostNotFound, QString());
    default:
        throw SocketError(SocketError::TryAgain, info.errorString());
    }
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    throw SocketError(SocketError::NoAddress, QString());
}

void SntpClient::openSocket()
{
    auto socket = std::make_unique<QUdpSocket>(this);
    if (!socket->bind(QHostAddress::AnyIPv4, 0)) {
        const auto error = socket->error();
        if (error == QAbstractSocket::SocketResourceError || error == QAbstractSocket::UnsupportedSocketOperationError)
            throw SocketError::cannotAllocate();
        throw SocketError::fromSocket(*socket);
    }
    m_socket = socket.release();
}

// Connected, so that the kernel passes only the server's datagrams and reports the
// server's "port unreachable" as an error on the next read.
void SntpClient::connectTo(const QHostAddress &address)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        if (address == m_peerAddress && m_port == m_peerPort)
            return;
        // A failed connect may leave the socket without a peer: connect again next time.
        m_peerAddress.clear();
        m_peerPort = 0;
        connectDatagramPeer(m_socket->socketDescriptor(), address, m_port);
    } else {
        // A bound socket keeps its port when Qt connects it.
        m_socket->connectToHost(address, m_port);
        if (m_socket->state() != QAbstractSocket::ConnectedState && !m_socket->waitForConnected(int(m_timeout.count())))
            throw SocketError::fromSocket(*m_socket);
    }
    m_peerAddress = address;
    m_peerPort = m_port;
}

// Datagrams or an error left over from an earlier query are not this query's answer. Stops at
// the deadline, since a flood may never leave the socket empty.
void SntpClient::drain(const QDeadlineTimer &deadline)
{
    std::array<char, ReceiveBufferSize> buffer {};
    while (m_socket->hasPendingDatagrams() && !deadline.hasExpired())
        m_socket->readDatagram(buffer.data(), buffer.size());
}

bool SntpClient::awaitReply(NtpTimestamp sent, const QHostAddress &address, const QDeadlineTimer &deadline)
{
    std::array<char, ReceiveBufferSize> buffer {};
    for (;;) {
        // readDatagram, not hasPendingDatagrams: only a real read reports the server's
        // "port unreachable"; a peek swallows it.
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size = m_socket->readDatagram(buffer.data(), buffer.size(), &sender, &senderPort);
        if (size < 0) {
            if (m_socket->error() != QAbstractSocket::TemporaryError)
                throw SocketError::fromSocket(*m_socket);
            // Nothing to read.
            if (deadline.hasExpired())
                return false;
            if (!m_socket->waitForReadyRead(int(deadline.remainingTime()))) {
                if (m_socket->error() == QAbstractSocket::SocketTimeoutError)
                    return false;
                throw SocketError::fromSocket(*m_socket);
            }
            continue;
        }

        const system_clock::time_point arrival = m_now();
        const auto reply = sender == address && senderPort == m_port
            ? SntpPacket::checkReply(QByteArrayView(buffer.data(), size), sent)
            : std::nullopt;
        if (reply) {
            const auto offset
                = SntpPacket::clockOffset(sent, reply->receive, reply->transmit, NtpTimestamp::fromTimePoint(arrival));
            const bool set = m_setter.setTime(std::chrono::round<system_clock::duration>(arrival + offset));
            m_lastOutcome.offset = std::chrono::duration_cast<std::chrono::nanoseconds>(offset);
            m_lastOutcome.result = set ? TimeSyncOutcome::Result::ClockSet : TimeSyncOutcome::Result::ClockNotSet;
            return set;
        }
        ++m_lastOutcome.refusedReplies;
        // After every datagram, not only when the socket runs empty: bad replies that come
        // faster than they are read would otherwise hold the caller for as long as they come.
        if (deadline.hasExpired())
            return false;
    }
}
