/*
 * Checks how typed text turns into a network address: which protocol, host and port come out,
 * which reason is given when the text is refused, and whether the text counts as a network address
 * at all. The tests come in pairs: a _data function fills a table, and QTest runs the function of
 * the same name once per row. parse() gives either an address or a fault text in one variant, so
 * good and bad rows go through the same call and differ in which alternative they expect. The
 * expected faults are built from the program's own FixedText entries, so rewording a message does
 * not break the table.
 */
#include "fixedtexts.h"
#include "networkaddress.h"

#include <QTest>

class TestNetworkAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesAddresses_data();
    void parsesAddresses();
    void namesWhatIsWrong_data();
    void namesWhatIsWrong();
    void tellsAddressesFromPaths_data();
    void tellsAddressesFromPaths();
};

void TestNetworkAddress::parsesAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("shown");

    QTest::newRow("RFC 2217 to IPv4") << "rfc2217://192.168.1.20:2001" << true << "192.168.1.20" << 2001
                                      << "rfc2217://192.168.1.20:2001";
    QTest::newRow("raw TCP to a host name")
        << "socket://bench-pi.lab:7000" << false << "bench-pi.lab" << 7000 << "socket://bench-pi.lab:7000";
    // The brackets belong to the written form alone: host() gives a bare ::1, and toString() puts
    // them back.
    QTest::newRow("IPv6 in brackets") << "rfc2217://[::1]:4000" << true << "::1" << 4000 << "rfc2217://[::1]:4000";
    QTest::newRow("scheme in capitals, spaces, trailing slash")
        << "  SOCKET://localhost:65535/ " << false << "localhost" << 65535 << "socket://localhost:65535";
    // Ports 1 and 65535 are the two ends of the accepted range; 0 and 65536 in the fault table lie
    // just outside it.
    QTest::newRow("lowest port") << "socket://h:1" << false << "h" << 1 << "socket://h:1";
}

void TestNetworkAddress::parsesAddresses()
{
    QFETCH(QString, typed);
    QFETCH(bool, rfc2217);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, shown);

    const auto parsed = NetworkAddress::parse(typed);
    // QFAIL returns from the test, so the std::get below is not reached while the variant holds
    // the fault text, where it would throw.
    if (const QString *fault = std::get_if<QString>(&parsed))
        QFAIL(qPrintable(*fault));
    const auto &address = std::get<NetworkAddress>(parsed);
    QCOMPARE(address.protocol() == NetworkAddress::Protocol::Rfc2217, rfc2217);
    QCOMPARE(address.host(), host);
    QCOMPARE(int(address.port()), port);
    QCOMPARE(address.toString(), shown);
}

void TestNetworkAddress::namesWhatIsWrong_data()
{
    using namespace FixedText::Port;
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");

    QTest::newRow("unknown scheme") << "telnet://h:23" << addressNoScheme.toString();
    QTest::newRow("no host") << "rfc2217://:2000" << addressNoHost.toString();
    QTest::newRow("empty brackets") << "rfc2217://[]:2000" << addressNoHost.toString();
    QTest::newRow("no port") << "socket://localhost" << addressNoPort.toString();
    QTest::newRow("colon without port") << "socket://localhost:" << addressNoPort.toString();
    QTest::newRow("port zero") << "socket://h:0" << addressBadPort.toString().arg(u"0");
    QTest::newRow("port too large") << "socket://h:65536" << addressBadPort.toString().arg(u"65536");
    QTest::newRow("port with a sign") << "socket://h:+80" << addressBadPort.toString().arg(u"+80");
    QTest::newRow("port not a number") << "socket://h:http" << addressBadPort.toString().arg(u"http");
    QTest::newRow("unclosed bracket") << "rfc2217://[::1:2000" << addressBadBrackets.toString();
    QTest::newRow("IPv4 in brackets") << "rfc2217://[10.0.0.1]:2000" << addressBadHost.toString().arg(u"10.0.0.1");
    // A colon stands where the host should begin, so the fault expected is a missing host, not a
    // bad IPv6 address.
    QTest::newRow("IPv6 without brackets") << "rfc2217://::1:2000" << addressNoHost.toString();
    QTest::newRow("space in host") << "socket://my host:2000" << addressBadHost.toString().arg(u"my host");
    QTest::newRow("empty label") << "socket://a..b:2000" << addressBadHost.toString().arg(u"a..b");
    QTest::newRow("path after port") << "socket://h:2000/ttyS1" << addressTrailing.toString();
    QTest::newRow("text after bracket") << "rfc2217://[::1]x:2000" << addressTrailing.toString();
}

void TestNetworkAddress::namesWhatIsWrong()
{
    QFETCH(QString, typed);
    QFETCH(QString, reason);

    const auto parsed = NetworkAddress::parse(typed);
    QVERIFY(std::holds_alternative<QString>(parsed));
    // The message quotes the typed text without its outer spaces, then the reason.
    QCOMPARE(std::get<QString>(parsed), FixedText::Port::badAddress.toString().arg(typed.trimmed(), reason));
}

void TestNetworkAddress::tellsAddressesFromPaths_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("network");

    QTest::newRow("device") << "/dev/ttyUSB0" << false;
    QTest::newRow("by-id link with colons") << "/dev/serial/by-id/usb-FTDI:1-if00" << false;
    QTest::newRow("good address") << "socket://h:1" << true;
    // isNetworkAddress() is looser than parse(): an unknown scheme still counts, so a mistyped
    // address is not taken for a device path.
    QTest::newRow("bad address is still one") << "ftp://h" << true;
}

void TestNetworkAddress::tellsAddressesFromPaths()
{
    QFETCH(QString, typed);
    QFETCH(bool, network);
    QCOMPARE(NetworkAddress::isNetworkAddress(typed), network);
}

QTEST_GUILESS_MAIN(TestNetworkAddress)
#include "tst_networkaddress.moc"
