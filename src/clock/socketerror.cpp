/*
 * Turns a Qt socket failure into an exception that carries a Winsock number and a text ready to
 * show. fromSocket() maps the socket's last error to a number, the public constructor puts number
 * and description into the fixed text, and the private one hands the result as UTF-8 to
 * std::runtime_error, where message() reads it back. cannotAllocate() goes straight to the private
 * constructor, so its text is used as it stands.
 */
#include "socketerror.h"
#include "fixedtexts.h"

#include <QAbstractSocket>

namespace {

// Errors without a case of their own become 10022, so the result is never 0, the number
// cannotAllocate() uses.
int winsockNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return SocketError::ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:
        return SocketError::HostNotFound;
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:
        return 10055; // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError:
        return 10060; // WSAETIMEDOUT
    case QAbstractSocket::DatagramTooLargeError:
        return 10040; // WSAEMSGSIZE
    case QAbstractSocket::NetworkError:
        return 10051; // WSAENETUNREACH: Qt's catch-all for unreachable networks and hosts
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // WSAEOPNOTSUPP
    case QAbstractSocket::TemporaryError:
        return 10035; // WSAEWOULDBLOCK
    default:
        return 10022; // WSAEINVAL
    }
}

} // namespace

// The description goes in last, so a "%1" inside it is not taken for a place marker.
SocketError::SocketError(int number, const QString &description)
    : SocketError(FixedText::TimeSync::socketError.toString().arg(number).arg(description), number)
{ }

SocketError::SocketError(const QString &text, int number)
    : std::runtime_error(text.toStdString())
    , m_number(number)
{ }

SocketError SocketError::cannotAllocate()
{
    return { FixedText::TimeSync::cannotAllocateSocket.toString(), 0 };
}

SocketError SocketError::fromSocket(const QAbstractSocket &socket)
{
    const int number = winsockNumber(socket.error());
    return { number, number == HostNotFound ? QString() : socket.errorString() };
}
