/*
 * Drives a ComPort over real TCP connections on the loopback address, raw and with RFC 2217,
 * against servers that behave, refuse, flood, vanish or stay silent. A server's script blocks in
 * its own waits while the test's event loop turns, so what the two share sits behind a mutex or an
 * atomic. For a network address open() returns at once; success, failure, data and loss come later
 * as signals, and the tests wait for those. Where the moment matters, the test calls release() to
 * let the script take its next step, which keeps server traffic from running ahead of the checks.
 * The last tests add a PortReconnector and watch how it tries again after a loss.
 */
#include "comport.h"
#include "fixedtexts.h"
#include "portreconnector.h"
#include "private/networkreader.h"
#include "scriptedserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <mutex>

using namespace std::chrono_literals;

namespace {

constexpr char Iac = char(255);

// The values are ints because a braced list of char would reject constants such as 255 as
// narrowing where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (const int v : values)
        b.append(char(v));
    return b;
}

// The bytes depend on their position, so lost, repeated or swapped blocks show up in a comparison.
// The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, but index
// 256 gives (1792 + 1) & 0xff = 1.
QByteArray pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff); // every value, 255 too
    return b;
}

// A COM-PORT-OPTION request the client sent: code and value, unescaped.
struct Request
{
    int code = 0;
    QByteArray value;
};

// The COM-PORT-OPTION requests in what a client sent.
std::vector<Request> requestsIn(const QByteArray &sent)
{
    std::vector<Request> requests;
    // A request is framed as 255 250 44, code, value, 255 240. For 255 250 44 1 0 0 0x25 0x80 255
    // 240, `at` is 0 and `end` is 8, so the value is the four bytes from index 4.
    const QByteArray start = bytes({ 255, 250, 44 });
    qsizetype at = 0;
    while ((at = sent.indexOf(start, at)) >= 0) {
        const qsizetype end = sent.indexOf(bytes({ 255, 240 }), at);
        // A request whose end has not arrived is left out, so this can be called again as more
        // bytes come in. The second test catches an end mark right after the 44: the length would
        // be -1, which mid() takes as everything to the end.
        if (end < 0 || end < at + 4)
            break;
        QByteArray value = sent.mid(at + 4, end - at - 4);
        // Telnet doubles a 255 inside data. Undoing that lets the tests compare plain values: a
        // mask of 0xff travels as two bytes and ends up here as one.
        value.replace(bytes({ 255, 255 }), bytes({ 255 }));
        requests.push_back({ quint8(sent.at(at + 3)), value });
        at = end + 2;
    }
    return requests;
}

// An answer carries the request's code plus 100: answer(7, { 0x99 }) gives 255 250 44 107 0x99 255
// 240. The value is escaped before the frame goes round it, otherwise the frame's own 255s would
// be doubled too.
QByteArray answer(int code, const QByteArray &value)
{
    QByteArray escaped = value;
    escaped.replace(bytes({ 255 }), bytes({ 255, 255 }));
    return bytes({ 255, 250, 44, code + 100 }) + escaped + bytes({ 255, 240 });
}

// How a server answers the client's opening: it agrees to COM-PORT-OPTION and answers each
// setting (all but the modem-state mask, the last one sent) with `reply`.
using Reply = std::function<std::optional<QByteArray>(const Request &)>;

// Returns false when the full set of requests does not arrive. A `reply` of nullopt leaves that
// request unanswered, which is how a script plays a server that confirms all but one setting.
bool confirmSettings(
    QTcpSocket &socket, ScriptedServer &server, const Reply &reply, std::vector<Request> *seen = nullptr)
{
    ScriptedServer::send(socket, bytes({ 255, 253, 44 }));
    QByteArray received;
    // Nothing is answered until the request with code 11 has come, so the client has to send its
    // whole set without waiting for single confirmations. Code 11 marks the end and goes through
    // `reply` like the rest.
    const bool complete = ScriptedServer::readUntil(socket, server, received, [](const QByteArray &sent) {
        const std::vector<Request> requests = requestsIn(sent);
        return !requests.empty() && requests.back().code == 11;
    });
    if (!complete)
        return false;
    for (const Request &request : requestsIn(received)) {
        if (seen)
            seen->push_back(request);
        if (const std::optional<QByteArray> value = reply(request))
            ScriptedServer::send(socket, answer(request.code, *value));
    }
    return true;
}

