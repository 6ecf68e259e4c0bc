/*
 * Runs a ComPort against real serial servers that have the slave end of a pseudo-terminal as their
 * device. The test holds the master end: what it writes there should arrive through the network,
 * and the termios read there shows what the server set. The tests share one order: skip if the
 * server program is missing, make the pseudo-terminal, start the server on it, and then give its
 * address to the port. Signal collectors are connected before the port opens, so nothing told
 * during the opening is missed.
 */
#include "comport.h"
#include "portreconnector.h"
#include "pseudoterminal.h"
#include "serialserverprocess.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/ioctl.h>
#include <termios.h>

using Kind = SerialServerProcess::Kind;
// Lets QTest keep a Kind in its data tables and hand it back through QFETCH.
Q_DECLARE_METATYPE(SerialServerProcess::Kind)

namespace {

// 13 is odd, so a block of 256 bytes starting at a multiple of 256 holds each value once. The i /
// 256 part shifts the next block by one: b[0] is 0 and b[256] is 1. Neighbouring blocks therefore
// differ, and one that is lost or swapped shows. The pattern repeats after 64 KiB.
QByteArray pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 13 + i / 256) & 0xff); // every value, 255 (IAC) too
    return b;
}

// On Linux the master end reports the termios of the slave, which is where the server makes its
// settings. The struct starts zeroed, so a failing tcgetattr() gives speed 0, which matches no
// rate tested here.
speed_t speedOf(const PseudoTerminal &pty)
{
    termios tio {};
    ::tcgetattr(pty.masterFd(), &tio);
    return ::cfgetospeed(&tio);
}

tcflag_t cflagOf(const PseudoTerminal &pty)
{
    termios tio {};
    ::tcgetattr(pty.masterFd(), &tio);
    return tio.c_cflag;
}

// Opens and waits until the server has confirmed the line (a network opening goes on after
// open() returns); the failure's text when it failed.
QString openConfirmed(ComPort &port)
{
    // Both spies exist before open() is called, as an error may be told while it still runs. The
    // result of open() is not looked at: the signals decide.
    QSignalSpy connected(&port, &ComPort::connected);
    QSignalSpy errors(&port, &ComPort::errorOccurred);
    port.open();
    if (!QTest::qWaitFor([&] { return !connected.isEmpty() || !errors.isEmpty(); }, 10000))
        return QStringLiteral("no answer from the server");
    // An error wins even if connected() came as well.
    return errors.isEmpty() ? QString() : errors.at(0).at(0).toString();
}

// Gathers what the port delivers from construction on. The connections capture this, so a copy
// would receive nothing: keep the object where it was made.
struct Received
{
    explicit Received(ComPort &port)
    {
        // Takes exactly the announced count at once, so data grows in the order of arrival.
        QObject::connect(&port, &ComPort::bytesAvailable, &port,
            [this, &port](qsizetype count) { data += port.read(count).toByteArray(); });
        QObject::connect(
            &port, &ComPort::dataLost, &port, [this](const ComPort::DataLoss &loss) { losses.push_back(loss.kind); });
    }
    QByteArray data;
    std::vector<ComPort::DataLoss::Kind> losses;
};

} // namespace

class TestSer2Net : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataArrivesExactly_data();
    void dataArrivesExactly();
    void lineSettingsReachThePty_data();
    void lineSettingsReachThePty();
    void modemLinesAndLineErrors_data();
    void modemLinesAndLineErrors();
    void reopensAfterRestart();
};

void TestSer2Net::dataArrivesExactly_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("ser2net raw tcp") << Kind::Ser2NetRaw;
    QTest::newRow("ser2net telnet(rfc2217)") << Kind::Ser2NetRfc2217;
    QTest::newRow("pyserial PortManager") << Kind::Pyserial;
}

