// Fuzz target: the SNTP reply checks and the offset arithmetic.
//
// Input: byte 0 is a flag byte, the rest is the datagram. Flag bit 0 copies the sent
// Transmit Timestamp into the datagram's Originate field (bytes 24..31, when the datagram is
// long enough), so the checks after the Originate one are reached at all; bits 1..7 pick the
// arrival time T4 as a distance from the sent time.
//
// Invariants: no crash and no undefined behaviour (ASan, UBSan); the reply is accepted
// exactly when an independent re-reading of the raw bytes says the checks pass (at least 48
// bytes, Originate equal to what we sent, mode 4, leap indicator not 3, version 1..4, stratum
// 1..15, root delay and root dispersion at most 16 s, Receive and Transmit neither zero nor all
// ones, Receive not later than Transmit modulo the era), and an accepted reply carries the
// fields as they are on the wire; the clock offset of an accepted reply matches a 128-bit
// recomputation to within 2 ns and its time points convert without overflow.
#include "ntptimestamp.h"
#include "sntppacket.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// 2024-03-15 10:20:30.123456789 UTC as the time the request left, fixed.
const NtpTimestamp sentTransmit = NtpTimestamp::fromTimePoint(
    std::chrono::system_clock::time_point(std::chrono::seconds(1710498030) + std::chrono::nanoseconds(123456789)));

quint64 bigEndian64(const uint8_t *p)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | p[i];
    return value;
}

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// ((T2 - T1) + (T3 - T4)) / 2 in nanoseconds, each difference taken modulo 2^64 units of
// 2^-32 s as a signed number, all in 128 bits.
__int128 referenceOffsetNanos(quint64 t1, quint64 t2, quint64 t3, quint64 t4)
{
    const __int128 units = __int128(int64_t(t2 - t1)) + __int128(int64_t(t3 - t4));
    return units * 1000000000 / (__int128(1) << 32) / 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    QByteArray datagram(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    constexpr qsizetype originateAt = 24;
    if ((flags & 1) && datagram.size() >= originateAt + 8) {
        for (int i = 0; i < 8; ++i)
            datagram[originateAt + i] = char(quint8(sentTransmit.raw() >> (56 - 8 * i)));
    }

    const auto reply = SntpPacket::checkReply(datagram, sentTransmit);

    const auto *raw = reinterpret_cast<const uint8_t *>(datagram.constData());
    bool expected = datagram.size() >= 48;
    if (expected) {
        const quint8 leap = raw[0] >> 6;
        const quint8 mode = raw[0] & 7;
        const quint8 version = (raw[0] >> 3) & 7;
        const quint8 stratum = raw[1];
        const quint64 rootDelay = bigEndian64(raw + 4) >> 32;
        const quint64 rootDispersion = bigEndian64(raw + 8) >> 32;
        constexpr quint64 sixteenSeconds = quint64(16) << 16;
        const quint64 receive = bigEndian64(raw + 32);
        const quint64 transmit = bigEndian64(raw + 40);
        constexpr quint64 allOnes = ~quint64(0);
        expected = bigEndian64(raw + 24) == sentTransmit.raw() && mode == 4 && leap != 3 && version >= 1 && version <= 4
            && stratum >= 1 && stratum <= 15 && rootDelay <= sixteenSeconds && rootDispersion <= sixteenSeconds
            && receive != 0 && receive != allOnes && transmit != 0 && transmit != allOnes
            && int64_t(transmit - receive) >= 0;
    }
    check(reply.has_value() == expected, "accepted exactly when the checks pass");
    if (!reply)
        return 0;

    check(reply->leapIndicator == raw[0] >> 6, "leap indicator");
    check(reply->version == ((raw[0] >> 3) & 7), "version");
    check(reply->mode == (raw[0] & 7), "mode");
    check(reply->stratum == raw[1], "stratum");
    check(reply->originate.raw() == bigEndian64(raw + 24), "originate");
    check(reply->receive.raw() == bigEndian64(raw + 32), "receive");
    check(reply->transmit.raw() == bigEndian64(raw + 40), "transmit");

    // T4: from the flags, between just after T1 and about 2^31 s later, or before T1.
    const quint64 t4Step = quint64(flags >> 1) * 0x0123456789ABCDEFULL;
    const NtpTimestamp t4(sentTransmit.raw() + t4Step);
    const auto offset = SntpPacket::clockOffset(sentTransmit, reply->receive, reply->transmit, t4);
    const __int128 reference
        = referenceOffsetNanos(sentTransmit.raw(), reply->receive.raw(), reply->transmit.raw(), t4.raw());
    const __int128 difference = __int128(offset.count()) - reference;
    check(difference >= -2 && difference <= 2, "clock offset matches the 128-bit recomputation");

    // What the client does next: the new time is the arrival plus the offset.
    const auto reference0 = std::chrono::system_clock::time_point(std::chrono::seconds(1710498030));
    const auto arrival = t4.toTimePoint(reference0);
    const auto newTime = std::chrono::round<std::chrono::system_clock::duration>(arrival + offset);
    check(newTime - arrival == std::chrono::round<std::chrono::system_clock::duration>(offset), "new time");
    (void)reply->transmit.toTimePoint(reference0);
    return 0;
}
