/*
 * Repoints the socket through Winsock's connect and throws SocketError on failure; the error code
 * is already a Winsock number, so it passes through unmapped.
 */
#include "datagrampeer.h"

#include "socketerror.h"

#include <system_error>
#include <winsock2.h>

void connectDatagramPeer(qintptr socketDescriptor, const QHostAddress &address, quint16 port)
{
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address.toIPv4Address());
    if (::connect(SOCKET(socketDescriptor), reinterpret_cast<const sockaddr *>(&peer), int(sizeof peer)) != 0) {
        // Read first, before another call can replace it.
        const int error = WSAGetLastError();
        throw SocketError(error, QString::fromLocal8Bit(std::system_category().message(error)));
    }
}