// Sends 256 KiB holding all byte values through the server and expects them back unchanged, so a
// 255 that is not escaped or unescaped properly shows as a wrong size or content.
void TestSer2Net::dataArrivesExactly()
{
    QFETCH(Kind, kind);
    if (const auto missing = SerialServerProcess::missing(kind))
        QSKIP(qPrintable(*missing));
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    SerialServerProcess server(kind, pty.slavePath());
    QVERIFY(server.start());

    ComPort port;
    port.setDevicePath(server.address());
    Received received(port);
    QVERIFY(port.open());
    // Raw TCP says nothing when the server has the device open (what the pty holds before is
    // discarded): a byte at a time until one comes through, then a line's end behind them.
    QTRY_VERIFY_WITH_TIMEOUT(pty.write("s") && QTest::qWaitFor([&] { return !received.data.isEmpty(); }, 20), 10000);
    // Several probe bytes may still be on their way. Bytes keep their order, so once the line's
    // end is here no "s" can follow it, and clearing the data leaves a clean start for the
    // comparison.
    QVERIFY(pty.write("\n"));
    QTRY_VERIFY(received.data.endsWith('\n'));
    received.data.clear();
    const QByteArray sent = pattern(qsizetype(256) * 1024);
    QVERIFY(pty.write(sent));
    QTRY_COMPARE_WITH_TIMEOUT(received.data.size(), sent.size(), 20000);
    QVERIFY(received.data == sent);
    QVERIFY(received.losses.empty());
}

void TestSer2Net::lineSettingsReachThePty_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<LineSettings::StopBits>("stopBits");
    QTest::addColumn<LineSettings::FlowControl>("flow");
    QTest::addColumn<uint>("speed");

    using Stop = LineSettings::StopBits;
    using Flow = LineSettings::FlowControl;
    // The raw kind is left out: plain TCP has no way to carry line settings. The two rows differ
    // in speed, stop bits and flow control, so a server that ignored the requests could not pass
    // both.
    for (const Kind kind : { Kind::Ser2NetRfc2217, Kind::Pyserial }) {
        const char *name = kind == Kind::Pyserial ? "pyserial" : "ser2net";
        QTest::addRow("%s 115200, 2 stop bits, RTS/CTS", name)
            << kind << 115200 << Stop::Two << Flow::RtsCts << uint(B115200);
        QTest::addRow("%s 19200, 1 stop bit, no flow control", name)
            << kind << 19200 << Stop::One << Flow::None << uint(B19200);
    }
}

void TestSer2Net::lineSettingsReachThePty()
{
    QFETCH(Kind, kind);
    QFETCH(qint32, baud);
    QFETCH(LineSettings::StopBits, stopBits);
    QFETCH(LineSettings::FlowControl, flow);
    QFETCH(uint, speed);
    if (const auto missing = SerialServerProcess::missing(kind))
        QSKIP(qPrintable(*missing));
    PseudoTerminal pty;
    SerialServerProcess server(kind, pty.slavePath());
    QVERIFY(server.start());

    ComPort port;
    port.setDevicePath(server.address());
    port.setBaudRate(baud);
    LineSettings line;
    line.stopBits = stopBits;
    line.flowControl = flow;
    // Settings are given before the opening, which sends them to the server and waits for its
    // answers.
    port.setLineSettings(line);
    const QString failure = openConfirmed(port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Each setting was confirmed before the opening ended: the pty has them by now.
    QCOMPARE(uint(speedOf(pty)), speed);
    QCOMPARE((cflagOf(pty) & CSTOPB) != 0, stopBits == LineSettings::StopBits::Two);
    QCOMPARE((cflagOf(pty) & CRTSCTS) != 0, flow == LineSettings::FlowControl::RtsCts);
    // Also catches a failing tcgetattr(): it would leave the flags at 0, which the two checks
    // above accept for one stop bit without flow control, but CS8 is not 0.
    QCOMPARE(cflagOf(pty) & (CSIZE | PARENB), tcflag_t(CS8));
}

void TestSer2Net::modemLinesAndLineErrors_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("ser2net") << Kind::Ser2NetRfc2217;
    QTest::newRow("pyserial") << Kind::Pyserial;
}