std::optional<QByteArray> echo(const Request &request)
{
    return request.value;
}

// Collects what the port tells.
struct Received
{
    // The slots capture `this`, so the object has to stay where it was built; it must not be
    // copied or moved while the port can still signal.
    explicit Received(ComPort &port)
    {
        QObject::connect(&port, &ComPort::bytesAvailable, &port, [this, &port](qsizetype count) {
            // The read times are fetched before read() takes the bytes out of the port. The local
            // name hides the member, hence `this->times` below.
            const auto times = port.readTimes();
            this->times.insert(this->times.end(), times.begin(), times.end());
            data += port.read(count).toByteArray();
        });
        QObject::connect(
            &port, &ComPort::dataLost, &port, [this](const ComPort::DataLoss &loss) { losses.push_back(loss.kind); });
        QObject::connect(&port, &ComPort::deviceLost, &port, [this](const QString &reason) { lost = reason; });
    }
    QByteArray data;
    std::vector<ComPort::ReadMark> times;
    std::vector<ComPort::DataLoss::Kind> losses;
    // Stays empty while the port has not been lost, so the tests wait for it to become non-empty.
    QString lost;
};

// The longest time the test's event loop went without turning while it lives: a timer of the
// test's thread that should fire every few milliseconds.
class EventLoopWatch
{
public:
    EventLoopWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
        // The clock starts before the timer, because the first note() restarts it and needs a
        // valid start. Time spent blocking right after construction counts as a gap as well.
        m_since.start();
        m_timer.start();
    }
    // Takes a last measurement first: after a stall the timer has not fired yet when the caller
    // asks, and that stall would otherwise be missed.
    std::chrono::milliseconds longestGap()
    {
        note();
        return m_longest;
    }

private:
    // restart() returns the time since the previous note and begins the next gap in one step.
    // While the loop turns freely the gaps stay near the timer's 5 ms.
    void note() { m_longest = std::max(m_longest, std::chrono::milliseconds(m_since.restart())); }

    QTimer m_timer;
    QElapsedTimer m_since;
    std::chrono::milliseconds m_longest { 0 };
};

// How long the event loop may stall, even on a loaded machine, without the window seeming frozen.
constexpr std::chrono::milliseconds StallLimit { 200 };

// A listening server whose queue of connections is full: a further connection is never answered
// (its SYN is dropped), as with a host behind a firewall.
struct FullBacklogServer
{
    FullBacklogServer()
    {
        // How many connections a backlog of 0 still lets in is up to the system, so the loop below
        // fills the queue by trial instead of counting on a fixed number.
        server.setListenBacklogSize(0);
        if (!server.listen(QHostAddress::LocalHost))
            return;
        server.pauseAccepting(); // the connections stay in the system's queue
        for (int i = 0; i < 16; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
            const bool answered = socket->waitForConnected(200);
            // The clients are kept, the unanswered one too, so that their connections stay in
            // place for as long as the server object lives.
            fillers.push_back(std::move(socket));
            if (!answered) {
                full = true;
                return;
            }
        }
    }
    QTcpServer server;
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    // Stays false when listening failed or all 16 connections were answered. The tests check it
    // and skip, since they would have no silent host to connect to.
    bool full = false;
};

QString address(const char *scheme, quint16 port)
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1StringView(scheme)).arg(port);
}

} // namespace

class TestNetworkPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawBytesArriveExactlyAndStamped();
    void openingFailures_data();
    void openingFailures();
    void rfc2217SetsTheLine();
    void rfc2217TellsLinesAndErrors();
    void hostileServers_data();
    void hostileServers();
    void silentServerFreezesNothing_data();
    void silentServerFreezesNothing();
    void closeWhileConnectingReturnsAtOnce();
    void lostServerIsReopened();
    void retryAgainstSilentServerFreezesNothing();
    void absentServerIsTriedLessOften();
};

