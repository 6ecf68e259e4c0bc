/*
 * Runs the simulator as a child process and checks that the bytes it sends through its
 * pseudo-terminal are exactly those that StreamGenerator or Script produce in this process. The
 * tests that read follow one path: start() launches the program and learns the slave's path,
 * RawReader or QSerialPort collects the bytes, and after the port is closed or the process
 * terminated the exit code is checked. One test needs no terminal and looks only at a printed
 * checksum.
 */
#include "script.h"
#include "streamgenerator.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSerialPort>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Kind = StreamGenerator::Kind;

namespace {

// The program's side of the cable: the slave opened the way a serial port is, made raw
// without flushing what is already waiting.
class RawReader
{
public:
    explicit RawReader(const QString &path)
    {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; O_NONBLOCK
        // keeps read() from hanging past its deadline when poll() has returned but no data is
        // there.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        termios tio {};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~RawReader() { close(); }
    RawReader(const RawReader &) = delete;
    RawReader &operator=(const RawReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Resetting m_fd lets a test close the port early and still leave the destructor to run: the
    // second call does nothing.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Reads until `count` bytes came, `end` was seen or the time is up.
    QByteArray read(qsizetype count, QByteArrayView end = {}, std::chrono::milliseconds timeout = 20s)
    {
        QByteArray received;
        const QDeadlineTimer deadline(timeout);
        // With an empty end only the count and the deadline apply. On a timeout the bytes received
        // so far are returned, so the caller has to check what it got.
        while (received.size() < count && (end.isEmpty() || !received.endsWith(end)) && !deadline.hasExpired()) {
            pollfd fd { m_fd, POLLIN, 0 };
            // Waits in slices of at most 100 ms, less when the deadline is nearer; a timeout or an
            // interrupted poll goes back to the loop's conditions.
            if (::poll(&fd, 1, int(std::min<qint64>(deadline.remainingTime(), 100))) <= 0)
                continue;
            if (fd.revents & POLLHUP)
                break; // the simulator went away
            char buffer[65536];
            const qsizetype wanted = std::min<qsizetype>(sizeof buffer, count - received.size());
            // With an end marker the bytes are taken one at a time, so endsWith() is tested after
            // each and nothing behind the marker is swallowed. Without one, blocks of up to 65536
            // bytes are read, but not more than count still lacks.
            const ssize_t n = ::read(m_fd, buffer, size_t(end.isEmpty() ? wanted : 1));
            if (n > 0)
                received.append(buffer, n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        return received;
    }

private:
    int m_fd = -1;
};

// Gives the hex text that the simulator's summary and its --print-checksum-only output are
// compared with.
QByteArray checksumHex(QByteArrayView bytes)
{
    Fnv1a64 hash;
    hash.update(bytes);
    return hash.hex();
}

// Owns the process: when a failed check leaves a test early, the QProcess destructor kills a
// simulator that is still running.
struct Simulator
{
    QProcess process;
    int port = -1;
    QString path;
};

// Starts the simulator and reads its first line, "<port> <path>".
bool start(Simulator &sim, const QStringList &arguments)
{
    sim.process.start(QStringLiteral(VANTREEL_SIM_PATH), arguments);
    if (!sim.process.waitForStarted(5000))
        return false;
    // Output can arrive in pieces, so this waits until a whole line is there; the 5 s limit
    // applies to each wait, not to the sum.
    while (!sim.process.canReadLine()) {
        if (!sim.process.waitForReadyRead(5000))
            return false;
    }
    const QList<QByteArray> fields = sim.process.readLine().trimmed().split(' ');
    if (fields.size() != 2)
        return false;
    sim.port = fields[0].toInt();
    sim.path = QString::fromLocal8Bit(fields[1]);
    return true;
}

} // namespace

class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void announcesItsPort();
    void streamArrivesWhole_data();
    void streamArrivesWhole();
    void streamStopsWhenReaderLeaves();
    void scriptArrivesWhole_data();
    void scriptArrivesWhole();
    void serialPortReadsTheSession();
    void stopsOnTerminate();
    void printsChecksumWithoutPty();
};

void TestSimulator::announcesItsPort()
{
    Simulator sim;
    QVERIFY(start(sim, { QStringLiteral("--script") }));
    QVERIFY2(sim.path.startsWith(u"/dev/pts/"), qPrintable(sim.path));
    // "/dev/pts/" is nine characters long, so mid(9) is the terminal's number: /dev/pts/5 must be
    // announced as port 1005.
    QCOMPARE(sim.port, 1000 + sim.path.mid(9).toInt());
    QVERIFY(QFile::exists(sim.path));
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(5000));
}

void TestSimulator::streamArrivesWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("seed");
    QTest::newRow("binary, 1 MB") << QStringLiteral("binary") << qsizetype(1000000) << 65536 << 7;
    QTest::newRow("text, small writes") << QStringLiteral("text") << qsizetype(200000) << 1000 << 3;
}

void TestSimulator::streamArrivesWhole()
{
    QFETCH(QString, kind);
    QFETCH(qsizetype, bytes);
    QFETCH(int, chunk);
    QFETCH(int, seed);
    Simulator sim;
    QVERIFY(start(sim,
        { QStringLiteral("--stream"), kind, QStringLiteral("--bytes"), QString::number(bytes),
            QStringLiteral("--chunk"), QString::number(chunk), QStringLiteral("--seed"), QString::number(seed) }));
    RawReader reader(sim.path);
    QVERIFY(reader.isOpen());
    const QByteArray received = reader.read(bytes);
    // Generated in one go, without the chunk size that the simulator was given, so the size of the
    // writes must not show in the bytes.
    const QByteArray expected
        = StreamGenerator::generate(kind == u"text" ? Kind::Text : Kind::Binary, bytes, std::uint64_t(seed));
    // The size is compared first, so a loss is reported as two numbers and not just as a mismatch.
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);

