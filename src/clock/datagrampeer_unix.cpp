/*
 * Connects the existing descriptor directly to the new peer and turns a failure into a
 * SocketError. Known errno values are mapped to Winsock numbers, so callers can compare codes the
 * same way on both platforms, while the message stays the system's own.
 */
#include "datagrampeer.h"

#include "socketerror.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>

namespace {

// The Winsock number of the errors a UDP connect can give; the errno itself otherwise.
int winsockNumber(int error)
{
    switch (error) {
    case EACCES:
        return 10013;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETUNREACH:
        return 10051;
    case EHOSTUNREACH:
        return 10065;
    case ECONNREFUSED:
        return SocketError::ConnectionRefused;
    default:
        return error;
    }
}

} // namespace

void connectDatagramPeer(qintptr socketDescriptor, const QHostAddress &address, quint16 port)
{
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // toIPv4Address() gives host byte order; the socket structure wants network order.
    peer.sin_addr.s_addr = htonl(address.toIPv4Address());
    int result = 0;
    // A signal can interrupt the call, which is no refusal, so it is repeated.
    do {
        result = ::connect(int(socketDescriptor), reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Copied at once, because later library calls may overwrite errno.
        const int error = errno;
        throw SocketError(winsockNumber(error), QString::fromLocal8Bit(std::generic_category().message(error)));
    }
}
