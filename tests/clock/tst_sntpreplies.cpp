#include "ntptimestamp.h"
#include "sntppacket.h"

#include <QRandomGenerator>
#include <QTest>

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

enum class Header {
    Random, // the content as it comes
    Valid, // every check passes once there are 48 bytes
    WrongOriginate,
    LeapAlarm,
    Stratum0,
    StratumAbove15,
    ModeNotServer,
    ZeroTransmit,
};

constexpr qsizetype MaxSize = 1500;
const NtpTimestamp sent(0xE9A0B0C0u, 0x12345678u);

quint64 readBig(const QByteArray &bytes, qsizetype offset)
{
    quint64 value = 0;
    for (qsizetype i = 0; i < 8; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

// Writes what fits of the 8-byte field at offset.
void writeBig(QByteArray &bytes, qsizetype offset, quint64 value)
{
    for (qsizetype i = 0; i < 8 && offset + i < bytes.size(); ++i)
        bytes[offset + i] = char(value >> (56 - 8 * i));
}

QByteArray makeReply(qsizetype size, Header header, QRandomGenerator &random)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    if (header == Header::Random || size == 0)
        return bytes;
    const auto mode = quint8(header == Header::ModeNotServer ? 1 + random.bounded(3) : 4);
    const auto leap = quint8(header == Header::LeapAlarm ? 3 : random.bounded(3));
    bytes[0] = char((leap << 6) | (quint8(random.bounded(8)) << 3) | mode);
    if (size > 1) {
        auto stratum = quint8(1 + random.bounded(15));
        if (header == Header::Stratum0)
            stratum = 0;
        else if (header == Header::StratumAbove15)
            stratum = quint8(16 + random.bounded(240));
        bytes[1] = char(stratum);
    }
    writeBig(
        bytes, 24, header == Header::WrongOriginate ? sent.raw() ^ (quint64(1) << random.bounded(64)) : sent.raw());
    writeBig(bytes, 40, header == Header::ZeroTransmit ? 0 : random.generate64() | 1);
    return bytes;
}

// The checks, from the raw bytes.
bool passesChecks(const QByteArray &bytes)
{
    if (bytes.size() < 48)
        return false;
    const auto first = quint8(bytes[0]);
    const auto stratum = quint8(bytes[1]);
    return readBig(bytes, 24) == sent.raw() && (first & 7) == 4 && (first >> 6) != 3 && stratum >= 1 && stratum <= 15
        && readBig(bytes, 40) != 0;
}

} // namespace

void TestSntpReplies::everySize_data()
{
    QTest::addColumn<Header>("header");
    QTest::addColumn<bool>("acceptedWhenLongEnough");
    QTest::newRow("random content") << Header::Random << false;
    QTest::newRow("valid header") << Header::Valid << true;
    QTest::newRow("originate not ours") << Header::WrongOriginate << false;
    QTest::newRow("leap indicator 3") << Header::LeapAlarm << false;
    QTest::newRow("stratum 0") << Header::Stratum0 << false;
    QTest::newRow("stratum above 15") << Header::StratumAbove15 << false;
    QTest::newRow("mode not server") << Header::ModeNotServer << false;
    QTest::newRow("zero transmit") << Header::ZeroTransmit << false;
}

void TestSntpReplies::everySize()
{
    QFETCH(Header, header);
    QFETCH(bool, acceptedWhenLongEnough);
    QRandomGenerator random(0x5EED0000u + quint32(header));
    for (qsizetype size = 0; size <= MaxSize; ++size) {
        const QByteArray bytes = makeReply(size, header, random);
        const auto reply = SntpPacket::checkReply(bytes, sent);
        const QByteArray where = "size " + QByteArray::number(size);
        QVERIFY2(reply.has_value() == passesChecks(bytes), where.constData());
        if (header != Header::Random)
            QVERIFY2(reply.has_value() == (acceptedWhenLongEnough && size >= 48), where.constData());
        if (!reply)
            continue;
        QCOMPARE(reply->leapIndicator, quint8(bytes[0]) >> 6);
        QCOMPARE(reply->mode, quint8(4));
        QCOMPARE(reply->stratum, quint8(bytes[1]));
        QCOMPARE(reply->originate, sent);
        QCOMPARE(reply->receive.raw(), readBig(bytes, 32));
        QCOMPARE(reply->transmit.raw(), readBig(bytes, 40));
        // Any offset the four times give stays a sane number: within half an era.
        const auto offset = SntpPacket::clockOffset(sent, reply->receive, reply->transmit, sent);
        QVERIFY2(std::chrono::abs(offset) <= std::chrono::seconds(qint64(1) << 31), where.constData());
    }
}

QTEST_GUILESS_MAIN(TestSntpReplies)
#include "tst_sntpreplies.moc"