    // Everything delivered: closing the port ends the simulator, and its summary vouches for
    // the same bytes.
    reader.close();
    QVERIFY(sim.process.waitForFinished(5000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    // Read after the process has finished, so the summary is complete. The space before the number
    // keeps 1000000 from matching the tail of a longer one such as 21000000.
    const QByteArray summary = sim.process.readAllStandardError();
    QVERIFY2(summary.contains(" " + QByteArray::number(bytes) + " bytes"), summary.constData());
    QVERIFY2(summary.contains("fnv1a64 " + checksumHex(expected)), summary.constData());
}

void TestSimulator::streamStopsWhenReaderLeaves()
{
    Simulator sim;
    QVERIFY(start(sim,
        { QStringLiteral("--stream"), QStringLiteral("binary"), QStringLiteral("--bytes"),
            QStringLiteral("1000000000") }));
    RawReader reader(sim.path);
    QVERIFY(reader.isOpen());
    // Takes 100000 of 1000000000 bytes. What remains is far more than a terminal buffers, so the
    // simulator cannot be done when the port closes.
    QCOMPARE(reader.read(100000).size(), 100000);
    reader.close();
    QVERIFY(sim.process.waitForFinished(10000));
    // NormalExit means the process ended by itself with an exit code and was not killed by a
    // signal when the terminal lost its reader.
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 1); // it could not write the whole stream
    QVERIFY(sim.process.readAllStandardError().contains("reader left early"));
}

void TestSimulator::scriptArrivesWhole_data()
{
    QTest::addColumn<QStringList>("arguments");
    // How long the test waits between learning the path and opening it.
    QTest::addColumn<std::chrono::milliseconds>("openAfter");
    QTest::newRow("sent once the port is open") << QStringList { QStringLiteral("--script") } << 0ms;
    // Raw before anyone opens it: CR stays CR, nothing is cooked or lost while waiting.
    QTest::newRow("sent before the port is open")
        << QStringList { QStringLiteral("--no-wait"), QStringLiteral("--hold-ms"), QStringLiteral("20000") } << 1500ms;
}

void TestSimulator::scriptArrivesWhole()
{
    QFETCH(QStringList, arguments);
    QFETCH(std::chrono::milliseconds, openAfter);
    Simulator sim;
    QVERIFY(start(sim, arguments));
    QTest::qWait(int(openAfter.count()));
    RawReader reader(sim.path);
    QVERIFY(reader.isOpen());
    // 1 << 20 (1048576) is just an upper bound; the session's last line is what should end the
    // read.
    const QByteArray received = reader.read(1 << 20, "Session end\r\n");

    // Samples with bytes that terminal processing could alter or swallow, such as CR, DEL, and
    // 0x04, which means end of file on a cooked terminal. The one with a zero byte passes its
    // length, 5, because the constructor would otherwise stop at the zero. A failure here names
    // the lost piece in hex, while the full comparison below says only yes or no.
    for (const QByteArray &known : { QByteArray("Temperature 21.5 C\r\n"), QByteArray("Cursor \x1b[1B down\r\n"),
             QByteArray("Column\tseparated\tvalues\r\n"), QByteArray("DEL \x7f and 0x80 \x80 bytes\r\n"),
             QByteArray("Pressure 1013.2 hPa\r\n"), QByteArray("\r\n\x00\xff\x04", 5), QByteArray("ABC\x04") })
        QVERIFY2(received.contains(known), known.toHex(' ').constData());
    QVERIFY(received.size() > 4000); // the burst
    QVERIFY(received == Script::sessionBytes(1));

    reader.close();
    QVERIFY(sim.process.waitForFinished(5000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
}

void TestSimulator::serialPortReadsTheSession()
{
    // What the program itself uses: an exclusive open that sets its own line settings.
    Simulator sim;
    QVERIFY(start(sim, { QStringLiteral("--script") }));
    QSerialPort port(sim.path);
    port.setBaudRate(115200);
    QVERIFY2(port.open(QIODevice::ReadOnly), qPrintable(port.errorString()));
    QByteArray received;
    QDeadlineTimer deadline(20s);
    // waitForReadyRead() fetches data without a running event loop; its 100 ms limit lets the loop
    // look at the deadline again.
    while (!received.endsWith("Session end\r\n") && !deadline.hasExpired()) {
        if (port.waitForReadyRead(100))
            received += port.readAll();
    }
    QVERIFY(received == Script::sessionBytes(1));
    port.close();
    QVERIFY(sim.process.waitForFinished(5000));
    QCOMPARE(sim.process.exitCode(), 0);
}

void TestSimulator::stopsOnTerminate()
{
    // Waiting for a reader, and again in the middle of a looping session.
    Simulator waiting;
    // Nobody opens the path here, so the request to stop arrives while there is no reader.
    QVERIFY(start(waiting, { QStringLiteral("--loop") }));
    waiting.process.terminate();
    QVERIFY(waiting.process.waitForFinished(5000));
    QCOMPARE(waiting.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(waiting.process.exitCode(), 0);

    Simulator playing;
    QVERIFY(start(playing, { QStringLiteral("--loop") }));
    RawReader reader(playing.path);
    // read() also returns on a timeout, with whatever it has; endsWith() makes sure that the
    // marker really came. The reader stays open while the process is terminated.
    QVERIFY(reader.read(1 << 20, "Humidity 48 %\r\n").endsWith("Humidity 48 %\r\n"));
    playing.process.terminate();
    QVERIFY(playing.process.waitForFinished(5000));
    QCOMPARE(playing.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(playing.process.exitCode(), 0);
}

void TestSimulator::printsChecksumWithoutPty()
{
    // start() would not do here, as it expects a line with port and path; the checksum must be all
    // that standard output holds.
    QProcess process;
    process.start(QStringLiteral(VANTREEL_SIM_PATH),
        { QStringLiteral("--stream"), QStringLiteral("text"), QStringLiteral("--seed"), QStringLiteral("11"),
            QStringLiteral("--print-checksum-only"), QStringLiteral("123457") });
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput().trimmed(), checksumHex(StreamGenerator::generate(Kind::Text, 123457, 11)));
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
