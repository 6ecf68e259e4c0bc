#pragma once

#include "networkaddress.h"
#include "portreader.h"
#include "telnetcomport.h"

#include <QAbstractSocket>
#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

// The reader of a port on a serial server (NetworkAddress), beside PortReader's device code and
// on its thread: the socket is read there, each read stamped as it returns, and the bytes,
// modem-line changes, line errors and the loss of the server go into the same PortQueue as a
// local device's. While the store is full the socket is not read: its bounded buffer fills and
// TCP holds the server back, so nothing is lost on the way.
//
// Opening connects and, for RFC 2217, negotiates and sets the line, waiting (on this thread) at
// most ConnectTimeout and ConfirmTimeout; a setting the server does not confirm is refused.
class NetworkReader : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds ConnectTimeout { 5000 };
    static constexpr std::chrono::milliseconds ConfirmTimeout { 3000 };
    static constexpr qint64 SocketBufferSize = qint64(64) * 1024;

    NetworkReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify, ComPort::ReadClock clock);
    ~NetworkReader() override;

    PortReader::OpenResult open(const PortReader::Settings &settings);
    void close();
    void resume();

private:
    struct Expected
    {
        TelnetComPort::Event::Kind kind;
        quint32 value;
    };
    struct PendingRead
    {
        qint64 count = 0;
        ComPort::ReadTime time;
    };

    PortReader::OpenResult negotiate(const PortReader::Settings &settings);
    PortReader::OpenResult refusal(const Expected &setting, const PortReader::Settings &settings) const;
    QString socketFailure() const;
    void readAvailable();
    // Decodes and posts `raw`, read at `time`; false after a protocol fault (posted as a loss).
    bool take(const QByteArray &raw, ComPort::ReadTime time);
    void handle(const TelnetComPort::Event &event, ComPort::ReadTime time);
    void flushOutgoing();
    void noteNewReads();
    void serverGone();
    void lose(const QString &reason, ComPort::ReadTime time);

    std::shared_ptr<PortQueue> m_queue;
    std::function<void()> m_notify;
    ComPort::ReadClock m_clock;
    std::optional<NetworkAddress> m_address;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<TelnetComPort> m_telnet; // RFC 2217 only
    std::vector<Expected> m_expected; // settings not confirmed yet, while opening
    std::optional<Expected> m_mismatch; // a setting answered with another value
    bool m_comPortAnswered = false;
    bool m_comPortRefused = false;
    quint8 m_levels = 0; // the modem lines' levels, as ComPort::ModemStatus
    std::deque<PendingRead> m_pendingReads;
    qint64 m_pendingBytes = 0;
    bool m_lost = false;
    bool m_opening = false; // negotiating: faults and the lines are told by open()
};
