#pragma once

#include "networkaddress.h"
#include "portevent.h"
#include "portreader.h"
#include "telnetcomport.h"

#include <QAbstractSocket>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QTimer;

// The reader of a port on a serial server (NetworkAddress), beside PortReader's device code and
// on its thread: the socket is read there, each read stamped as it returns, and the bytes,
// modem-line changes, line errors and the loss of the server go into the same PortQueue as a
// local device's. While the store is full the socket is not read: its bounded buffer fills and
// TCP holds the server back, so nothing is lost on the way.
//
// Opening connects and, for RFC 2217, negotiates and sets the line, at most ConnectTimeout and
// ConfirmTimeout long; a setting the server does not confirm is refused. Nothing waits for it:
// the socket's signals drive it on this thread's event loop, so a server that never answers holds
// up neither the UI thread nor a close, and the outcome goes to the callback given to open().
// What the server sends while the opening goes on is held back and queued behind its outcome.
class NetworkReader : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds ConnectTimeout { 5000 };
    static constexpr std::chrono::milliseconds ConfirmTimeout { 3000 };
    static constexpr qint64 SocketBufferSize = qint64(64) * 1024;

    NetworkReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify, ComPort::ReadClock clock);
    ~NetworkReader() override;

    using OpenDone = std::function<void(const PortReader::OpenResult &result)>;

    // Starts the opening; `done` is called once, on this thread, when it succeeded or failed
    // (not after close()). On success the port's bytes follow in the queue.
    void open(const PortReader::Settings &settings, OpenDone done);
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

    void connected();
    void openingSocketError();
    void openingTimedOut();
    void startNegotiation();
    void readDuringNegotiation();
    // Where the negotiation stands after the last answer: finishes the opening when it is decided.
    void checkNegotiation();
    void finishOpening(const PortReader::OpenResult &result);
    void fail(const QString &systemText);
    // To the queue, or held back while the opening goes on.
    void post(PortEvent event);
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
    // Lets go of the socket and the protocol state, from anywhere, its notifications too.
    void dropConnection();

    std::shared_ptr<PortQueue> m_queue;
    std::function<void()> m_notify;
    ComPort::ReadClock m_clock;
    std::optional<NetworkAddress> m_address;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<TelnetComPort> m_telnet; // RFC 2217 only
    std::unique_ptr<QTimer> m_openTimer; // the opening's time limit
    PortReader::Settings m_settings; // of the opening
    OpenDone m_openDone; // while opening
    std::vector<PortEvent> m_held; // what came during the negotiation
    bool m_settingsSent = false;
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