void TestNetworkPort::rawBytesArriveExactlyAndStamped()
{
    // More than the store holds, so the reader has to stop reading the socket and go on.
    const QByteArray sent = pattern(qsizetype(600) * 1024);
    // The script sends everything and then keeps the connection up. Without the hold, the loss
    // could come while the data is still being checked.
    ScriptedServer server([&sent](QTcpSocket &socket, ScriptedServer &s) {
        for (qsizetype at = 0; at < sent.size(); at += 40000)
            ScriptedServer::send(socket, sent.mid(at, 40000));
        ScriptedServer::holdUntilReleased(socket, s);
    });
    ComPort port;
    port.setDevicePath(address("socket", server.port()));
    port.setStoreLimit(qsizetype(16) * 1024);
    port.setLossPolicy(ComPort::LossPolicy::Reconnect);
    Received received(port);
    const auto before = std::chrono::system_clock::now();
    QVERIFY(port.open());
    QTRY_COMPARE_WITH_TIMEOUT(received.data.size(), sent.size(), 10000);
    QVERIFY(received.data == sent);
    // A full store has to make the server wait, which TCP allows, and must not cost bytes: 600 KB
    // pass through a store of 16 KB without a loss notice.
    QVERIFY(received.losses.empty());
    QVERIFY(!received.times.empty());
    QVERIFY(received.times.front().time >= before);
    QVERIFY(received.times.back().time <= std::chrono::system_clock::now());

    server.release();
    // Releasing the script ends the connection. With LossPolicy::Reconnect that arrives as
    // deviceLost, with a reason naming host and port, and the port is closed afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!received.lost.isEmpty(), 5000);
    QCOMPARE(
        received.lost, FixedText::Port::serverClosed.toString().arg(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    QVERIFY(!port.isOpen());
}

void TestNetworkPort::openingFailures_data()
{
    using namespace FixedText::Port;
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("script"); // what the server does
    QTest::addColumn<QString>("message"); // {path} the address

    // The values are the case numbers of the switch in openingFailures(), so the order must not
    // change on one side alone. NoServer, 0, has no case there and is handled after the server is
    // built.
    enum Script { NoServer, NeverAnswers, RefusesComPort, OtherBaud, NoDtrAnswer, LeavesEarly };
    // arg() does not look again at text it has put in, so a reason with a %1 of its own keeps it.
    // openingFailures() fills that in with host and port once the port number is known.
    const QString port = QStringLiteral("Serial port {path} cannot be opened: %1");
    QTest::newRow("connection refused") << "socket" << int(NoServer) << port.arg(connectionRefused.toString());
    QTest::newRow("RFC 2217 server refused") << "rfc2217" << int(NoServer) << port.arg(connectionRefused.toString());
    QTest::newRow("no answer to negotiation") << "rfc2217" << int(NeverAnswers) << port.arg(serverNoComPort.toString());
    QTest::newRow("DONT COM-PORT-OPTION") << "rfc2217" << int(RefusesComPort) << port.arg(serverNoComPort.toString());
    // The test sets no baud rate, so the 9600 in the message is what a new ComPort asks for.
    QTest::newRow("baud rate answered with another")
        << "rfc2217" << int(OtherBaud)
        << baudRefused.toString().arg(u"{path}", u"9600", baudRateSetting.toString().arg(u"9600"));
    // The message holds the waiting time in seconds, computed from ConfirmTimeout, so the row
    // follows a change of that constant.
    QTest::newRow("DTR never confirmed") << "rfc2217" << int(NoDtrAnswer)
                                         << port.arg(outputLinesSetting.toString() + QStringLiteral(": ")
                                                + notConfirmed.toString().arg(QString::number(
                                                    double(NetworkReader::ConfirmTimeout.count()) / 1000.0)));
    QTest::newRow("server leaves during negotiation")
        << "rfc2217" << int(LeavesEarly) << port.arg(serverClosed.toString());
}

void TestNetworkPort::openingFailures()
{
    QFETCH(QString, scheme);
    QFETCH(int, script);
    QFETCH(QString, message);

    ScriptedServer server([script](QTcpSocket &socket, ScriptedServer &s) {
        switch (script) {
        case 1: // never answers
            ScriptedServer::holdUntilReleased(socket, s);
            break;
        // The connection is held after the refusal, so the failure must come from the refusal
        // itself and not from the server leaving.
        case 2:
            ScriptedServer::send(socket, bytes({ 255, 254, 44 }));
            ScriptedServer::holdUntilReleased(socket, s);
            break;
        case 3:
            confirmSettings(socket, s, [](const Request &r) {
                // The rate is four bytes, high byte first: 0x00004b00 is 19200, not the 9600 asked
                // for. The other settings are echoed, so this is the one mismatch.
                return r.code == 1 ? std::optional<QByteArray>(bytes({ 0, 0, 0x4b, 0 })) : echo(r);
            });
            ScriptedServer::holdUntilReleased(socket, s);
            break;
        case 4:
            // Several requests share code 5, so the value has to be tested too. Just the one with
            // value 8 goes unanswered, and the opening must run into the confirmation timeout.
            confirmSettings(socket, s,
                [](const Request &r) { return r.code == 5 && r.value == bytes({ 8 }) ? std::nullopt : echo(r); });
            ScriptedServer::holdUntilReleased(socket, s);
            break;
        case 5: {
            // Waits for a first request and then returns, which ends the connection while the
            // client is still waiting for its confirmations.
            ScriptedServer::send(socket, bytes({ 255, 253, 44 }));
            QByteArray received;
            ScriptedServer::readUntil(
                socket, s, received, [](const QByteArray &sent) { return !requestsIn(sent).empty(); });
            break;
        }
        default:
            break;
        }
    });
    quint16 tcpPort = server.port();
    std::unique_ptr<ScriptedServer> gone;
    if (script == 0) {
        // A port nobody listens on: one that a server just gave up.
        gone = std::make_unique<ScriptedServer>([](QTcpSocket &, ScriptedServer &) {});
        tcpPort = gone->port();
        // The server has to be gone before the port opens, so that its number refuses connections.
        // The scripted server above runs on unused in this case.
        gone.reset();
    }
    ComPort port;
    const QString path = address(qPrintable(scheme), tcpPort);
    port.setDevicePath(path);
    QSignalSpy errors(&port, &ComPort::errorOccurred);
    QSignalSpy connected(&port, &ComPort::connected);
    // Not waited for: the failure comes later, as a failed opening's.
    QVERIFY(port.open());
    QVERIFY(port.isConnecting());
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
    server.release();
    QCOMPARE(connected.size(), 0);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(tcpPort);
    QCOMPARE(errors.at(0).at(0).toString(),
        QString(message).replace(QStringLiteral("{path}"), path).replace(QStringLiteral("%1"), where));
    QVERIFY(!port.isOpen());
}

void TestNetworkPort::rfc2217SetsTheLine()
{
    std::mutex mutex;
    std::vector<Request> seen;
    ScriptedServer server([&](QTcpSocket &socket, ScriptedServer &s) {
        std::vector<Request> requests;
        confirmSettings(socket, s, echo, &requests);
        {
            // The list is stored before the data below is sent. Once the test has received that
            // data, it knows the list is complete.
            const std::lock_guard lock(mutex);
            seen = requests;
        }
        // On the wire the doubled 255 stands for one data byte, so the port must deliver three
        // bytes out of these four.
        ScriptedServer::send(socket, QByteArray("a") + bytes({ 255, 255 }) + "b");
        ScriptedServer::holdUntilReleased(socket, s);
    });
    ComPort port;
    port.setDevicePath(address("rfc2217", server.port()));
    port.setBaudRate(115200);
    LineSettings line;
    line.dataBits = 7;
    line.parity = LineSettings::Parity::Odd;
    line.stopBits = LineSettings::StopBits::Two;
    line.rts = false;
    // The settings go in before open(), because they are what the opening sends to the server.
    port.setLineSettings(line);
    Received received(port);
    QVERIFY(port.open());
    // The literal is split because \xff would otherwise take the b as a further hex digit.
    QTRY_COMPARE(received.data,
        QByteArray("a\xff"
                   "b"));
    server.release();
    const std::lock_guard lock(mutex);
    std::vector<std::pair<int, QByteArray>> got;
    got.reserve(seen.size());
    for (const Request &r : seen)
        got.emplace_back(r.code, r.value);
    // The order counts as well as the values. 115200 is 0x0001c200, sent as four bytes, high byte
    // first. DTR goes on with value 8, and rts = false shows up as value 12. The two masks come
    // last, with code 11 at the very end, as confirmSettings() relies on.
    const std::vector<std::pair<int, QByteArray>> expected { { 1, bytes({ 0, 1, 0xc2, 0 }) }, { 2, bytes({ 7 }) },
        { 3, bytes({ 2 }) }, { 4, bytes({ 2 }) }, { 5, bytes({ 1 }) }, { 5, bytes({ 8 }) }, { 5, bytes({ 12 }) },
        { 10, bytes({ 0x1e }) }, { 11, bytes({ 0xff }) } };
    QVERIFY(got == expected);
}

void TestNetworkPort::rfc2217TellsLinesAndErrors()
{
    ScriptedServer server([](QTcpSocket &socket, ScriptedServer &s) {
        confirmSettings(socket, s, echo);
        // Once the port is open: CTS and DCD on, then a framing error and a break between data.
        s.waitForRelease(1);
        ScriptedServer::send(socket, QByteArray("one\n") + answer(7, bytes({ 0x99 })));
        s.waitForRelease(2);
        // One answer with two bits set, 0x10 and 0x08, must give two loss notices. The text on
        // both sides shows that the answer is cut out of the data without disturbing it.
        ScriptedServer::send(socket, QByteArray("two\n") + answer(6, bytes({ 0x18 })) + QByteArray("three\n"));
        ScriptedServer::holdUntilReleased(socket, s, 3);
    });
    ComPort port;
    port.setDevicePath(address("rfc2217", server.port()));
    port.watchModemLines(ComPort::ModemStatus::CtsOn | ComPort::ModemStatus::DcdOn);
    QSignalSpy lines(&port, &ComPort::modemLinesChanged);
    QSignalSpy connected(&port, &ComPort::connected);
    Received received(port);
    QVERIFY(port.open());
    // The first release waits for `connected`, so the line change meets an open port and not one
    // still negotiating.
    QTRY_COMPARE(connected.size(), 1);
    server.release();
    QTRY_COMPARE(lines.size(), 1);
    QVERIFY(port.carrierDetected());
    // Of the 0x99 sent, the upper four bits are the levels: 0x99 & 0xf0 = 0x90. The lower four are
    // change flags, read separately through takeModemLineChanges().
    QCOMPARE(port.modemStatus() & 0xf0, ComPort::ModemStatus::CtsOn | ComPort::ModemStatus::DcdOn);
    const ComPort::ModemLineChanges changes = port.takeModemLineChanges();
    QVERIFY(changes.cts);
    server.release();
    QTRY_COMPARE(received.data, QByteArray("one\ntwo\nthree\n"));
    using Kind = ComPort::DataLoss::Kind;
    QCOMPARE(received.losses, (std::vector<Kind> { Kind::Framing, Kind::Break }));
    server.release();
}

void TestNetworkPort::hostileServers_data()
{
    QTest::addColumn<QByteArray>("hostile"); // sent after "kept" and the confirmed opening
    QTest::addColumn<bool>("closes"); // the connection ends right after it
    QTest::addColumn<QString>("lostReason"); // empty: the port stays open and "after" arrives

    using namespace FixedText::Port;
    const QString tooLong
        = protocolFault.toString().arg(subnegotiationTooLong.toString().arg(TelnetComPort::MaxSubnegotiation));
    // This sub-negotiation has no end mark. The port must give up at MaxSubnegotiation bytes and
    // not collect all 256 KB.
    QTest::newRow("endless sub-negotiation")
        << bytes({ 255, 250, 44, 107 }) + QByteArray(qsizetype(256) * 1024, 'x') << false << tooLong;
    // 512 KB of 255 become 256 K pairs of 255 241, a command without data. None of it may show up
    // between "kept" and "after".
    QTest::newRow("IAC NOP flood")
        << QByteArray(qsizetype(512) * 1024, Iac).replace(bytes({ 255, 255 }), bytes({ 255, 241 })) << false
        << QString();
    QByteArray garbage;
    // The second byte runs through 251 to 254, Telnet's four option verbs, so 20 rounds send each
    // verb five times for each option: 20 * 256 * 3 = 15360 bytes.
    for (int round = 0; round < 20; ++round)
        for (int option = 0; option < 256; ++option)
            garbage += bytes({ 255, 251 + round % 4, option });
    QTest::newRow("garbage options") << garbage << false << QString();
    // "closed" is a marker and not the expected text: hostileServers() then just checks that the
    // reason names the host and port.
    QTest::newRow("reset mid-sequence") << bytes({ 255, 250, 44, 101, 0 }) << true << QStringLiteral("closed");
}

void TestNetworkPort::hostileServers()
{
    QFETCH(QByteArray, hostile);
    QFETCH(bool, closes);
    QFETCH(QString, lostReason);

    // Counted by the script and read by the test while the script may still be running, hence
    // atomic.
    std::atomic<qint64> answered = 0;
    ScriptedServer server([&](QTcpSocket &socket, ScriptedServer &s) {
        confirmSettings(socket, s, echo);
        s.waitForRelease(1); // the port is open
        ScriptedServer::send(socket, QByteArray("kept"));
        ScriptedServer::send(socket, hostile);
        if (closes) {
            socket.abort();
            return;
        }
        ScriptedServer::send(socket, QByteArray("after"));
        // Reading goes on until the second release, so the client's answers are taken off the
        // socket and counted. The short wait of 20 ms lets the loop notice a release or a stop
        // soon.
        while (s.released() < 2 && !s.stopping() && socket.state() == QAbstractSocket::ConnectedState) {
            if (socket.waitForReadyRead(20))
                answered += socket.readAll().size();
        }
    });
    ComPort port;
    port.setDevicePath(address("rfc2217", server.port()));
    port.setLossPolicy(ComPort::LossPolicy::Reconnect);
    QSignalSpy connected(&port, &ComPort::connected);
    Received received(port);
    QVERIFY(port.open());
    QTRY_COMPARE(connected.size(), 1);
    server.release();
    if (lostReason.isEmpty()) {
        // "after" arriving directly behind "kept" shows that the flood was worked through to its
        // end and added nothing to the data.
        QTRY_COMPARE_WITH_TIMEOUT(received.data, QByteArray("keptafter"), 10000);
        QVERIFY(port.isOpen());
        // Each option is refused once at most: the answers do not grow with the flood (of 15 KB).
        QVERIFY2(answered <= 2048, qPrintable(QString::number(answered)));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!received.lost.isEmpty(), 10000);
        // What came before the fault must still be delivered, though the connection is given up.
        QCOMPARE(received.data, QByteArray("kept"));
        if (lostReason == u"closed")
            QVERIFY(received.lost.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())));
        else
            QCOMPARE(received.lost, lostReason);
    }
    server.release();
}