// Checks the way back: changes of the input lines and receive errors that the server reports have
// to come out of the port as signals.
void TestSer2Net::modemLinesAndLineErrors()
{
    QFETCH(Kind, kind);
    if (const auto missing = SerialServerProcess::missing(kind))
        QSKIP(qPrintable(*missing));
    PseudoTerminal pty;
    SerialServerProcess server(kind, pty.slavePath());
    QVERIFY(server.start());

    ComPort port;
    port.setDevicePath(server.address());
    Received received(port);
    QSignalSpy lines(&port, &ComPort::modemLinesChanged);
    const QString failure = openConfirmed(port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!port.carrierDetected());
    port.watchModemLines(ComPort::ModemStatus::DcdOn | ComPort::ModemStatus::CtsOn);
    // Both watched lines go on in one step, and a single modemLinesChanged() is awaited for them.
    server.setInputLines(TIOCM_CAR | TIOCM_CTS);
    // The servers poll the lines (ser2net about once a second).
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 1, 10000);
    QTRY_VERIFY(port.carrierDetected());
    QVERIFY(port.takeModemLineChanges().dcd);

    if (kind == Kind::Pyserial) {
        // A framing error and an overrun, between data.
        QVERIFY(pty.write("one\n"));
        // Waiting for the first line before the state is sent, and sending the second one after
        // it, puts the errors between the two.
        QTRY_COMPARE(received.data, QByteArray("one\n"));
        // One state byte carries two errors: 0x0a is 0x02 (overrun) plus 0x08 (framing). The port
        // tells them as two losses, the lower bit first, and the data around them stays whole.
        server.sendLineState(0x0a);
        QVERIFY(pty.write("two\n"));
        QTRY_COMPARE(received.data, QByteArray("one\ntwo\n"));
        using Loss = ComPort::DataLoss::Kind;
        QCOMPARE(received.losses, (std::vector<Loss> { Loss::Overrun, Loss::Framing }));
    }
}

// A server that goes away counts as a lost device: the reconnector waits and opens the port again
// when the server is back. The pseudo-terminal stays the same throughout, and the port is not
// configured a second time.
void TestSer2Net::reopensAfterRestart()
{
    if (const auto missing = SerialServerProcess::missing(Kind::Ser2NetRfc2217))
        QSKIP(qPrintable(*missing));
    PseudoTerminal pty;
    SerialServerProcess server(Kind::Ser2NetRfc2217, pty.slavePath());
    QVERIFY(server.start());

    ComPort port;
    port.setDevicePath(server.address());
    port.setBaudRate(38400);
    PortReconnector reconnector(port);
    reconnector.setEnabled(true);
    QSignalSpy waiting(&reconnector, &PortReconnector::waitingStarted);
    QSignalSpy reopened(&reconnector, &PortReconnector::reopened);
    Received received(port);
    const QString failure = openConfirmed(port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Comes after the confirmed opening, since it tells the reconnector which device was reached.
    reconnector.noteOpenedDevice();
    QVERIFY(pty.write("before\n"));
    QTRY_COMPARE(received.data, QByteArray("before\n"));

    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(waiting.size(), 1, 5000);
    QVERIFY(!port.isOpen());
    // The port keeps the path it was given, so the restarted server has to listen at the same
    // address as before.
    QVERIFY(server.start());
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 10000);
    // Re-opened with the same settings, confirmed by the server before the opening ended.
    QCOMPARE(speedOf(pty), speed_t(B38400));
    QVERIFY(pty.write("after\n"));
    QTRY_COMPARE(received.data, QByteArray("before\nafter\n"));
}

// No window is needed, but the application object is: signals, timers and the QTRY_ macros depend
// on its event loop.
QTEST_GUILESS_MAIN(TestSer2Net)
#include "tst_ser2net.moc"
