#pragma once

#include "ntptimestamp.h"
#include "socketerror.h"
#include "timesyncoutcome.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class ClockSetter;
class QDeadlineTimer;
class QUdpSocket;

// The SNTP client behind Time Sync: asks one server for the time and sets the computer's clock.
//
// Principles of operation: syncTime() is one blocking exchange on the calling thread
// (the UI thread; nothing else runs until it returns). The UDP socket is opened at the
// first query, bound to an ephemeral port and connected to the server, and stays open on
// that port for later queries, also when the host changes, until deactivate(). A query
// resolves Host, throws away datagrams left from earlier queries, sends one request
// stamped with the current time and waits for a reply that answers it and that a client
// may believe; every other datagram is ignored. The wait lasts at most timeout(), counted from
// when the leftovers are thrown away, however many datagrams arrive: the deadline is checked
// after each one. The offset from the four timestamps is added to the reply's arrival time,
// and the result handed to the setter.
//
// Failures: no valid reply in time, or a setter that refuses, return false and leave the
// clock alone. Failures of the network layer throw SocketError: a host that cannot be
// found (also an empty host, or a name without an IPv4 address), a network or port that
// is unreachable (the server's "port unreachable" answer), "Cannot allocate socket.".
class SntpClient : public QObject
{
    Q_OBJECT

public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    static constexpr quint16 DefaultPort = 123;
    static constexpr std::chrono::milliseconds DefaultTimeout { 2500 };

    explicit SntpClient(ClockSetter &setter, QObject *parent = nullptr);
    ~SntpClient() override;

    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Where "now" comes from (default: the system clock); for tests.
    void setTimeSource(TimeSource now);

    // The query. True when a valid reply came and the clock was set.
    bool syncTime();
    // How the last query went, also when it failed or threw.
    const TimeSyncOutcome &lastOutcome() const { return m_lastOutcome; }
    // Closes the socket; the next query opens a new one.
    void deactivate();

    bool isActive() const;
    quint16 localPort() const; // 0 while no socket is open

private:
    QHostAddress resolveHost() const;
    void openSocket();
    void connectTo(const QHostAddress &address);
    void drain(const QDeadlineTimer &deadline);
    bool query();
    bool awaitReply(NtpTimestamp sent, const QHostAddress &address, const QDeadlineTimer &deadline);

    ClockSetter &m_setter;
    QString m_host;
    quint16 m_port = DefaultPort;
    std::chrono::milliseconds m_timeout = DefaultTimeout;
    TimeSource m_now;
    QUdpSocket *m_socket = nullptr; // child; exists between the first query and deactivate()
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    TimeSyncOutcome m_lastOutcome;
};
