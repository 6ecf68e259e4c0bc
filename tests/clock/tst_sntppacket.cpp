/*
 * Tests SNTP packet encoding, reply validation, offset arithmetic and timestamp conversion, with
 * no socket or server. Replies start as a Fields value describing an acceptable answer; packet()
 * turns it into wire bytes, and the table rows alter a field or two before SntpPacket::checkReply
 * judges the result. Offset rows supply four timestamps and era rows pair a time with a reference
 * clock. Many rows sit at the 2036 wrap or exactly on a limit, and no state passes from one test
 * to another.
 */
#include "ntptimestamp.h"
#include "sntppacket.h"

#include <QTest>

#include <chrono>

using namespace std::chrono;
using namespace std::chrono_literals;

// Lets the data tables carry these types as columns, so the declarations stay outside the
// namespace and ahead of the first addColumn.
Q_DECLARE_METATYPE(NtpTimestamp)
Q_DECLARE_METATYPE(system_clock::time_point)

namespace {

// Stands for the T1 our request carried. Fields echoes it as originate and checkReply() passes it
// as the expected value, so a default packet matches because both use this constant.
constexpr quint64 OurTransmit = 0xE9A1'B2C3'1234'5678ULL;

// The defaults must together form an acceptable reply: a row that spoils one field then shows that
// this field caused the refusal. Designated initialisers have to follow declaration order, so
// moving a member can stop rows from compiling.
struct Fields
{
    quint8 leap = 0;
    quint8 version = 3;
    quint8 mode = 4;
    quint8 stratum = 2;
    quint32 rootDelay = 0x0000'0C00; // 47 ms in 16.16 seconds
    quint32 rootDispersion = 0x0000'0500; // 20 ms
    quint64 originate = OurTransmit;
    // One 2^-32 s step past the whole second, just under half a second before transmit. The lone
    // low bit reveals a decoder that loses the last byte.
    quint64 receive = 0xE9A1'B2C4'0000'0001ULL;
    quint64 transmit = 0xE9A1'B2C4'8000'0000ULL;
    qsizetype size = 48;
};

// Written byte by byte, independent of the code under test.
QByteArray packet(const Fields &f)
{
    // Even a short packet gets 48 bytes at first, so the writes below stay in bounds; the final
    // truncate sets the real length. Size 47 loses the last byte of transmit, while size 68 leaves
    // 20 zero bytes after it.
    QByteArray bytes(qMax<qsizetype>(f.size, 48), '\0');
    // Two bits of leap, three of version, three of mode: the defaults give 0x1C. Nothing is
    // masked, so a version or mode above 7 would spill into its neighbour.
    bytes[0] = char((f.leap << 6) | (f.version << 3) | f.mode);
    bytes[1] = char(f.stratum);
    bytes[2] = 6; // poll
    bytes[3] = char(0xEC); // precision
    const auto put = [&bytes](int offset, quint64 value, int width = 8) {
        // Most significant byte first: width 4 shifts by 24, 16, 8 and 0, width 8 starts at 56.
        for (int i = 0; i < width; ++i)
            bytes[offset + i] = char(value >> (8 * (width - 1 - i)));
    };
    put(4, f.rootDelay, 4);
    put(8, f.rootDispersion, 4);
    put(16, 0xE9A1'B000'0000'0000ULL); // reference
    put(24, f.originate);
    put(32, f.receive);
    put(40, f.transmit);
    bytes.truncate(f.size);
    return bytes;
}

quint64 readBig(const QByteArray &bytes, int offset)
{
    quint64 value = 0;
    // Where char is signed, a byte of 0x80 or more would sign-extend and overwrite the higher bits
    // without the quint8 cast. The caller must make sure that offset + 8 bytes exist.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

system_clock::time_point utc(year_month_day date, seconds timeOfDay = 0s)
{
    return sys_days(date) + timeOfDay;
}

// The wire form of a UTC time.
NtpTimestamp ntp(system_clock::time_point time)
{
    return NtpTimestamp::fromTimePoint(time);
}

// A qint64 holds about 292 years of nanoseconds, enough for the 60-year rows.
template <class Duration> qint64 nanos(Duration d)
{
    return qint64(duration_cast<nanoseconds>(d).count());
}

} // namespace

class TestSntpPacket : public QObject
{
    Q_OBJECT

private slots:
    void encodeRequest();
    void checkReply_data();
    void checkReply();
    void clockOffset_data();
    void clockOffset();
    void era_data();
    void era();
    void roundTripIsExactToTheNanosecond();
};

void TestSntpPacket::encodeRequest()
{
    // Eight different bytes, so a swapped or shifted one cannot go unnoticed.
    const QByteArray request = SntpPacket::encodeRequest(NtpTimestamp(0x0102'0304'0506'0708ULL));

    QCOMPARE(request.size(), 48);
    QCOMPARE(quint8(request[0]), quint8(0x1B)); // LI 0, VN 3, mode 3
    QCOMPARE(request.mid(1, 39), QByteArray(39, '\0'));
    QCOMPARE(request.mid(40), QByteArray::fromHex("0102030405060708"));
}

void TestSntpPacket::checkReply_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");

    // Timestamps either side of 2036-02-07 06:28:16 UTC, where the seconds field wraps to 0.
    constexpr quint64 BeforeWrap = 0xFFFF'FFFF'C000'0000ULL; // a quarter second before
    constexpr quint64 AfterWrap = 0x0000'0010'0000'0000ULL; // 16 s after
    constexpr quint32 SixteenSeconds = 0x0010'0000;
    constexpr quint64 AllOnes = ~quint64(0);

    QTest::newRow("valid") << packet({}) << true;
    QTest::newRow("version 4 reply") << packet({ .version = 4 }) << true;
    QTest::newRow("version 1 reply") << packet({ .version = 1 }) << true;
    QTest::newRow("with key id and digest (68 bytes)") << packet({ .size = 68 }) << true;
    QTest::newRow("leap second pending (LI 1)") << packet({ .leap = 1 }) << true;
    QTest::newRow("stratum 1") << packet({ .stratum = 1 }) << true;
    QTest::newRow("stratum 15") << packet({ .stratum = 15 }) << true;
    QTest::newRow("receive equal to transmit") << packet({ .receive = Fields {}.transmit }) << true;
    // As plain numbers receive is the larger, but transmit - receive modulo 2^64 is +16.25 s, so
    // the order must be judged by the wrapped difference.
    QTest::newRow("receive before transmit across the 2036 wrap")
        << packet({ .receive = BeforeWrap, .transmit = AfterWrap }) << true;
    // The limit is inclusive: exactly 16 s passes, and one more step of the field, 2^-16 s, fails
    // further down.
    QTest::newRow("root delay 16 s") << packet({ .rootDelay = SixteenSeconds }) << true;
    QTest::newRow("root dispersion 16 s") << packet({ .rootDispersion = SixteenSeconds }) << true;

    QTest::newRow("short (47 bytes)") << packet({ .size = 47 }) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("clock not synchronised (LI 3)") << packet({ .leap = 3 }) << false;
    QTest::newRow("kiss-o'-death (stratum 0)") << packet({ .stratum = 0 }) << false;
    QTest::newRow("stratum 16") << packet({ .stratum = 16 }) << false;
    QTest::newRow("stratum 255") << packet({ .stratum = 255 }) << false;
    // The order check cannot catch this: 0 minus the default receive wraps to a positive
    // difference. Zero needs a test of its own, and so does all ones.
    QTest::newRow("zero transmit") << packet({ .transmit = 0 }) << false;
    QTest::newRow("all-ones transmit") << packet({ .transmit = AllOnes }) << false;
    QTest::newRow("zero receive") << packet({ .receive = 0 }) << false;
    // With this transmit a zero receive looks 16 s earlier, in good order, so only a test for zero
    // itself refuses it. The all-ones row below works the same way.
    QTest::newRow("zero receive, transmit after the 2036 wrap")
        << packet({ .receive = 0, .transmit = AfterWrap }) << false;
    QTest::newRow("all-ones receive") << packet({ .receive = AllOnes }) << false;
    QTest::newRow("all-ones receive, transmit after the 2036 wrap")
        << packet({ .receive = AllOnes, .transmit = AfterWrap }) << false;
    QTest::newRow("receive later than transmit by 2^-32 s") << packet({ .receive = Fields {}.transmit + 1 }) << false;
    QTest::newRow("receive after transmit across the 2036 wrap")
        << packet({ .receive = AfterWrap, .transmit = BeforeWrap }) << false;
    // A difference of exactly 2^63 has no direction: each timestamp is as much before the other as
    // after it.
    QTest::newRow("receive and transmit half an era apart")
        << packet({ .receive = AfterWrap, .transmit = AfterWrap + (1ULL << 63) }) << false;
    QTest::newRow("version 0") << packet({ .version = 0 }) << false;
    QTest::newRow("version 5") << packet({ .version = 5 }) << false;
    QTest::newRow("version 7") << packet({ .version = 7 }) << false;
    QTest::newRow("root delay 16 s + 2^-16 s") << packet({ .rootDelay = SixteenSeconds + 1 }) << false;
    // Read as a signed number this would be -1 and slip under the limit; the field is unsigned,
    // almost 65536 s.
    QTest::newRow("root delay all ones") << packet({ .rootDelay = 0xFFFF'FFFF }) << false;
    QTest::newRow("root dispersion 16 s + 2^-16 s") << packet({ .rootDispersion = SixteenSeconds + 1 }) << false;
    QTest::newRow("root dispersion all ones") << packet({ .rootDispersion = 0xFFFF'FFFF }) << false;
    QTest::newRow("wrong originate (fraction off by one)") << packet({ .originate = OurTransmit + 1 }) << false;
    QTest::newRow("wrong originate (other second)") << packet({ .originate = OurTransmit + (1ULL << 32) }) << false;
    QTest::newRow("zero originate") << packet({ .originate = 0 }) << false;
    QTest::newRow("mode 3 echo") << packet({ .mode = 3 }) << false;
    QTest::newRow("mode 5 broadcast") << packet({ .mode = 5 }) << false;
    QTest::newRow("mode 1 symmetric active") << packet({ .mode = 1 }) << false;
}

void TestSntpPacket::checkReply()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);

    const auto reply = SntpPacket::checkReply(datagram, NtpTimestamp(OurTransmit));

    // QCOMPARE leaves the function on a mismatch, so a short datagram accepted by mistake never
    // reaches readBig below.
    QCOMPARE(reply.has_value(), accepted);
    if (reply) {
        QCOMPARE(reply->originate.raw(), OurTransmit);
        QCOMPARE(reply->receive.raw(), readBig(datagram, 32));
        QCOMPARE(reply->transmit.raw(), readBig(datagram, 40));
        QCOMPARE(reply->version, quint8((quint8(datagram[0]) >> 3) & 7));
        QCOMPARE(reply->mode, quint8(4));
    }
}

void TestSntpPacket::clockOffset_data()
{
    QTest::addColumn<NtpTimestamp>("t1");
    QTest::addColumn<NtpTimestamp>("t2");
    QTest::addColumn<NtpTimestamp>("t3");
    QTest::addColumn<NtpTimestamp>("t4");
    QTest::addColumn<qint64>("offsetNanos");

    // The expected value is ((T2 - T1) + (T3 - T4)) / 2, positive when the local clock is behind.
    // In the first row that is (10 - 10) / 2 = 0 ms.
    const auto base = utc(2024y / March / 1, 12h);
    QTest::newRow("in step, 20 ms round trip")
        << ntp(base) << ntp(base + 10ms) << ntp(base + 11ms) << ntp(base + 21ms) << qint64(0);
    QTest::newRow("an hour behind") << ntp(base) << ntp(base + 1h + 10ms) << ntp(base + 1h + 11ms) << ntp(base + 21ms)
                                    << nanos(1h);
    // 30 ms out and 10 ms back: (-2470 - 2510) / 2 = -2490 ms. Half the difference between the
    // delays stays in the result as an error of 10 ms.
    QTest::newRow("2.5 s ahead, asymmetric delays")
        << ntp(base) << ntp(base - 2500ms + 30ms) << ntp(base - 2500ms + 31ms) << ntp(base + 41ms)
        << nanos(-2500ms + 10ms);
    QTest::newRow("750 ns behind") << ntp(base) << ntp(base + 1250ns) << ntp(base + 2250ns) << ntp(base + 2000ns)
                                   << qint64(750);
    QTest::newRow("30 years behind") << ntp(utc(2000y / January / 1)) << ntp(utc(2030y / January / 1))
                                     << ntp(utc(2030y / January / 1)) << ntp(utc(2000y / January / 1))
                                     << nanos(sys_days(2030y / January / 1) - sys_days(2000y / January / 1));
    // Each difference fits a signed 64-bit count of 2^-32 s, which reaches about 68 years, but
    // their sum of -120 years does not. Adding in that unit before halving would overflow.
    QTest::newRow("60 years ahead") << ntp(utc(2030y / January / 1)) << ntp(utc(1970y / January / 1))
                                    << ntp(utc(1970y / January / 1)) << ntp(utc(2030y / January / 1))
                                    << nanos(sys_days(1970y / January / 1) - sys_days(2030y / January / 1));
    // 2036-02-07 06:28:16 UTC: the seconds field wraps from 2^32 - 1 to 0.
    QTest::newRow("server across the era wrap") << NtpTimestamp(0xFFFF'FFFAU, 0) << NtpTimestamp(4, 0)
                                                << NtpTimestamp(4, 0) << NtpTimestamp(0xFFFF'FFFAU, 0) << nanos(10s);
    // The client's clock wraps while it waits: T2 - T1 is 0 and T3 - T4 is -1 s, giving -500 ms.
    QTest::newRow("client across the era wrap")
        << NtpTimestamp(0xFFFF'FFFFU, 0x8000'0000U) << NtpTimestamp(0xFFFF'FFFFU, 0x8000'0000U)
        << NtpTimestamp(0xFFFF'FFFFU, 0x8000'0000U) << NtpTimestamp(0, 0x8000'0000U) << nanos(-500ms);
}

void TestSntpPacket::clockOffset()
{
    QFETCH(NtpTimestamp, t1);
    QFETCH(NtpTimestamp, t2);
    QFETCH(NtpTimestamp, t3);
    QFETCH(NtpTimestamp, t4);
    QFETCH(qint64, offsetNanos);

    const nanoseconds offset = SntpPacket::clockOffset(t1, t2, t3, t4);

    // The wire's 2^-32 s steps round to within a nanosecond.
    QVERIFY2(qAbs(offset.count() - offsetNanos) <= 1, qPrintable(QString::number(offset.count())));
}

// The seconds field repeats every 2^32 s, about 136 years, so the reference has to settle the era.
// Every reference here lies within half an era of the time, even when the local clock is decades
// off.
void TestSntpPacket::era_data()
{
    QTest::addColumn<system_clock::time_point>("time");
    QTest::addColumn<quint32>("secondsField");
    QTest::addColumn<system_clock::time_point>("reference");

    const auto y1999 = utc(1999y / December / 31, 23h + 59min + 59s) + 500ms;
    const auto y2036 = utc(2036y / February / 8);
    const auto y2040 = utc(2040y / January / 1);
    QTest::newRow("1999, local clock right") << y1999 << 3155673599U << y1999 + 3s;
    QTest::newRow("1999, local clock in 2050") << y1999 << 3155673599U << utc(2050y / June / 1);
    QTest::newRow("2036-02-08, local clock right") << y2036 << 63104U << y2036 - 1min;
    QTest::newRow("2036-02-08, local clock in 2020") << y2036 << 63104U << utc(2020y / January / 1);
    QTest::newRow("2036-02-08, local clock in 1980") << y2036 << 63104U << utc(1980y / January / 1);
    QTest::newRow("2040, local clock right") << y2040 << 123010304U << y2040;
    // 2040 is 60 years from this reference; the same field one era earlier falls in 1903, 76 years
    // away, so the nearer one wins.
    QTest::newRow("2040, local clock reset to 1980") << y2040 << 123010304U << utc(1980y / January / 1);
    QTest::newRow("2040, local clock in 2100") << y2040 << 123010304U << utc(2100y / January / 1);
}

void TestSntpPacket::era()
{
    QFETCH(system_clock::time_point, time);
    QFETCH(quint32, secondsField);
    QFETCH(system_clock::time_point, reference);

    const NtpTimestamp timestamp = NtpTimestamp::fromTimePoint(time);

    // These times have a fraction of 0 or one half, exact in binary, so the comparisons need no
    // tolerance.
    QCOMPARE(timestamp.seconds(), secondsField);
    QCOMPARE(timestamp.toTimePoint(reference).time_since_epoch().count(), time.time_since_epoch().count());
}

void TestSntpPacket::roundTripIsExactToTheNanosecond()
{
    const auto time = utc(2024y / March / 1, 12h) + 123456789ns;

    const NtpTimestamp timestamp = NtpTimestamp::fromTimePoint(time);

    // 0.123456789 s in units of 2^-32 s, rounded down.
    QCOMPARE(timestamp.fraction(), quint32(530242871U));
    // The stored fraction is worth about 123456788.95 ns, so converting back must round to
    // nearest; cutting off would give 788 at the end instead of 789.
    QCOMPARE(timestamp.toTimePoint(time).time_since_epoch().count(), time.time_since_epoch().count());
}

// The .moc include after this supplies the meta-object code for a Q_OBJECT class declared in a
// .cpp file; the test would not link without it.
QTEST_GUILESS_MAIN(TestSntpPacket)
#include "tst_sntppacket.moc"
