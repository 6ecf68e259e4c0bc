#pragma once

#include <QHostAddress>

// Points a connected UDP socket at another IPv4 peer in place, so it keeps its local port
// (QUdpSocket can only change its peer by closing). Throws SocketError when the system
// refuses, e.g. no route to the new peer.
void connectDatagramPeer(qintptr socketDescriptor, const QHostAddress &address, quint16 port);