void TestNetworkPort::silentServerFreezesNothing_data()
{
    using namespace FixedText::Port;
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("connects"); // false: the connection itself is never answered
    QTest::addColumn<QString>("reason"); // %1 the host and port

    // Passing %1 as the first argument puts the placeholder back for host and port. Both arguments
    // go to one arg() call, which replaces them in a single pass; with two chained calls the
    // seconds would land in the restored %1.
    QTest::newRow("connection never answered")
        << "socket" << false
        << connectTimedOut.toString().arg(
               u"%1", QString::number(double(NetworkReader::ConnectTimeout.count()) / 1000.0));
    QTest::newRow("negotiation never answered") << "rfc2217" << true << serverNoComPort.toString();
}

void TestNetworkPort::silentServerFreezesNothing()
{
    QFETCH(QString, scheme);
    QFETCH(bool, connects);
    QFETCH(QString, reason);

    FullBacklogServer silent;
    QTcpServer accepting; // the system accepts for it; nobody ever answers
    if (connects) {
        QVERIFY(accepting.listen(QHostAddress::LocalHost));
    } else if (!silent.full) {
        QSKIP("connections to a full listening queue are answered here");
    }
    const quint16 tcpPort = connects ? accepting.serverPort() : silent.server.serverPort();
    ComPort port;
    const QString path = address(qPrintable(scheme), tcpPort);
    port.setDevicePath(path);
    QSignalSpy errors(&port, &ComPort::errorOccurred);
    QSignalSpy connected(&port, &ComPort::connected);

    // The watch starts before open(), so a connection attempt that blocked the test's thread would
    // count as a stall.
    EventLoopWatch watch;
    QElapsedTimer opening;
    opening.start();
    QVERIFY(port.open());
    QVERIFY(opening.elapsed() < StallLimit.count());
    // A port that is still connecting already counts as open; isConnecting() tells the two states
    // apart, and `connected` marks the change.
    QVERIFY(port.isOpen());
    QVERIFY(port.isConnecting());
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
    QVERIFY2(watch.longestGap() < StallLimit, qPrintable(QString::number(watch.longestGap().count())));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(tcpPort);
    QCOMPARE(errors.at(0).at(0).toString(),
        FixedText::Port::cannotOpen.toString().arg(path, QString(reason).replace(QStringLiteral("%1"), where)));
    QVERIFY(!port.isOpen());
    QVERIFY(!port.isConnecting());
    QCOMPARE(connected.size(), 0);
}

