/*
 * Feeds byte strings to a TelnetComPort without any network and checks what comes out: plain data
 * and events, which receive() appends to the caller's containers, and the bytes for the server,
 * which takeOutgoing() hands over. The decoder keeps its state between calls, so a test or row
 * starts with a new object. That object already has its opening requests queued, so tests of later
 * output take those first.
 */
#include "fixedtexts.h"
#include "telnetcomport.h"

#include <QTest>

using Event = TelnetComPort::Event;
using Kind = Event::Kind;
Q_DECLARE_METATYPE(std::vector<Event>)

namespace {

// Takes ints because 255 in a list of char would not compile where char is signed. The list also
// allows zero bytes, at which a QByteArray made from a string literal would end.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (const int v : values)
        b.append(char(v));
    return b;
}

constexpr int Iac = 255;
constexpr int Sb = 250;
constexpr int Se = 240;
// The number of the telnet option, not the ComPort class.
constexpr int ComPort = 44;

} // namespace

class TestTelnetComPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodes_data();
    void decodes();
    void decodesInAnyPieces();
    void answersOptions_data();
    void answersOptions();
    void boundsSubnegotiation();
    void requestsSettings();
    void escapes();
};

// In these rows 251 to 254 are WILL, WONT, DO and DONT. The server's COM-PORT answers use the
// number of the request plus 100: 101 answers the baud request 1.
void TestTelnetComPort::decodes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::vector<Event>>("events");

    QTest::newRow("plain data") << QByteArray("abc\r\n") << QByteArray("abc\r\n") << std::vector<Event> {};
    QTest::newRow("doubled IAC is one 255")
        << bytes({ 'a', Iac, Iac, 'b' }) << bytes({ 'a', 255, 'b' }) << std::vector<Event> {};
    QTest::newRow("NOP and GA carry nothing")
        << bytes({ 'a', Iac, 241, Iac, 249, 'b' }) << QByteArray("ab") << std::vector<Event> {};
    QTest::newRow("DO COM-PORT accepts") << bytes({ 'x', Iac, 253, ComPort }) << QByteArray("x")
                                         << std::vector<Event> { { Kind::ComPortAccepted, 0 } };
    QTest::newRow("DONT COM-PORT refuses")
        << bytes({ Iac, 254, ComPort }) << QByteArray() << std::vector<Event> { { Kind::ComPortRefused, 0 } };
    // 0, 1, 0xc2, 0 is 1 * 65536 + 194 * 256 = 115200.
    QTest::newRow("baud answer, four bytes big-endian")
        << bytes({ Iac, Sb, ComPort, 101, 0, 1, 0xc2, 0, Iac, Se, 'z' }) << QByteArray("z")
        << std::vector<Event> { { Kind::BaudRate, 115200 } };
    // Of the three Iac the first two are the value 255, and the third ends the sub-negotiation
    // together with Se.
    QTest::newRow("255 inside a value is doubled") << bytes({ Iac, Sb, ComPort, 107, Iac, Iac, Iac, Se })
                                                   << QByteArray() << std::vector<Event> { { Kind::ModemState, 255 } };
    QTest::newRow("settings answers in order") << bytes({ Iac, Sb, ComPort, 102, 8, Iac, Se, Iac, Sb, ComPort, 103, 1,
        Iac, Se, Iac, Sb, ComPort, 104, 2, Iac, Se, Iac, Sb, ComPort, 105, 3, Iac, Se })
                                               << QByteArray()
                                               << std::vector<Event> { { Kind::DataSize, 8 }, { Kind::Parity, 1 },
                                                      { Kind::StopSize, 2 }, { Kind::Control, 3 } };
    QTest::newRow("line state between data") << bytes({ 'a', Iac, Sb, ComPort, 106, 0x12, Iac, Se, 'b' })
                                             << QByteArray("ab") << std::vector<Event> { { Kind::LineState, 0x12 } };
    // Two of the four bytes are there: no event is made of them, and decodes() checks that this is
    // no fault either.
    QTest::newRow("short baud answer is let go")
        << bytes({ Iac, Sb, ComPort, 101, 0, 1, Iac, Se }) << QByteArray() << std::vector<Event> {};
    QTest::newRow("other option's sub-negotiation is let go")
        << bytes({ Iac, Sb, 24, 1, Iac, Se, 'q' }) << QByteArray("q") << std::vector<Event> {};
}

void TestTelnetComPort::decodes()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, data);
    QFETCH(std::vector<Event>, events);

    TelnetComPort telnet;
    QByteArray gotData;
    std::vector<Event> gotEvents;
    telnet.receive(input, gotData, gotEvents);
    // Compared as hex, so that a failure shows control bytes and 255 readably.
    QCOMPARE(gotData.toHex(' '), data.toHex(' '));
    QVERIFY(gotEvents == events);
    QVERIFY(!telnet.fault());
}

void TestTelnetComPort::decodesInAnyPieces()
{
    // Every cut of the input between two reads gives the same result as one read.
    const QByteArray input = bytes({ 'a', Iac, Iac, Iac, Sb, ComPort, 107, Iac, Iac, Iac, Se, 'b', Iac, 253, ComPort });
    // Cut 2 ends the first read after a lone Iac, and only the next read shows that it was a
    // doubled 255. Cut 8 does the same inside the sub-negotiation. The first and last cut make one
    // of the reads empty, which must change nothing.
    for (qsizetype cut = 0; cut <= input.size(); ++cut) {
        TelnetComPort telnet;
        QByteArray data;
        std::vector<Event> events;
        telnet.receive(input.left(cut), data, events);
        telnet.receive(input.mid(cut), data, events);
        QCOMPARE(data, bytes({ 'a', 255, 'b' }));
        QVERIFY2((events == std::vector<Event> { { Kind::ModemState, 255 }, { Kind::ComPortAccepted, 0 } }),
            qPrintable(QString::number(cut)));
    }
}

