#pragma once

#include "ntptimestamp.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <optional>

// The SNTP message (RFC 4330) as a unicast client sends and checks it. Pure: no sockets,
// no clock; the times come in as arguments.
namespace SntpPacket {

inline constexpr qsizetype Size = 48;
inline constexpr quint8 Version = 3;
inline constexpr quint8 ModeClient = 3;
inline constexpr quint8 ModeServer = 4;
inline constexpr quint8 LeapAlarm = 3; // the server's clock is not synchronised

// The fields of a server reply that the client uses.
struct Reply
{
    quint8 leapIndicator = 0;
    quint8 version = 0;
    quint8 mode = 0;
    quint8 stratum = 0;
    NtpTimestamp originate;
    NtpTimestamp receive; // T2: the request reached the server
    NtpTimestamp transmit; // T3: the reply left the server
};

// A 48-byte client request: LI 0, VN 3, mode 3, every other field zero except the
// Transmit Timestamp, which the server echoes as the reply's Originate Timestamp.
QByteArray encodeRequest(NtpTimestamp transmit);

// The reply if it answers the request sent with `sentTransmit` and the server may be
// believed; nullopt for anything a client must discard: fewer than 48 bytes, Originate not
// our Transmit, leap indicator 3, a version other than 1 to 4, stratum 0 (kiss-o'-death) or
// above 15, a root delay or root dispersion above 16 s, a Receive or Transmit Timestamp that is
// zero or all ones, Receive later than Transmit (compared modulo the era, so right across the
// 2036 wrap), or a mode other than 4 (broadcasts are not taken: this is a unicast client).
// How far the reply is from the local clock is not checked: a clock that is far off is the
// one that most needs setting.
std::optional<Reply> checkReply(QByteArrayView datagram, NtpTimestamp sentTransmit);

// The local clock's error, ((T2 - T1) + (T3 - T4)) / 2: T1 the request left us, T2 it
// reached the server, T3 the reply left the server, T4 it reached us. Positive when the
// local clock is behind. Computed modulo the era, so it holds for offsets below 68 years
// even across an era boundary.
std::chrono::nanoseconds clockOffset(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4);

} // namespace SntpPacket