void TestNetworkPort::closeWhileConnectingReturnsAtOnce()
{
    FullBacklogServer silent;
    if (!silent.full)
        QSKIP("connections to a full listening queue are answered here");
    ComPort port;
    port.setDevicePath(address("socket", silent.server.serverPort()));
    QSignalSpy errors(&port, &ComPort::errorOccurred);
    QVERIFY(port.open());
    QTest::qWait(50); // the reader is in the middle of connecting
    QElapsedTimer closing;
    closing.start();
    port.close();
    // close() has to give up the pending connection and not sit out its timeout.
    QVERIFY2(closing.elapsed() < StallLimit.count(), qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!port.isOpen());
    QVERIFY(!port.isConnecting());
    // The abandoned opening tells nothing.
    QTest::qWait(100);
    QCOMPARE(errors.size(), 0);
}

void TestNetworkPort::lostServerIsReopened()
{
    ScriptedServer server([](QTcpSocket &socket, ScriptedServer &s) {
        // connections() numbers the connections from 1, so the text tells which one delivered it.
        // The first script returns right after sending, and its line must still arrive although
        // the connection ends behind it.
        ScriptedServer::send(socket, QByteArray("connection %1\n").replace("%1", QByteArray::number(s.connections())));
        if (s.connections() == 1)
            return; // the server goes away once
        ScriptedServer::holdUntilReleased(socket, s);
    });
    ComPort port;
    port.setDevicePath(address("socket", server.port()));
    PortReconnector reconnector(port);
    reconnector.setEnabled(true);
    QSignalSpy waiting(&reconnector, &PortReconnector::waitingStarted);
    QSignalSpy reopened(&reconnector, &PortReconnector::reopened);
    Received received(port);
    QVERIFY(port.open());
    reconnector.noteOpenedDevice();
    QTRY_COMPARE(waiting.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 5000);
    QTRY_COMPARE(received.data, QByteArray("connection 1\nconnection 2\n"));
    // No folder is watched for a network address, so the reopening here comes from retrying.
    QVERIFY(reconnector.watchedFolders().isEmpty());
    server.release();
}

