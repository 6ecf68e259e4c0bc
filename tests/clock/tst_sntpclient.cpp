#include "recordingclocksetter.h"
#include "sntpclient.h"
#include "socketerror.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

enum class Behaviour {
    Valid,
    Stratum0,
    Stratum16,
    LeapAlarm,
    ZeroTransmit,
    WrongOriginate,
    ShortReply,
    FromOtherPort,
    WrongOriginateThenValid,
    ZeroReceiveThenValid,
    Silent,
    Flood, // answers with a stream of bad replies, for FloodLength at most
    LateReply, // answers correctly, but only after the client has given up
};

// The server's clock runs some way ahead of the client's (an hour unless a test says
// otherwise); it answers with T2 = T1 + ahead and T3 = T2 + 250 ms, so a client whose clock
// does not move sees an offset of ahead + 125 ms.
constexpr seconds ServerAhead = 3600s;
constexpr quint64 ServerProcessing = quint64(1) << 30; // 250 ms
constexpr nanoseconds ProcessingOffset = 125ms;
constexpr nanoseconds ExpectedOffset = ServerAhead + ProcessingOffset;
constexpr milliseconds LateBy = 400ms;
// The flood stops by itself after this long or this many datagrams, whichever comes first.
constexpr seconds FloodLength = 20s;
constexpr int FloodBurst = 50; // datagrams between pauses of a millisecond
constexpr int FloodMaxDatagrams = 1'000'000;

quint64 readBig(const QByteArray &bytes, int offset)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

void writeBig(QByteArray &bytes, int offset, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        bytes[offset + i] = char(value >> (56 - 8 * i));
}

// A small SNTP server on 127.0.0.1 in a thread of its own, since the client blocks the
// test's thread while it waits. Built by hand, independent of the client's packet code.
class FakeSntpServer : public QThread
{
public:
    explicit FakeSntpServer(Behaviour behaviour, seconds ahead = ServerAhead)
        : m_behaviour(behaviour)
        , m_ahead(quint64(ahead.count()) << 32)
    {
        start();
        m_ready.acquire();
    }
    ~FakeSntpServer() override
    {
        m_stop = true;
        wait();
    }

    quint16 port() const { return m_port; }
    // The client ports the requests came from, in order.
    QList<quint16> clientPorts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_clientPorts;
    }
    int floodSent() const { return m_floodSent; }
    bool floodEnded() const { return m_floodEnded; }

protected:
    void run() override
    {
        QUdpSocket socket;
        QUdpSocket otherSocket;
        const bool bound = socket.bind(QHostAddress::LocalHost, 0) && otherSocket.bind(QHostAddress::LocalHost, 0);
        m_port = bound ? socket.localPort() : 0;
        m_ready.release();

        while (!m_stop) {
            if (!socket.waitForReadyRead(20))
                continue;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram request = socket.receiveDatagram();
                {
                    QMutexLocker lock(&m_mutex);
                    m_clientPorts.append(request.senderPort());
                }
                answer(socket, otherSocket, request);
            }
        }
    }

