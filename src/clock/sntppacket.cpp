#include "sntppacket.h"

#include <QtEndian>

namespace SntpPacket {

namespace {

    constexpr qsizetype OriginateOffset = 24;
    constexpr qsizetype ReceiveOffset = 32;
    constexpr qsizetype TransmitOffset = 40;
    constexpr quint8 MaxStratum = 15;

    NtpTimestamp readTimestamp(QByteArrayView datagram, qsizetype offset)
    {
        return NtpTimestamp(qFromBigEndian<quint64>(datagram.data() + offset));
    }

} // namespace

QByteArray encodeRequest(NtpTimestamp transmit)
{
    QByteArray request(Size, '\0');
    request[0] = char((Version << 3) | ModeClient); // LI 0
    qToBigEndian<quint64>(transmit.raw(), request.data() + TransmitOffset);
    return request;
}

std::optional<Reply> checkReply(QByteArrayView datagram, NtpTimestamp sentTransmit)
{
    if (datagram.size() < Size)
        return std::nullopt;

    const auto first = quint8(datagram[0]);
    Reply reply;
    reply.leapIndicator = first >> 6;
    reply.version = (first >> 3) & 0x07;
    reply.mode = first & 0x07;
    reply.stratum = quint8(datagram[1]);
    reply.originate = readTimestamp(datagram, OriginateOffset);
    reply.receive = readTimestamp(datagram, ReceiveOffset);
    reply.transmit = readTimestamp(datagram, TransmitOffset);

    if (reply.originate != sentTransmit)
        return std::nullopt;
    if (reply.mode != ModeServer)
        return std::nullopt;
    if (reply.leapIndicator == LeapAlarm)
        return std::nullopt;
    if (reply.stratum == 0 || reply.stratum > MaxStratum)
        return std::nullopt;
    if (reply.transmit.isZero())
        return std::nullopt;
    return reply;
}

std::chrono::nanoseconds clockOffset(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4)
{
    // Each leg is below 2^31 s, so the sum stays far inside 64-bit nanoseconds.
    return (t1.until(t2) + t4.until(t3)) / 2;
}

} // namespace SntpPacket