void TestNetworkPort::absentServerIsTriedLessOften()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 tcpPort = server.serverPort();
    ComPort port;
    port.setDevicePath(address("socket", tcpPort));
    PortReconnector reconnector(port);
    reconnector.setEnabled(true);
    QSignalSpy reopened(&reconnector, &PortReconnector::reopened);
    QVERIFY(port.open());
    // nextPendingConnection() gives null until a connection has arrived, so this wait has to come
    // before it is used.
    QTRY_VERIFY(server.hasPendingConnections());
    // The server goes away altogether: every try is refused.
    std::unique_ptr<QTcpSocket>(server.nextPendingConnection())->abort();
    // close() stops the listening but leaves accepted connections alone; that is why the one in
    // use is aborted separately.
    server.close();
    QTRY_VERIFY(reconnector.isWaiting());
    // The try at once was refused: the next comes later than a device's would.
    QTRY_COMPARE(reconnector.retryInterval(), 2 * PortReconnector::RetryInterval);
    QVERIFY(!port.isOpen());

    // Back on the same port: found at the next try.
    QVERIFY(server.listen(QHostAddress::LocalHost, tcpPort));
    // The wait is longer than in lostServerIsReopened(), because the interval has already grown
    // after refused tries.
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 8000);
    QVERIFY(port.isOpen());
}