private:
    // The answer to a request that carried t1.
    QByteArray reply(quint64 t1, quint8 leap, quint8 stratum) const
    {
        QByteArray bytes(48, '\0');
        bytes[0] = char((leap << 6) | (3 << 3) | 4);
        bytes[1] = char(stratum);
        writeBig(bytes, 16, t1 + m_ahead - (quint64(60) << 32)); // reference
        writeBig(bytes, 24, t1); // originate
        writeBig(bytes, 32, t1 + m_ahead); // receive
        writeBig(bytes, 40, t1 + m_ahead + ServerProcessing); // transmit
        return bytes;
    }

    void answer(QUdpSocket &socket, QUdpSocket &otherSocket, const QNetworkDatagram &request)
    {
        const QByteArray data = request.data();
        if (data.size() < 48)
            return;
        const auto send = [&](QUdpSocket &from, const QByteArray &bytes) {
            from.writeDatagram(bytes, request.senderAddress(), quint16(request.senderPort()));
        };
        const quint64 t1 = readBig(data, 40);
        QByteArray bytes = reply(t1, 0, 2);
        switch (m_behaviour) {
        case Behaviour::Valid:
            break;
        case Behaviour::Stratum0:
            bytes = reply(t1, 0, 0);
            break;
        case Behaviour::Stratum16:
            bytes = reply(t1, 0, 16);
            break;
        case Behaviour::LeapAlarm:
            bytes = reply(t1, 3, 2);
            break;
        case Behaviour::ZeroTransmit:
            writeBig(bytes, 40, 0);
            break;
        case Behaviour::WrongOriginate:
            writeBig(bytes, 24, readBig(bytes, 24) + 1);
            break;
        case Behaviour::ShortReply:
            bytes.truncate(47);
            break;
        case Behaviour::FromOtherPort:
            send(otherSocket, bytes);
            return;
        case Behaviour::WrongOriginateThenValid:
            send(socket, reply(t1 - (quint64(5) << 32), 0, 2)); // the answer to an older request
            break;
        case Behaviour::ZeroReceiveThenValid: {
            QByteArray zeroReceive = bytes;
            writeBig(zeroReceive, 32, 0);
            send(socket, zeroReceive);
            break;
        }
        case Behaviour::Silent:
            return;
        case Behaviour::Flood:
            writeBig(bytes, 24, t1 + 1); // not our request's answer
            flood([&] { send(socket, bytes); });
            return;
        case Behaviour::LateReply:
            QThread::msleep(ulong(LateBy.count()));
            break;
        }
        send(socket, bytes);
    }

    template <class Send> void flood(Send send)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!m_stop && m_floodSent < FloodMaxDatagrams && milliseconds(elapsed.elapsed()) < FloodLength) {
            for (int i = 0; i < FloodBurst; ++i)
                send();
            m_floodSent += FloodBurst;
            std::this_thread::sleep_for(1ms); // leaves the other core something
        }
        m_floodEnded = true;
    }

    const Behaviour m_behaviour;
    const quint64 m_ahead; // units of 2^-32 s
    QSemaphore m_ready;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_floodSent = 0;
    std::atomic<bool> m_floodEnded = false;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<quint16> m_clientPorts;
};

system_clock::time_point utc(year_month_day date, seconds timeOfDay = 0s)
{
    return sys_days(date) + timeOfDay;
}

qint64 ticks(system_clock::time_point time)
{
    return qint64(time.time_since_epoch().count());
}

} // namespace

Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(system_clock::time_point)
Q_DECLARE_METATYPE(seconds)

class TestSntpClient : public QObject
{
    Q_OBJECT

private slots:
    void serverBehaviour_data();
    void serverBehaviour();
    void setsTheRealClockPlusTheOffset();
    void refusingSetterFails();
    void hostThatCannotBeFound_data();
    void hostThatCannotBeFound();
    void unreachablePortIsANetworkError();
    void noSocketCanBeCreated();
    void socketKeepsItsPortUntilDeactivated();
    void hostChangeKeepsThePort();
    void lateReplyToAnEarlierQueryIsNotTaken();
    void replyFloodDoesNotOutlastTheWait();

private:
    static constexpr milliseconds Timeout = 300ms;
};

