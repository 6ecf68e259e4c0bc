#include "sntppacket.h"

#include <QtEndian>

namespace SntpPacket {

namespace {

    constexpr qsizetype RootDelayOffset = 4;
    constexpr qsizetype RootDispersionOffset = 8;
    constexpr qsizetype OriginateOffset = 24;
    constexpr qsizetype ReceiveOffset = 32;
    constexpr qsizetype TransmitOffset = 40;
    constexpr quint8 MinVersion = 1;
    constexpr quint8 MaxVersion = 4;
    constexpr quint8 MaxStratum = 15;
    // Root delay and dispersion are 16.16 fixed-point seconds; a server further than 16 s from
    // its reference clock is no time source (the protocol's largest dispersion).
    constexpr quint32 MaxRootDistance = quint32(16) << 16;
    constexpr quint64 AllOnes = ~quint64(0);

    NtpTimestamp readTimestamp(QByteArrayView datagram, qsizetype offset)
    {
        return NtpTimestamp(qFromBigEndian<quint64>(datagram.data() + offset));
    }

    // Zero means "not set"; all ones is what a broken or hostile server fills a field with.
    bool isUnset(NtpTimestamp timestamp)
    {
        return timestamp.isZero() || timestamp.raw() == AllOnes;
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
    const auto rootDelay = qFromBigEndian<quint32>(datagram.data() + RootDelayOffset);
    const auto rootDispersion = qFromBigEndian<quint32>(datagram.data() + RootDispersionOffset);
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
    if (reply.version < MinVersion || reply.version > MaxVersion)
        return std::nullopt;
    if (rootDelay > MaxRootDistance || rootDispersion > MaxRootDistance)
        return std::nullopt;
    // A zero Receive Timestamp read as a time would put the clock years off.
    if (isUnset(reply.receive) || isUnset(reply.transmit))
        return std::nullopt;
    // Negative also for half an era apart, where neither is the later one.
    if (reply.receive.unitsUntil(reply.transmit) < 0)
        return std::nullopt;
    return reply;
}

std::chrono::nanoseconds clockOffset(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4)
{
    // Each leg is below 2^31 s, so the sum stays far inside 64-bit nanoseconds.
    return (t1.until(t2) + t4.until(t3)) / 2;
}

} // namespace SntpPacket
