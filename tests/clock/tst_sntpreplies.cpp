/*
 * Builds replies of growing length and compares the verdict of SntpPacket::checkReply with one
 * worked out here. makeReply fills a buffer with random bytes and, unless raw noise is asked for,
 * lays header fields over it, cut off where the buffer ends. passesChecks then reads the same
 * bytes by hand, and the data row gives a second expectation that does not depend on it. When a
 * reply is accepted, its parsed fields are compared with the bytes and the clock offset is
 * bounded. Random numbers come from a fixed seed per data row, so a failure repeats on the next
 * run.
 */
#include "ntptimestamp.h"
#include "sntppacket.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <utility>

// Replies of every size from 0 to 1500 bytes, random or with a header that is valid or broken
// in one place, against the reply checks re-read here from the raw bytes.
class TestSntpReplies : public QObject
{
    Q_OBJECT

private slots:
    void everySize_data();
    void everySize();
};

namespace {

// The numeric value also goes into the seed in everySize, so reordering the entries changes the
// bytes a row is tested with.
enum class Header {
    Random, // the content as it comes
    Valid, // every check passes once there are 48 bytes
    WrongOriginate,
    LeapAlarm,
    Stratum0,
    StratumAbove15,
    ModeNotServer,
    ZeroTransmit,
    AllOnesTransmit,
    ZeroReceive,
    AllOnesReceive,
    ReceiveAfterTransmit,
    VersionOutOfRange,
    RootDelayOver16s,
    RootDispersionOver16s,
};

constexpr qsizetype MaxSize = 1500;
// Written into the originate field by makeReply and handed to checkReply as the request's time; a
// valid reply must echo it bit for bit.
const NtpTimestamp sent(0xE9A0B0C0u, 0x12345678u);
constexpr quint64 AllOnes = ~quint64(0);
// 0x00100000 / 65536 = 16. The limit itself still passes; 0x00100001 is the first value over it.
constexpr quint32 SixteenSeconds = 0x0010'0000; // 16.16 fixed point
constexpr quint32 AllOnes32 = ~quint32(0);

// Needs eight bytes from offset on. The cast to quint8 matters: a plain char of 0x80 or more could
// be negative and would set the upper bits of the sum.
quint64 readBig(const QByteArray &bytes, qsizetype offset)
{
    quint64 value = 0;
    for (qsizetype i = 0; i < 8; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

quint32 readBig32(const QByteArray &bytes, qsizetype offset)
{
    // Reads eight bytes and keeps the first four, so it also needs eight bytes from offset on; the
    // 48-byte check in passesChecks covers that.
    return quint32(readBig(bytes, offset) >> 32);
}

// Writes what fits of the field of `width` bytes at offset.
void writeBig(QByteArray &bytes, qsizetype offset, quint64 value, qsizetype width = 8)
{
    // Most significant byte first. With 35 bytes and offset 32, the three highest bytes of the
    // value are written; an offset past the end writes nothing.
    for (qsizetype i = 0; i < width && offset + i < bytes.size(); ++i)
        bytes[offset + i] = char(value >> (8 * (width - 1 - i)));
}

bool isZeroOrAllOnes(quint64 timestamp)
{
    return timestamp == 0 || timestamp == AllOnes;
}

// Receive and Transmit Timestamps for a header, valid unless it is one of the timestamp faults;
// the other checks pass on them.
std::pair<quint64, quint64> makeTimestamps(Header header, QRandomGenerator &random)
{
    switch (header) {
    case Header::ZeroTransmit:
        // The top bit makes receive at least 2^63, so 0 - receive wraps to a small enough
        // difference: receive 0xC000000000000000 gives 0x4000000000000000, which counts as in
        // order.
        return { random.generate64() | (quint64(1) << 63), 0 }; // receive before the wrap, in era 0's second half
    case Header::AllOnesTransmit:
        // Clearing the lowest bit keeps receive from being all ones too, and the top bit keeps it
        // from being zero, so transmit is the one fault.
        return { (random.generate64() | (quint64(1) << 63)) & ~quint64(1), AllOnes };
    case Header::ZeroReceive:
        return { 0, (random.generate64() >> 2) | 1 }; // within 2^62 units after it
    case Header::AllOnesReceive:
        // Subtracting all ones is adding one modulo 2^64: the difference is transmit + 1, at most
        // 2^62, so the order check holds.
        return { AllOnes, random.generate64() >> 2 };
    default:
        break;
    }
    // Draws again when a timestamp happens to be zero or all ones, which would add a second fault
    // to the header.
    for (;;) {
        const quint64 receive = random.generate64();
        // Up to 2^30 s apart, so about one pair in eight straddles an era wrap.
        const quint64 apart = random.generate64() >> 2;
        // The extra 1 keeps the faulty pair from being equal, as equal times pass. With apart 0
        // the difference is 2^64 - 1, read as -1; with the largest apart it is -2^62, still
        // negative.
        const quint64 transmit = header == Header::ReceiveAfterTransmit ? receive - 1 - apart : receive + apart;
        if (!isZeroOrAllOnes(receive) && !isZeroOrAllOnes(transmit))
            return { receive, transmit };
    }
}

quint32 makeRootField(bool over16s, QRandomGenerator &random)
{
    // bounded() excludes its upper limit: the faulty range runs from 0x00100001 to 0xFFFFFFFF, the
    // good one from 0 to 0x00100000 inclusive.
    return over16s ? SixteenSeconds + 1 + random.bounded(AllOnes32 - SixteenSeconds)
                   : random.bounded(SixteenSeconds + 1);
}

QByteArray makeReply(qsizetype size, Header header, QRandomGenerator &random)
{
    // Bytes no field below covers stay random, so a check that wrongly looked at them would show
    // up.
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    // An empty buffer has to leave here, since the first byte is written below without a size
    // check.
    if (header == Header::Random || size == 0)
        return bytes;
    const auto mode = quint8(header == Header::ModeNotServer ? 1 + random.bounded(3) : 4);
    const auto leap = quint8(header == Header::LeapAlarm ? 3 : random.bounded(3));
    constexpr std::array<quint8, 4> badVersions { 0, 5, 6, 7 };
    const auto version
        = quint8(header == Header::VersionOutOfRange ? badVersions.at(random.bounded(4)) : 1 + random.bounded(4));
    // Two bits of leap, three of version, three of mode: leap 0, version 4 and mode 4 give 0x24.
    bytes[0] = char((leap << 6) | (version << 3) | mode);
    if (size > 1) {
        auto stratum = quint8(1 + random.bounded(15));
        if (header == Header::Stratum0)
            stratum = 0;
        else if (header == Header::StratumAbove15)
            stratum = quint8(16 + random.bounded(240));
        bytes[1] = char(stratum);
    }
    writeBig(bytes, 4, makeRootField(header == Header::RootDelayOver16s, random), 4);
    writeBig(bytes, 8, makeRootField(header == Header::RootDispersionOver16s, random), 4);
    // The fault flips a single one of the 64 bits, so a comparison that skipped part of the
    // timestamp would be caught.
    writeBig(
        bytes, 24, header == Header::WrongOriginate ? sent.raw() ^ (quint64(1) << random.bounded(64)) : sent.raw());
    const auto [receive, transmit] = makeTimestamps(header, random);
    writeBig(bytes, 32, receive);
    writeBig(bytes, 40, transmit);
    return bytes;
}

// The checks, from the raw bytes.
bool passesChecks(const QByteArray &bytes)
{
    // Has to come first: the reads below go up to byte 47.
    if (bytes.size() < 48)
        return false;
    const auto first = quint8(bytes[0]);
    const int version = (first >> 3) & 7;
    const auto stratum = quint8(bytes[1]);
    const quint64 receive = readBig(bytes, 32);
    const quint64 transmit = readBig(bytes, 40);
    // Transmit not before Receive, modulo the era: the difference read as a signed number.
    const bool inOrder = transmit - receive < (quint64(1) << 63);
    return readBig(bytes, 24) == sent.raw() && (first & 7) == 4 && (first >> 6) != 3 && version >= 1 && version <= 4
        && stratum >= 1 && stratum <= 15 && readBig32(bytes, 4) <= SixteenSeconds
        && readBig32(bytes, 8) <= SixteenSeconds && !isZeroOrAllOnes(receive) && !isZeroOrAllOnes(transmit) && inOrder;
}

} // namespace

void TestSntpReplies::everySize_data()
{
    QTest::addColumn<Header>("header");
    QTest::addColumn<bool>("acceptedWhenLongEnough");
    // The false is a placeholder here: everySize does not use this column for random content and
    // relies on passesChecks alone.
    QTest::newRow("random content") << Header::Random << false;
    QTest::newRow("valid header") << Header::Valid << true;
    QTest::newRow("originate not ours") << Header::WrongOriginate << false;
    QTest::newRow("leap indicator 3") << Header::LeapAlarm << false;
    QTest::newRow("stratum 0") << Header::Stratum0 << false;
    QTest::newRow("stratum above 15") << Header::StratumAbove15 << false;
    QTest::newRow("mode not server") << Header::ModeNotServer << false;
    QTest::newRow("zero transmit") << Header::ZeroTransmit << false;
    QTest::newRow("all-ones transmit") << Header::AllOnesTransmit << false;
    QTest::newRow("zero receive") << Header::ZeroReceive << false;
    QTest::newRow("all-ones receive") << Header::AllOnesReceive << false;
    QTest::newRow("receive after transmit") << Header::ReceiveAfterTransmit << false;
    QTest::newRow("version 0 or 5 to 7") << Header::VersionOutOfRange << false;
    QTest::newRow("root delay over 16 s") << Header::RootDelayOver16s << false;
    QTest::newRow("root dispersion over 16 s") << Header::RootDispersionOver16s << false;
}

void TestSntpReplies::everySize()
{
    QFETCH(Header, header);
    QFETCH(bool, acceptedWhenLongEnough);
    // One generator runs through the sizes, so the content at one size depends on the draws before
    // it; starting the loop elsewhere gives other bytes.
    QRandomGenerator random(0x5EED0000u + quint32(header));
    for (qsizetype size = 0; size <= MaxSize; ++size) {
        const QByteArray bytes = makeReply(size, header, random);
        const auto reply = SntpPacket::checkReply(bytes, sent);
        const QByteArray where = "size " + QByteArray::number(size);
        // Two separate expectations: first the checks re-read from the bytes, then what the header
        // was built to be. The second would also expose a mistake in passesChecks.
        QVERIFY2(reply.has_value() == passesChecks(bytes), where.constData());
        if (header != Header::Random)
            QVERIFY2(reply.has_value() == (acceptedWhenLongEnough && size >= 48), where.constData());
        if (!reply)
            continue;
        QCOMPARE(reply->leapIndicator, quint8(bytes[0]) >> 6);
        QCOMPARE(reply->version, (quint8(bytes[0]) >> 3) & 7);
        QCOMPARE(reply->mode, quint8(4));
        QCOMPARE(reply->stratum, quint8(bytes[1]));
        QCOMPARE(reply->originate, sent);
        QCOMPARE(reply->receive.raw(), readBig(bytes, 32));
        QCOMPARE(reply->transmit.raw(), readBig(bytes, 40));
        // Any offset the four times give stays a sane number: within half an era.
        const auto offset = SntpPacket::clockOffset(sent, reply->receive, reply->transmit, sent);
        // `sent` serves as both of the client's own times, as if the reply had come back at once.
        // An era is 2^32 s, so half of it is 2^31 s.
        QVERIFY2(std::chrono::abs(offset) <= std::chrono::seconds(qint64(1) << 31), where.constData());
    }
}

QTEST_GUILESS_MAIN(TestSntpReplies)
#include "tst_sntpreplies.moc"