void TestSntpClient::serverBehaviour_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<system_clock::time_point>("now");
    QTest::addColumn<seconds>("serverAhead");
    QTest::addColumn<bool>("synchronised");

    const auto y1970 = utc(1970y / January / 1);
    const auto y2024 = utc(2024y / March / 1, 12h);
    const auto y2040 = utc(2040y / January / 1, 12h);
    QTest::newRow("valid reply") << Behaviour::Valid << y2024 << ServerAhead << true;
    QTest::newRow("valid reply after the 2036 era wrap") << Behaviour::Valid << y2040 << ServerAhead << true;
    // A clock far off is what Time Sync is there for: no plausibility limit on the offset.
    QTest::newRow("valid reply, local clock reset to 1970")
        << Behaviour::Valid << y1970 << duration_cast<seconds>(y2024 - y1970) << true;
    QTest::newRow("wrong originate, then the valid reply")
        << Behaviour::WrongOriginateThenValid << y2024 << ServerAhead << true;
    QTest::newRow("zero receive timestamp, then the valid reply")
        << Behaviour::ZeroReceiveThenValid << y2024 << ServerAhead << true;
    QTest::newRow("stratum 0 (kiss-o'-death)") << Behaviour::Stratum0 << y2024 << ServerAhead << false;
    QTest::newRow("stratum 16") << Behaviour::Stratum16 << y2024 << ServerAhead << false;
    QTest::newRow("leap indicator 3") << Behaviour::LeapAlarm << y2024 << ServerAhead << false;
    QTest::newRow("zero transmit timestamp") << Behaviour::ZeroTransmit << y2024 << ServerAhead << false;
    QTest::newRow("wrong originate") << Behaviour::WrongOriginate << y2024 << ServerAhead << false;
    QTest::newRow("short reply") << Behaviour::ShortReply << y2024 << ServerAhead << false;
    QTest::newRow("reply from another port") << Behaviour::FromOtherPort << y2024 << ServerAhead << false;
    QTest::newRow("no reply") << Behaviour::Silent << y2024 << ServerAhead << false;
}

void TestSntpClient::serverBehaviour()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(system_clock::time_point, now);
    QFETCH(seconds, serverAhead);
    QFETCH(bool, synchronised);
    FakeSntpServer server(behaviour, serverAhead);
    QVERIFY(server.port() != 0);
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setTimeout(Timeout);
    client.setTimeSource([now] { return now; }); // a clock that stands still: T1 = T4

    QCOMPARE(client.syncTime(), synchronised);

    QCOMPARE(server.clientPorts().size(), 1);
    if (synchronised) {
        QCOMPARE(setter.calls.size(), 1);
        QCOMPARE(
            ticks(setter.calls.first()), ticks(now + round<system_clock::duration>(serverAhead + ProcessingOffset)));
    } else {
        QVERIFY(setter.calls.isEmpty());
    }
}

void TestSntpClient::setsTheRealClockPlusTheOffset()
{
    FakeSntpServer server(Behaviour::Valid);
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setTimeout(Timeout);

    const auto before = system_clock::now();
    QVERIFY(client.syncTime());
    const auto after = system_clock::now();

    // T4 - T1 is somewhere inside [before, after]: the target is arrival + 3600.125 s - (T4 - T1) / 2.
    QCOMPARE(setter.calls.size(), 1);
    const auto target = setter.calls.first();
    QVERIFY(target >= before + ExpectedOffset - (after - before));
    QVERIFY(target <= after + ExpectedOffset);
}

void TestSntpClient::refusingSetterFails()
{
    FakeSntpServer server(Behaviour::Valid);
    RecordingClockSetter setter;
    setter.accepts = false; // no right to change the system time
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setTimeout(Timeout);

    QVERIFY(!client.syncTime());
    QCOMPARE(setter.calls.size(), 1);
}

void TestSntpClient::hostThatCannotBeFound_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("textStart");

    // 11001 when the name server says there is no such name; 11002 when none answers.
    QTest::newRow("unresolvable name") << QStringLiteral("nonexistent.invalid")
                                       << QStringLiteral("Socket Error # 1100");
    QTest::newRow("empty host") << QString() << QStringLiteral("Socket Error # 11001\r\n");
}

void TestSntpClient::hostThatCannotBeFound()
{
    QFETCH(QString, host);
    QFETCH(QString, textStart);
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(host);
    client.setTimeout(Timeout);

    try {
        client.syncTime();
        QFAIL("no SocketError thrown");
    } catch (const SocketError &error) {
        QVERIFY2(error.message().startsWith(textStart), error.what());
    }
    QVERIFY(setter.calls.isEmpty());
}

void TestSntpClient::unreachablePortIsANetworkError()
{
    quint16 closedPort = 0;
    {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        closedPort = probe.localPort();
    }
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(closedPort);
    client.setTimeout(Timeout);

    try {
        client.syncTime();
        QFAIL("no SocketError thrown");
    } catch (const SocketError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Socket Error # 10061\r\n")), error.what());
    }
    QVERIFY(setter.calls.isEmpty());
}