// The rule behind the rows: an answer is sent when an option changes or is refused for the first
// time, not when the server confirms what was asked. Otherwise two sides answering each other
// could go on forever.
void TestTelnetComPort::answersOptions_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("wanted and already on: no answer")
        << bytes({ Iac, 253, 0, Iac, 251, 3, Iac, 251, 0 }) << QByteArray();
    // Three times DO 1 gives a single WONT 1.
    QTest::newRow("unknown DO refused once")
        << bytes({ Iac, 253, 1, Iac, 253, 1, Iac, 253, 1 }) << bytes({ Iac, 252, 1 });
    QTest::newRow("unknown WILL refused once") << bytes({ Iac, 251, 31, Iac, 251, 31 }) << bytes({ Iac, 254, 31 });
    QTest::newRow("server turns BINARY off and on")
        << bytes({ Iac, 252, 0, Iac, 251, 0 }) << bytes({ Iac, 254, 0, Iac, 253, 0 });
    // The opening offers COM-PORT from this side but does not ask the server for it, so the
    // server's WILL is news and gets a DO.
    QTest::newRow("server's COM-PORT agreed to") << bytes({ Iac, 251, ComPort }) << bytes({ Iac, 253, ComPort });
}

void TestTelnetComPort::answersOptions()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, answer);

    TelnetComPort telnet;
    // The opening asks for BINARY and SGA both ways and offers COM-PORT.
    QCOMPARE(telnet.takeOutgoing(), bytes({ Iac, 251, 0, Iac, 253, 0, Iac, 251, 3, Iac, 253, 3, Iac, 251, ComPort }));
    QByteArray data;
    std::vector<Event> events;
    telnet.receive(input, data, events);
    // The first takeOutgoing() emptied the queue, so this holds nothing but the answers to the
    // input.
    QCOMPARE(telnet.takeOutgoing().toHex(' '), answer.toHex(' '));
}

void TestTelnetComPort::boundsSubnegotiation()
{
    TelnetComPort telnet;
    QByteArray data;
    std::vector<Event> events;
    telnet.receive(QByteArray("kept") + bytes({ Iac, Sb, ComPort, 107 }), data, events);
    // 1 MiB without an Iac Se. It has to stay longer than MaxSubnegotiation, or no fault would
    // come. Without the limit, a sub-negotiation that never ends would be collected without end.
    const QByteArray endless(1 << 20, 'x');
    telnet.receive(endless, data, events);
    QCOMPARE(data, QByteArray("kept"));
    QVERIFY(telnet.fault());
    QVERIFY(telnet.fault()->contains(QString::number(TelnetComPort::MaxSubnegotiation)));
    telnet.receive(QByteArray("after"), data, events);
    QCOMPARE(data, QByteArray("kept")); // nothing is decoded past a fault
    QVERIFY(events.empty());
}

void TestTelnetComPort::requestsSettings()
{
    TelnetComPort telnet;
    // Drops the opening requests, which would otherwise stand before the settings.
    telnet.takeOutgoing();
    LineSettings line;
    line.dataBits = 7;
    line.parity = LineSettings::Parity::Even;
    line.stopBits = LineSettings::StopBits::Two;
    line.flowControl = LineSettings::FlowControl::RtsCts;
    line.dtr = false;
    // The rate is 115455, with the bytes 0, 1, 0xc2 and 255. The last one has to be doubled, or
    // the server would take it for the start of a command.
    telnet.requestSettings(0x0001c2ff, line); // a rate with a 255 in it
    // Parity 3 is even and control 3 is RTS/CTS, while control 9 switches DTR off. Commands 10 and
    // 11 choose what the server reports: 0x1e asks for overrun, parity, framing and break (2 + 4 +
    // 8 + 16), and 255, doubled here too, for all modem state bits.
    const QByteArray expected = bytes({ Iac, Sb, ComPort, 1, 0, 1, 0xc2, Iac, Iac, Iac, Se, // baud
        Iac, Sb, ComPort, 2, 7, Iac, Se, Iac, Sb, ComPort, 3, 3, Iac, Se, Iac, Sb, ComPort, 4, 2, Iac, Se, // 7E2
        Iac, Sb, ComPort, 5, 3, Iac, Se, Iac, Sb, ComPort, 5, 9, Iac, Se, // RTS/CTS, DTR off, RTS left alone
        Iac, Sb, ComPort, 10, 0x1e, Iac, Se, Iac, Sb, ComPort, 11, Iac, Iac, Iac, Se });
    QCOMPARE(telnet.takeOutgoing().toHex(' '), expected.toHex(' '));
}

// Each 255 is doubled by itself, so two in a row become four, and other bytes pass unchanged.
void TestTelnetComPort::escapes()
{
    QCOMPARE(TelnetComPort::escape(bytes({ 1, 255, 255, 2 })), bytes({ 1, 255, 255, 255, 255, 2 }));
}

QTEST_GUILESS_MAIN(TestTelnetComPort)
#include "tst_telnetcomport.moc"