void TestNetworkPort::retryAgainstSilentServerFreezesNothing()
{
    // The server sets the line once, goes away, and then takes connections without a word.
    ScriptedServer server([](QTcpSocket &socket, ScriptedServer &s) {
        // The first connection gets its confirmations and then ends, which sets off the
        // reconnector. Later ones are accepted and held in silence, so a retry connects but has
        // its negotiation time out.
        if (s.connections() == 1) {
            confirmSettings(socket, s, echo);
            return;
        }
        ScriptedServer::holdUntilReleased(socket, s);
    });
    ComPort port;
    port.setDevicePath(address("rfc2217", server.port()));
    PortReconnector reconnector(port);
    reconnector.setEnabled(true);
    QSignalSpy errors(&port, &ComPort::errorOccurred);
    QSignalSpy failedTries(&port, &ComPort::tryOpenFailed);
    QSignalSpy reopened(&reconnector, &PortReconnector::reopened);
    QSignalSpy connected(&port, &ComPort::connected);
    QVERIFY(port.open());
    QTRY_COMPARE(connected.size(), 1);

    EventLoopWatch watch;
    QTRY_VERIFY(reconnector.isWaiting());
    // The try at once is under way, and is not waited for.
    QTRY_VERIFY(port.isConnecting());
    // A failed retry is told through tryOpenFailed; errorOccurred must stay silent, as checked
    // below.
    QTRY_COMPARE_WITH_TIMEOUT(failedTries.size(), 1, 10000);
    QVERIFY2(watch.longestGap() < StallLimit, qPrintable(QString::number(watch.longestGap().count())));
    QCOMPARE(failedTries.at(0).at(0).toString(),
        FixedText::Port::cannotOpen.toString().arg(port.devicePath(), FixedText::Port::serverNoComPort.toString()));
    // A failed try only makes the next one later; nothing is shown.
    QVERIFY(reconnector.isWaiting());
    QVERIFY(!port.isOpen());
    // One failed try doubles the interval, and the reconnector goes on waiting.
    QCOMPARE(reconnector.retryInterval(), 2 * PortReconnector::RetryInterval);
    QCOMPARE(errors.size(), 0);
    QCOMPARE(reopened.size(), 0);
    server.release();
}

// This main gives the tests a QCoreApplication without a GUI, whose event loop the timers, sockets
// and QTRY_ waits need.
QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