void TestSntpClient::noSocketCanBeCreated()
{
#if !defined(Q_OS_UNIX)
    QSKIP("uses the Unix file descriptor limit");
#else
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setTimeout(Timeout);

    // Use up every file descriptor the process may have.
    rlimit original {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = qMin<rlim_t>(original.rlim_cur, 256);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    QList<int> filler;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        filler.append(fd);
    const auto restore = qScopeGuard([&] {
        for (const int fd : std::as_const(filler))
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &original);
    });

    try {
        client.syncTime();
        QFAIL("no SocketError thrown");
    } catch (const SocketError &error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot allocate socket."));
    }
    QVERIFY(!client.isActive());
#endif
}

void TestSntpClient::socketKeepsItsPortUntilDeactivated()
{
    FakeSntpServer server(Behaviour::Valid);
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setTimeout(Timeout);
    QVERIFY(!client.isActive());

    QVERIFY(client.syncTime());
    const quint16 localPort = client.localPort();
    QVERIFY(localPort != 0);
    QVERIFY(client.syncTime());
    QCOMPARE(server.clientPorts(), QList<quint16>({ localPort, localPort }));

    client.deactivate();
    QVERIFY(!client.isActive());
    QCOMPARE(client.localPort(), quint16(0));
    // Closed for real: the port is free again.
    QUdpSocket reuse;
    QVERIFY(reuse.bind(QHostAddress::AnyIPv4, localPort));
    reuse.close();

    // A later query opens a new socket.
    QVERIFY(client.syncTime());
    QCOMPARE(server.clientPorts().size(), 3);
    QCOMPARE(setter.calls.size(), 3);
}

void TestSntpClient::hostChangeKeepsThePort()
{
    FakeSntpServer first(Behaviour::Valid);
    FakeSntpServer second(Behaviour::Valid);
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(first.port());
    client.setTimeout(Timeout);

    QVERIFY(client.syncTime());
    client.setHost(QStringLiteral("localhost"));
    client.setPort(second.port());
    QVERIFY(client.syncTime());

    QCOMPARE(first.clientPorts(), QList<quint16>({ client.localPort() }));
    QCOMPARE(second.clientPorts(), QList<quint16>({ client.localPort() }));
}

void TestSntpClient::lateReplyToAnEarlierQueryIsNotTaken()
{
    // Each reply comes 400 ms after its request, after the client's 300 ms wait: the reply
    // to the first query arrives during or before the second and must not count for it.
    FakeSntpServer server(Behaviour::LateReply);
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setTimeout(Timeout);
    auto now = utc(2024y / March / 1, 12h);
    client.setTimeSource([&now] { return now += 1s; });

    QVERIFY(!client.syncTime());
    QVERIFY(!client.syncTime());
    QTest::qWait(int((LateBy + 100ms).count())); // both late replies are in the socket now
    QVERIFY(!client.syncTime());

    QVERIFY(setter.calls.isEmpty());
}

void TestSntpClient::replyFloodDoesNotOutlastTheWait()
{
    // The server answers the request with a stream of bad replies from its own address and
    // port. Reading the time for each datagram's arrival takes a millisecond here, as on a busy
    // machine, so the client falls behind the flood and its socket never runs empty.
    FakeSntpServer server(Behaviour::Flood);
    RecordingClockSetter setter;
    SntpClient client(setter);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setTimeout(Timeout);
    const auto now = utc(2024y / March / 1, 12h);
    client.setTimeSource([now] {
        std::this_thread::sleep_for(1ms);
        return now;
    });

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!client.syncTime());
    const milliseconds took(elapsed.elapsed());

    QVERIFY(server.floodSent() > 0);
    // Gave up while the flood went on, within a bound generous for a loaded machine.
    QVERIFY2(!server.floodEnded(), QByteArray::number(qint64(took.count())).constData());
    QVERIFY2(took < Timeout + 5s, QByteArray::number(qint64(took.count())).constData());
    QVERIFY(setter.calls.isEmpty());
}

QTEST_GUILESS_MAIN(TestSntpClient)
#include "tst_sntpclient.moc"
