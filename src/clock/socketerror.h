#pragma once

#include <QString>

#include <stdexcept>

class QAbstractSocket;

// A failure of the network layer during an SNTP query. Its text is shown to the user as it
// stands: "Socket Error # <number>\r\n<description>", or "Cannot allocate socket.".
//
// The numbers are Winsock's on every platform, so a report reads the same on Linux and
// Windows; the description is empty where there is nothing to add (a host that cannot be
// found).
class SocketError : public std::runtime_error
{
public:
    static constexpr int HostNotFound = 11001; // WSAHOST_NOT_FOUND
    static constexpr int TryAgain = 11002; // WSATRY_AGAIN: no answer from the name server
    static constexpr int NoAddress = 11004; // WSANO_DATA: the name has no IPv4 address
    static constexpr int ConnectionRefused = 10061; // the server's port is unreachable

    SocketError(int number, const QString &description);

    static SocketError cannotAllocate();
    // From the socket's last error, with the socket's own description.
    static SocketError fromSocket(const QAbstractSocket &socket);

    // 0 for "Cannot allocate socket.".
    int number() const { return m_number; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    SocketError(const QString &text, int number);

    int m_number = 0;
};
