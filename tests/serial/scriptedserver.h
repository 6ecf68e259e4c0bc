#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1, on a thread of its own, that plays a script against each client in
// turn: the test's thread may block in ComPort::open() meanwhile. Sockets are used blocking,
// so the thread needs no event loop. The script's return closes the connection.
class ScriptedServer
{
public:
    using Script = std::function<void(QTcpSocket &socket, ScriptedServer &server)>;

    explicit ScriptedServer(Script script)
        : m_script(std::move(script))
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        // The promise goes with the thread: set_value() may still run after get() returned.
        m_thread = std::thread([this, listening = std::move(listening)]() mutable { serve(listening); });
        m_port = port.get();
    }
    ~ScriptedServer()
    {
        m_stop = true;
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(ScriptedServer)

    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }
    bool stopping() const { return m_stop; }
    // The test lets the script go on; a script may wait for the n-th release.
    void release() { ++m_released; }
    int released() const { return m_released; }
    void waitForRelease(int count) const
    {
        while (m_released < count && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Script helpers. Reads until `done` holds, the client leaves or the server stops.
    static bool readUntil(QTcpSocket &socket, ScriptedServer &server, QByteArray &received,
        const std::function<bool(const QByteArray &)> &done)
    {
        const QDeadlineTimer deadline(std::chrono::seconds(10));
        while (!done(received)) {
            if (server.stopping() || deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
                return false;
            if (socket.waitForReadyRead(20))
                received += socket.readAll();
        }
        return true;
    }
    // Keeps the connection until the test's `count`-th release, answering nothing.
    static void holdUntilReleased(QTcpSocket &socket, ScriptedServer &server, int count = 1)
    {
        while (server.released() < count && !server.stopping() && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(20);
            socket.readAll();
        }
    }
    static void send(QTcpSocket &socket, const QByteArray &bytes)
    {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) { }
    }

private:
    void serve(std::promise<quint16> &listening)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        listening.set_value(server.serverPort());
        while (!m_stop) {
            if (!server.waitForNewConnection(20))
                continue;
            QTcpSocket *socket = server.nextPendingConnection();
            ++m_connections;
            m_script(*socket, *this);
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(500);
            delete socket;
        }
    }

    Script m_script;
    std::thread m_thread;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_released = 0;
    std::atomic<int> m_connections = 0;
};
