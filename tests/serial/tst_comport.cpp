#include "comport.h"
#include "fakelinestatesource.h"
#include "fakereadclock.h"
#include "portnames.h"
#include "private/portreader.h"
#include "pseudoterminal.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LineSettings)

namespace {

quint16 portOf(const PseudoTerminal &pty)
{
    return quint16(1000 + pty.slaveIndex());
}

// The framing bits the driver holds for the pty: the master reads the slave's termios.
// PARODD and CMSPAR count only with PARENB, which a pty never keeps (nor another CSIZE than
// CS8: those it refuses, see openErrors).
struct Framing
{
    tcflag_t cflag = 0;
    tcflag_t iflag = 0;
};

Framing framingOf(const PseudoTerminal &pty)
{
    termios tio {};
    if (::tcgetattr(pty.masterFd(), &tio) != 0)
        return { ~tcflag_t(0), ~tcflag_t(0) };
    return { tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tio.c_iflag & (IXON | IXOFF) };
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20240601);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

std::chrono::nanoseconds processCpuTime()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A port on a fresh pseudo-terminal that records what its slots see.
struct Fixture
{
    PseudoTerminal pty;
    ComPort port;
    QByteArray received;
    QList<qsizetype> counts;
    QStringList errors;

    Fixture()
    {
        port.setPortNumber(portOf(pty));
        QObject::connect(&port, &ComPort::errorOccurred, [this](const QString &text) { errors.append(text); });
    }
    // The slot reads exactly what it is told of.
    void readEverything()
    {
        QObject::connect(&port, &ComPort::bytesAvailable, [this](qsizetype count) {
            counts.append(count);
            received += port.read(count).toByteArray();
        });
    }
};

// permissionDenied runs the port's opening in a child process started as
// "<this program> --open-port-as-probe <port number>".
constexpr const char *openProbeFlag = "--open-port-as-probe";

enum ProbeExit : int {
    ProbeOpenFailed = 0,
    ProbeOpened = 101,
    ProbeCannotDropRoot = 102,
    ProbeCannotStart = 103,
};

int runOpenProbe(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    ComPort port;
    QObject::connect(&port, &ComPort::errorOccurred, [](const QString &message) {
        const QByteArray text = message.toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    });
    port.setPortNumber(quint16(QByteArray(argv[2]).toUInt()));
    return port.open() ? ProbeOpened : ProbeOpenFailed;
}

} // namespace

class TestComPort : public QObject
{
    Q_OBJECT

private slots:
    void init() { PortNames::clearDeviceOverrides(); }

    void everyByteOnceInOrder();
    void unreadBytesAnnouncedAgainWithGrownCount();
    void readTimesGoWithTheBytes();
    void fullStoreStopsReadingAndResumes();
    void readerStaysCloseBehindTheSlots();
    void oneBatchPerDelivery();
    void closeInsideDeliveryDefersAndReopens();
    void deferredOpenFailureIsReported();
    void slotExceptionReportedAndDeliveryGoesOn();
    void readingMoreThanToldFailsInTheSlot();
    void openErrors_data();
    void openErrors();
    void deviceInUse();
    void devicePathTooLong();
    void lockFolderCannotBeWritten();
    void permissionDenied();
    void overrideReachesPseudoTerminal();
    void framingHandedToTheDriver_data();
    void framingHandedToTheDriver();
    void lineSettingsReachTheDevice_data();
    void lineSettingsReachTheDevice();
    void outputLinesAtOpening_data();
    void outputLinesAtOpening();
    void refusedOutputLinesFailTheOpening();
    void shortText_data();
    void shortText();
    void farEndClosingReportsOnceWithoutSpinning();
    void bytesWaitingAtOpeningAreTakenBeforeItIsTold();
    void hangUpBehindAFullStoreKeepsEveryByte();
};

void TestComPort::everyByteOnceInOrder()
{
    Fixture f;
    QVERIFY(f.pty.isValid());
    // A mix of byte-wise and block reads, and a check that the count is exact: after
    // reading `count` bytes nothing more is readable in this delivery.
    bool exact = true;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        const qsizetype single = std::min<qsizetype>(count, 7);
        for (qsizetype i = 0; i < single; ++i)
            f.received += char(f.port.readByte());
        f.received += f.port.read(count - single).toByteArray();
        exact = exact && f.port.read(1).isEmpty();
    });
    QVERIFY(f.port.open());

    const QByteArray sent = randomBytes(static_cast<qsizetype>(4 * 1024) * 1024);
    std::atomic<bool> written = false;
    std::thread writer([&] {
        QRandomGenerator generator(7);
        qsizetype done = 0;
        bool ok = true;
        while (ok && done < sent.size()) {
            const qsizetype chunk = std::min<qsizetype>(sent.size() - done, 1 + generator.bounded(70000));
            ok = f.pty.write(sent.mid(done, chunk));
            done += chunk;
            if (generator.bounded(8) == 0)
                std::this_thread::sleep_for(1ms);
        }
        written = ok;
    });
    QTRY_COMPARE_WITH_TIMEOUT(f.received.size(), sent.size(), 30000);
    writer.join();
    QVERIFY(written);
    QVERIFY(f.received == sent);
    QVERIFY(exact);
    QVERIFY(f.errors.isEmpty());
}

void TestComPort::unreadBytesAnnouncedAgainWithGrownCount()
{
    Fixture f;
    bool readNow = false;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        f.counts.append(count);
        if (readNow)
            f.received += f.port.read(count).toByteArray();
    });
    QVERIFY(f.port.open());

    QVERIFY(f.pty.write("hello"));
    QTRY_COMPARE(f.counts, QList<qsizetype> { 5 });
    QTest::qWait(50);
    QCOMPARE(f.counts.size(), 1); // nothing new arrived: no second announcement

    readNow = true;
    QVERIFY(f.pty.write(" world"));
    QTRY_COMPARE(f.counts.size(), 2);
    QCOMPARE(f.counts.at(1), 11);
    QCOMPARE(f.received, QByteArray("hello world"));
}

// Each read keeps its time through the queue, the bytes QSerialPort holds while the store is
// full, and the bytes a slot leaves unread. The UI thread runs no event loop while the reads
// are made, so the first announcement holds several of them.
void TestComPort::readTimesGoWithTheBytes()
{
    const FakeReadClock::Time start(std::chrono::hours(480000));
    FakeReadClock clock(start);
    Fixture f;
    f.port.setReadClock([&clock] { return clock.now(); });
    f.port.setStoreLimit(4);
    QList<int> byteTimes; // of every byte read, in ms after the start
    bool wellFormed = true;
    bool readAll = false;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        f.counts.append(count);
        const std::span<const ComPort::ReadMark> marks = f.port.readTimes();
        wellFormed = wellFormed && !marks.empty() && marks.front().offset == 0
            && std::adjacent_find(
                   marks.begin(), marks.end(), [](const auto &a, const auto &b) { return a.offset >= b.offset; })
                == marks.end()
            && marks.back().offset < count;
        const QByteArray taken = f.port.read(readAll ? count : 1).toByteArray();
        f.received += taken;
        for (qsizetype i = 0; i < taken.size(); ++i) {
            const auto read = std::find_if(marks.rbegin(), marks.rend(), [i](const auto &m) { return m.offset <= i; });
            byteTimes.append(read == marks.rend() ? -1 : int((read->time - start) / 1ms));
        }
    });
    QVERIFY(f.port.open());

    // "cdef" fills the store: "ef" waits in QSerialPort's buffer, and "gh" joins it there.
    const QList<QPair<QByteArray, int>> reads { { "ab", 10 }, { "cdef", 20 }, { "gh", 30 } };
    for (const auto &[bytes, ms] : reads) {
        clock.set(start + std::chrono::milliseconds(ms));
        const int before = clock.readings();
        QVERIFY(f.pty.write(bytes));
        QVERIFY(clock.waitForReadingAfter(before));
    }
    // The slot reads one byte of "abcd": the rest is told again with what follows.
    QTRY_COMPARE(f.counts.size(), 1);
    QCOMPARE(f.counts.at(0), 4);
    readAll = true;
    clock.set(start + 40ms);
    QVERIFY(f.pty.write("i"));
    QTRY_COMPARE(f.received, QByteArray("abcdefghi"));
    QCOMPARE(byteTimes, (QList<int> { 10, 10, 20, 20, 20, 20, 30, 30, 40 }));
    QVERIFY(wellFormed);
    QVERIFY(!f.port.hasUntoldBytes());
}

void TestComPort::fullStoreStopsReadingAndResumes()
{
    // A slow slot that reads half of what it is told of: the store fills to its bound, the
    // reader stops taking bytes (the writer blocks on the full pseudo-terminal) and takes
    // them again as the slot catches up; nothing is lost or repeated.
    Fixture f;
    constexpr qsizetype Limit = static_cast<qsizetype>(64) * 1024;
    f.port.setStoreLimit(Limit);
    bool drain = false;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        f.counts.append(count);
        f.received += f.port.read(drain ? count : (count + 1) / 2).toByteArray();
    });
    QVERIFY(f.port.open());

    const QByteArray sent = randomBytes(static_cast<qsizetype>(3 * 1024) * 1024);
    std::atomic<bool> written = false;
    std::thread writer([&] { written = f.pty.write(sent, 20s); });
    QTRY_VERIFY_WITH_TIMEOUT(f.received.size() > sent.size() - Limit, 20000);
    writer.join();
    QVERIFY(written);
    drain = true;
    QVERIFY(f.pty.write("Z"));
    QTRY_COMPARE(f.received.size(), sent.size() + 1);
    QVERIFY(f.received == sent + "Z");
    QCOMPARE(*std::max_element(f.counts.cbegin(), f.counts.cend()), Limit);
}

void TestComPort::readerStaysCloseBehindTheSlots()
{
    // With the store's own bound, a stream faster than the slots is held back at the device
    // once a few MiB wait unread: what the window shows lags the line by well under a second
    // of its reading, and nothing is lost on the way.
    Fixture f;
    bool reading = false;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        if (reading)
            f.received += f.port.read(count).toByteArray();
    });
    QVERIFY(f.port.open());

    const QByteArray sent = randomBytes(static_cast<qsizetype>(32) * 1024 * 1024);
    std::atomic<qint64> written = 0;
    std::thread writer([&] {
        while (written < sent.size()) {
            pollfd p { f.pty.masterFd(), POLLOUT, 0 };
            if (::poll(&p, 1, 20000) <= 0)
                return;
            const ssize_t n = ::write(f.pty.masterFd(), sent.constData() + written, size_t(sent.size() - written));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            written += std::max<ssize_t>(n, 0);
        }
    });
    // Until the writer is held back (no progress for a second) or done.
    qint64 before = -1;
    while (written != before && written < sent.size()) {
        before = written;
        QTest::qWait(1000);
    }
    const qint64 ahead = written;
    // Reading outside a slot makes room; from then on the slot reads what it is told of.
    f.received += f.port.read(sent.size()).toByteArray();
    reading = true;
    QTRY_COMPARE_WITH_TIMEOUT(f.received.size(), sent.size(), 30000);
    writer.join();
    QVERIFY2(ahead <= static_cast<qint64>(8) * 1024 * 1024,
        qPrintable(QStringLiteral("%1 bytes taken while nothing was read").arg(ahead)));
    QVERIFY(f.received == sent);
    QVERIFY(f.errors.isEmpty());
}

void TestComPort::oneBatchPerDelivery()
{
    // A backlog of several batches: however the queued pieces add up, the event loop has its
    // turn (a zero timer the slot starts fires) before the next batch is announced.
    Fixture f;
    int announcements = 0;
    int withoutTurn = 0;
    bool hadTurn = true;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        ++announcements;
        withoutTurn += hadTurn ? 0 : 1;
        hadTurn = false;
        QTimer::singleShot(0, &f.port, [&hadTurn] { hadTurn = true; });
        f.received += f.port.read(count).toByteArray();
    });
    QVERIFY(f.port.open());
    QTRY_VERIFY(announcements == 0 && hadTurn);

    // Written a read at a time, so the reader queues pieces of whole reads, which add up to
    // a batch exactly.
    constexpr qsizetype ReadSize = 4096;
    const QByteArray sent = randomBytes(static_cast<qsizetype>(2) * 1024 * 1024);
    std::atomic<bool> written = true;
    std::thread writer([&] {
        for (qsizetype at = 0; at < sent.size() && written; at += ReadSize) {
            written = f.pty.write(sent.sliced(at, ReadSize), 20s);
            QThread::usleep(300);
        }
    });
    QThread::msleep(1000); // the UI side is busy: the reader queues the backlog meanwhile
    QTRY_COMPARE_WITH_TIMEOUT(f.received.size(), sent.size(), 20000);
    writer.join();
    QVERIFY(written);
    QVERIFY(f.received == sent);
    QVERIFY(announcements >= int(sent.size() / ComPort::AnnounceLimit));
    QCOMPARE(withoutTurn, 0);
}

void TestComPort::closeInsideDeliveryDefersAndReopens()
{
    Fixture f;
    QByteArray readAfterClose;
    bool openInside = true;
    bool reopenedInside = false;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        f.counts.append(count);
        if (f.counts.size() == 1) {
            f.received += char(f.port.readByte());
            f.port.close();
            openInside = f.port.isOpen();
            readAfterClose += char(f.port.readByte()); // the announced bytes stay readable
            reopenedInside = f.port.open(); // carried out once the close completed
            return;
        }
        f.received += f.port.read(count).toByteArray();
    });
    QVERIFY(f.port.open());

    QVERIFY(f.pty.write("abcdef"));
    QTRY_COMPARE(f.counts.size(), 1);
    QVERIFY(!openInside);
    QVERIFY(reopenedInside); // requested: nothing failed
    QCOMPARE(readAfterClose, QByteArray("b"));
    QVERIFY(f.port.isOpen());

    // "cdef" was discarded at the close and never comes back; the re-opened port works.
    QVERIFY(f.pty.write("xyz"));
    QTRY_COMPARE(f.counts.size(), 2);
    QCOMPARE(f.counts.at(1), 3);
    QCOMPARE(f.received, QByteArray("axyz"));
    QTest::qWait(50);
    QCOMPARE(f.counts.size(), 2);
    QVERIFY(f.errors.isEmpty());
}

void TestComPort::deferredOpenFailureIsReported()
{
    Fixture f;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype) {
        f.port.close();
        f.port.setPortNumber(1000 + 60000);
        f.port.open();
    });
    QVERIFY(f.port.open());
    QVERIFY(f.pty.write("x"));
    QTRY_COMPARE(f.errors.size(), 1);
    QCOMPARE(f.errors.at(0), QStringLiteral("Serial port pts/60000 (/dev/pts/60000) does not exist"));
    QVERIFY(!f.port.isOpen());
}

void TestComPort::slotExceptionReportedAndDeliveryGoesOn()
{
    Fixture f;
    int calls = 0;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        ++calls;
        f.received += f.port.read(count).toByteArray();
        if (calls == 1)
            throw std::runtime_error("slot failed");
        if (calls == 2)
            throw 42;
    });
    QVERIFY(f.port.open());
    QVERIFY(f.pty.write("a"));
    QTRY_COMPARE(f.errors.size(), 1);
    QVERIFY(f.pty.write("b"));
    QTRY_COMPARE(f.errors.size(), 2);
    QVERIFY(f.pty.write("c"));
    QTRY_COMPARE(f.received, QByteArray("abc"));
    QCOMPARE(f.errors, (QStringList { QStringLiteral("slot failed"), QString() }));
    QVERIFY(f.port.isOpen());
}

void TestComPort::readingMoreThanToldFailsInTheSlot()
{
    // A slot that reads one byte more than it was told of: the bytes of the next batch stay
    // for that batch, and the slot's error is reported like any other.
    Fixture f;
    connect(&f.port, &ComPort::bytesAvailable, [&](qsizetype count) {
        f.counts.append(count);
        for (qsizetype i = 0; i <= count; ++i)
            f.received += char(f.port.readByte());
    });
    QVERIFY(f.port.open());
    QVERIFY(f.pty.write("abc"));
    QTRY_COMPARE(f.errors.size(), 1);
    QCOMPARE(f.errors.at(0),
        QStringLiteral("Serial port %1 has no received byte waiting").arg(PortNames::portAndDevice(portOf(f.pty))));
    QCOMPARE(f.received, QByteArray("abc"));
    QVERIFY(f.port.isOpen());
    // Outside a slot nothing is left to read either.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, f.port.readByte());
    QVERIFY(f.port.read(5).isEmpty());
}

void TestComPort::openErrors_data()
{
    QTest::addColumn<int>("number"); // -1: a fresh pseudo-terminal
    QTest::addColumn<int>("baud");
    QTest::addColumn<LineSettings>("line");
    QTest::addColumn<QString>("message"); // %1: the port and its device; the system's text may follow

    QTest::newRow("pseudo-terminal that does not exist")
        << 1000 + 60000 << 9600 << LineSettings()
        << QStringLiteral("Serial port pts/60000 (/dev/pts/60000) does not exist");
    QTest::newRow("number outside the table")
        << 400 << 9600 << LineSettings()
        << QStringLiteral("Serial port #400 does not exist: no device has the port number 400");
    QTest::newRow("baud rate the driver refuses")
        << -1 << -5 << LineSettings() << QStringLiteral("Serial port %1 does not accept the baud rate -5: ");
    LineSettings line;
    line.dataBits = 9;
    QTest::newRow("9 data bits") << -1 << 9600 << line
                                 << QStringLiteral("Serial port %1 does not accept 9 data bits: the system has no "
                                                   "such setting");
    line = LineSettings();
    line.stopBits = LineSettings::StopBits::OneAndHalf;
    QTest::newRow("1.5 stop bits: termios has none")
        << -1 << 9600 << line
        << QStringLiteral("Serial port %1 does not accept 1.5 stop bits: the system has no such setting");
    // The driver's "Invalid argument" or no reason at all tells nothing the refusal does not.
    line = LineSettings();
    line.dataBits = 7;
    QTest::newRow("7 data bits: a pseudo-terminal has only 8")
        << -1 << 9600 << line << QStringLiteral("Serial port %1 does not accept 7 data bits");
    // The window asks the user before it opens port 0; the port itself knows no device for it.
    QTest::newRow("port 0") << 0 << 9600 << LineSettings()
                            << QStringLiteral("Serial port none does not exist: no device has the port number 0");
}

void TestComPort::openErrors()
{
    QFETCH(int, number);
    QFETCH(int, baud);
    QFETCH(LineSettings, line);
    QFETCH(QString, message);

    PseudoTerminal pty;
    if (number < 0)
        number = portOf(pty);
    ComPort port;
    QStringList errors;
    connect(&port, &ComPort::errorOccurred, [&errors](const QString &text) { errors.append(text); });
    port.setPortNumber(quint16(number));
    port.setBaudRate(baud);
    port.setLineSettings(line);
    QVERIFY(!port.open());
    QCOMPARE(errors.size(), 1);
    const QString expected
        = message.contains(QLatin1String("%1")) ? message.arg(PortNames::portAndDevice(quint16(number))) : message;
    QVERIFY2(errors.at(0).startsWith(expected), qPrintable(errors.at(0)));
    if (!expected.endsWith(QLatin1Char(' ')))
        QCOMPARE(errors.at(0), expected);
    else
        QVERIFY(errors.at(0).size() > expected.size()); // the system's reason follows
    QVERIFY(!port.isOpen());
    QCOMPARE(port.portNumber(), quint16(number));
    port.close(); // closing a closed port does nothing
    QCOMPARE(errors.size(), 1);

    // The failed opening left nothing behind: the device opens now.
    if (number == portOf(pty)) {
        port.setBaudRate(9600);
        port.setLineSettings({});
        QVERIFY(port.open());
        QVERIFY(port.isOpen());
        QVERIFY(port.open()); // opening an open port does nothing
        QCOMPARE(errors.size(), 1);
    }
}

void TestComPort::deviceInUse()
{
    Fixture f;
    QVERIFY(f.port.open());
    ComPort second;
    QStringList errors;
    connect(&second, &ComPort::errorOccurred, [&errors](const QString &text) { errors.append(text); });
    second.setPortNumber(portOf(f.pty));
    QVERIFY(!second.open());
    QCOMPARE(errors,
        QStringList { QStringLiteral("Serial port %1 is in use by another program")
                          .arg(PortNames::portAndDevice(portOf(f.pty))) });
    // Free again once the first one let go.
    f.port.close();
    QVERIFY(second.open());
    QVERIFY(second.isOpen());
}

// A path no file can have is no port in use.
void TestComPort::devicePathTooLong()
{
    const QString path = QStringLiteral("/dev/") + QString(2042, u'a');
    PortNames::setDeviceOverride(1, path);
    ComPort port;
    QStringList errors;
    connect(&port, &ComPort::errorOccurred, [&errors](const QString &text) { errors.append(text); });
    port.setPortNumber(1);
    QVERIFY(!port.open());
    PortNames::setDeviceOverride(1, QString());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).endsWith(QStringLiteral(" cannot be opened: the device path is too long")),
        qPrintable(errors.at(0).right(120)));
}

// No folder takes the device's lock file: the message names the folder and the reason, and
// does not send the user looking for another program. The folders are made read-only in a
// mount namespace of the probe's own.
void TestComPort::lockFolderCannotBeWritten()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount over the lock folders");
    PseudoTerminal pty;
    const QString program = QCoreApplication::applicationFilePath();
    // Bound onto themselves read-only: their files stay readable (this program may be under
    // /tmp), and nothing can be written there.
    const QString script = QStringLiteral("for folder in /run/lock /var/lock /tmp /var/tmp; do "
                                          "[ -L \"$folder\" ] || { mount --bind \"$folder\" \"$folder\" && "
                                          "mount -o remount,bind,ro \"$folder\"; } || exit 104; "
                                          "done; exec \"$0\" %1 %2")
                               .arg(QString::fromLatin1(openProbeFlag))
                               .arg(portOf(pty));
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
        { QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
            QStringLiteral("-c"), script, program });
    QVERIFY(probe.waitForFinished(60000));
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() == 104 || probe.exitCode() == 1)
        QSKIP("no private mount namespace here");
    QCOMPARE(probe.exitCode(), int(ProbeOpenFailed));
    const QString message = QString::fromUtf8(probe.readAllStandardOutput());
    QCOMPARE(message,
        QStringLiteral("Serial port %1 cannot be opened: cannot write the lock file in /var/lock: %2")
            .arg(PortNames::portAndDevice(portOf(pty)), qt_error_string(EROFS)));
}

void TestComPort::permissionDenied()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hand the device to another user");
    PseudoTerminal pty;
    const QByteArray slave = pty.slavePath().toLocal8Bit();
    QCOMPARE(::chmod(slave.constData(), 0), 0);
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);

    // This process has threads by now (the test watchdog, earlier ports' readers), so the
    // child may only make async-signal-safe calls: any lock another thread held at the fork
    // stays held there forever. It drops to nobody and runs a fresh copy of this program as
    // the probe, its messages going to the pipe. Everything exec needs is built beforehand.
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    QByteArray probeFlag(openProbeFlag);
    QByteArray portArgument = QByteArray::number(portOf(pty));
    char *const probeArgv[]
        = { const_cast<char *>(program.constData()), probeFlag.data(), portArgument.data(), nullptr };

    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::dup2(pipeFds[1], STDOUT_FILENO) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0
            || ::setuid(65534) != 0)
            ::_exit(ProbeCannotDropRoot);
        ::execv(program.constData(), probeArgv);
        ::_exit(ProbeCannotStart);
    }
    ::close(pipeFds[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::chmod(slave.constData(), 0620);

    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == ProbeCannotStart)
        QSKIP("the user nobody cannot run this test program from where it is built");
    QCOMPARE(WEXITSTATUS(status), int(ProbeOpenFailed));
    const QString message = QString::fromUtf8(text);
    QVERIFY2(message.startsWith(QStringLiteral("Serial port %1 cannot be opened: permission denied; the user needs "
                                               "to be in the group that owns the device")
                                    .arg(PortNames::portAndDevice(portOf(pty)))),
        qPrintable(message));
}

void TestComPort::overrideReachesPseudoTerminal()
{
    PseudoTerminal pty;
    PortNames::setDeviceOverride(1, pty.slavePath());
    ComPort port;
    QByteArray received;
    connect(&port, &ComPort::bytesAvailable, [&](qsizetype count) { received += port.read(count).toByteArray(); });
    port.setBaudRate(250000); // not a standard rate; the pseudo-terminal takes it
    QVERIFY(port.open());
    QVERIFY(pty.write(QByteArray("\0\xff\r\n\x11\x13", 6)));
    QTRY_COMPARE(received, QByteArray("\0\xff\r\n\x11\x13", 6)); // raw: nothing translated or eaten
}

void TestComPort::lineSettingsReachTheDevice_data()
{
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    QTest::addColumn<uint>("cflag"); // of CSIZE, PARENB, CSTOPB, CRTSCTS
    QTest::addColumn<uint>("iflag"); // of IXON, IXOFF
    using S = LineSettings::StopBits;
    using F = LineSettings::FlowControl;
    const auto row = [](const char *name, S stop, F flow, tcflag_t cflag, tcflag_t iflag) {
        QTest::newRow(name) << int(stop) << int(flow) << uint(cflag) << uint(iflag);
    };
    row("8N1", S::One, F::None, CS8, 0);
    row("8N2", S::Two, F::None, CS8 | CSTOPB, 0);
    row("8N1 RTS/CTS", S::One, F::RtsCts, CS8 | CRTSCTS, 0);
    row("8N1 XON/XOFF", S::One, F::XonXoff, CS8, IXON | IXOFF);
    row("8N2 RTS/CTS", S::Two, F::RtsCts, CS8 | CSTOPB | CRTSCTS, 0);
}

// A pseudo-terminal keeps neither parity nor other data bits than 8 (Linux forces CS8 and
// clears PARENB), so these are checked where they are handed to QSerialPort: on a port not
// yet open, which takes the settings as they are.
void TestComPort::framingHandedToTheDriver_data()
{
    QTest::addColumn<LineSettings>("line");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    using P = LineSettings::Parity;
    using S = LineSettings::StopBits;
    using F = LineSettings::FlowControl;
    QTest::newRow("8N1") << LineSettings() << int(QSerialPort::Data8) << int(QSerialPort::NoParity)
                         << int(QSerialPort::OneStop) << int(QSerialPort::NoFlowControl);
    QTest::newRow("7E2") << LineSettings { 7, P::Even, S::Two, F::None, true, true } << int(QSerialPort::Data7)
                         << int(QSerialPort::EvenParity) << int(QSerialPort::TwoStop)
                         << int(QSerialPort::NoFlowControl);
    QTest::newRow("6O1 RTS/CTS") << LineSettings { 6, P::Odd, S::One, F::RtsCts, true, true } << int(QSerialPort::Data6)
                                 << int(QSerialPort::OddParity) << int(QSerialPort::OneStop)
                                 << int(QSerialPort::HardwareControl);
    QTest::newRow("5M1 XON/XOFF") << LineSettings { 5, P::Mark, S::One, F::XonXoff, true, true }
                                  << int(QSerialPort::Data5) << int(QSerialPort::MarkParity)
                                  << int(QSerialPort::OneStop) << int(QSerialPort::SoftwareControl);
    QTest::newRow("8S1") << LineSettings { 8, P::Space, S::One, F::None, true, true } << int(QSerialPort::Data8)
                         << int(QSerialPort::SpaceParity) << int(QSerialPort::OneStop)
                         << int(QSerialPort::NoFlowControl);
}

void TestComPort::framingHandedToTheDriver()
{
    QFETCH(LineSettings, line);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QSerialPort port;
    // Whatever the port held before: every setting is set.
    port.setDataBits(QSerialPort::Data6);
    port.setParity(QSerialPort::OddParity);
    port.setStopBits(QSerialPort::TwoStop);
    port.setFlowControl(QSerialPort::SoftwareControl);
    QVERIFY(!PortReader::applyLine(port, line));
    QCOMPARE(int(port.dataBits()), dataBits);
    QCOMPARE(int(port.parity()), parity);
    QCOMPARE(int(port.stopBits()), stopBits);
    QCOMPARE(int(port.flowControl()), flow);
}

void TestComPort::lineSettingsReachTheDevice()
{
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);

    Fixture f;
    // Something else than every row left on the line, so a setting not applied shows.
    termios tio {};
    QCOMPARE(::tcgetattr(f.pty.masterFd(), &tio), 0);
    tio.c_cflag |= CSTOPB | CRTSCTS;
    tio.c_iflag |= IXOFF;
    QCOMPARE(::tcsetattr(f.pty.masterFd(), TCSANOW, &tio), 0);

    const LineSettings line { 8, LineSettings::Parity::None, LineSettings::StopBits(stopBits),
        LineSettings::FlowControl(flow), true, true };
    f.port.setLineSettings(line);
    QCOMPARE(f.port.lineSettings(), line);
    QVERIFY2(f.port.open(), qPrintable(f.errors.join(u'|')));
    QCOMPARE(framingOf(f.pty).cflag, tcflag_t(cflag));
    QCOMPARE(framingOf(f.pty).iflag, tcflag_t(iflag));
    QVERIFY(f.errors.isEmpty());

    // The next opening takes the settings stored then, not the last ones.
    f.port.close();
    f.port.setLineSettings({});
    QVERIFY(f.port.open());
    QCOMPARE(framingOf(f.pty).cflag, tcflag_t(CS8));
    QCOMPARE(framingOf(f.pty).iflag, tcflag_t(0));
}

// DTR and RTS cannot be read back on a pseudo-terminal: the port sets them through the
// fake at the operating-system boundary.
void TestComPort::outputLinesAtOpening_data()
{
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<int>("flow");
    QTest::addColumn<bool>("rtsLeftToDriver");
    QTest::newRow("both raised") << true << true << int(LineSettings::FlowControl::None) << false;
    QTest::newRow("both lowered") << false << false << int(LineSettings::FlowControl::None) << false;
    QTest::newRow("DTR lowered") << false << true << int(LineSettings::FlowControl::XonXoff) << false;
    QTest::newRow("RTS lowered") << true << false << int(LineSettings::FlowControl::None) << false;
    QTest::newRow("RTS/CTS: RTS is the driver's") << true << false << int(LineSettings::FlowControl::RtsCts) << true;
}

void TestComPort::outputLinesAtOpening()
{
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    QFETCH(int, flow);
    QFETCH(bool, rtsLeftToDriver);

    Fixture f;
    auto lines = std::make_shared<FakeLines>();
    f.port.setLineStateSourceFactory(FakeLines::factory(lines));
    LineSettings line;
    line.dtr = dtr;
    line.rts = rts;
    line.flowControl = LineSettings::FlowControl(flow);
    f.port.setLineSettings(line);
    QVERIFY(f.port.open());
    const FakeLines::Outputs outputs = lines->outputs();
    QCOMPARE(outputs.settings, 1);
    QCOMPARE(outputs.dtr, dtr);
    QCOMPARE(outputs.rts, rtsLeftToDriver ? std::nullopt : std::optional<bool>(rts));
    QVERIFY(f.errors.isEmpty());
}

void TestComPort::refusedOutputLinesFailTheOpening()
{
    Fixture f;
    auto lines = std::make_shared<FakeLines>();
    lines->refuseOutputs(true);
    f.port.setLineStateSourceFactory(FakeLines::factory(lines));
    QVERIFY(!f.port.open());
    QVERIFY(!f.port.isOpen());
    QCOMPARE(f.errors,
        QStringList { QStringLiteral("Serial port %1 cannot be opened: %2")
                          .arg(PortNames::portAndDevice(portOf(f.pty)), qt_error_string(EIO)) });
    // The device was closed again: it opens once the lines can be set.
    lines->refuseOutputs(false);
    QVERIFY(f.port.open());
    QCOMPARE(lines->outputs().settings, 1);
}

void TestComPort::shortText_data()
{
    QTest::addColumn<LineSettings>("line");
    QTest::addColumn<QString>("text");
    using P = LineSettings::Parity;
    using S = LineSettings::StopBits;
    using F = LineSettings::FlowControl;
    QTest::newRow("default") << LineSettings() << u"8N1"_qs;
    QTest::newRow("even") << LineSettings { 8, P::Even, S::One, F::None, true, true } << u"8E1"_qs;
    QTest::newRow("one and a half") << LineSettings { 8, P::None, S::OneAndHalf, F::None, true, true } << u"8N1.5"_qs;
    QTest::newRow("odd, two, RTS/CTS") << LineSettings { 7, P::Odd, S::Two, F::RtsCts, true, false }
                                       << u"7O2 RTS/CTS"_qs;
    QTest::newRow("mark, XON/XOFF") << LineSettings { 5, P::Mark, S::One, F::XonXoff, true, true }
                                    << u"5M1 XON/XOFF"_qs;
    QTest::newRow("space, lines lowered")
        << LineSettings { 6, P::Space, S::One, F::None, false, false } << u"6S1 DTR off RTS off"_qs;
}

void TestComPort::shortText()
{
    QFETCH(LineSettings, line);
    QFETCH(QString, text);
    QCOMPARE(line.shortText(), text);
}

void TestComPort::farEndClosingReportsOnceWithoutSpinning()
{
    Fixture f;
    f.readEverything();
    QVERIFY(f.port.open());
    QVERIFY(f.pty.write("last words"));
    QTRY_COMPARE(f.received, QByteArray("last words"));

    f.pty.closeMaster();
    QTRY_COMPARE(f.errors.size(), 1);
    QVERIFY(!f.port.isOpen());
    QCOMPARE(f.errors.at(0),
        QStringLiteral("Serial port %1 was lost: the device hung up; the port is closed")
            .arg(PortNames::portAndDevice(portOf(f.pty))));

    // A port that kept polling a dead device would burn a core here.
    const auto before = processCpuTime();
    QTest::qWait(300);
    const auto used = processCpuTime() - before;
    QVERIFY2(used < 100ms, qPrintable(QStringLiteral("%1 ms of CPU").arg(used.count() / 1000000)));
    QCOMPARE(f.errors.size(), 1);
    f.port.close();
}

// A device that comes back (a re-plugged adapter, a restarted simulator) may have bytes
// waiting and hang up again at once: a hang-up discards what the driver still holds, so the
// opening takes them off the device before it says the port is open.
void TestComPort::bytesWaitingAtOpeningAreTakenBeforeItIsTold()
{
    Fixture f;
    f.readEverything();
    const QByteArray lines = QByteArray("a line of fifty bytes, as a device writes them..\r\n").repeated(50);
    QVERIFY(f.pty.write(lines));
    // The reader thread is held up right after the opening, as a loaded machine may hold it,
    // until the device has hung up: only what the opening itself took is left to deliver.
    std::promise<void> hungUp;
    std::shared_future<void> hangUpDone = hungUp.get_future().share();
    f.port.setLineStateSourceFactory([hangUpDone](int) -> std::unique_ptr<LineStateSource> {
        QMetaObject::invokeMethod(
            QAbstractEventDispatcher::instance(), [hangUpDone] { hangUpDone.wait_for(std::chrono::seconds(10)); },
            Qt::QueuedConnection);
        return nullptr; // no modem lines, as a pseudo-terminal has none
    });
    QVERIFY(f.port.open());
    f.pty.closeMaster();
    hungUp.set_value();
    QTRY_COMPARE(f.errors.size(), 1);
    QCOMPARE(f.received, lines);
}

void TestComPort::hangUpBehindAFullStoreKeepsEveryByte()
{
    // The far end writes more than the store holds and hangs up while the UI side is busy:
    // the reader stops at the full store, the rest waits in QSerialPort's buffer, and the
    // hang-up is seen there. The bytes that came before it are still the device's to give.
    Fixture f;
    f.readEverything();
    f.port.setStoreLimit(4096);
    QVERIFY(f.port.open());
    QTRY_VERIFY(f.errors.isEmpty() && f.counts.isEmpty()); // the opening's own delivery

    const QByteArray sent = randomBytes(static_cast<qsizetype>(64) * 1024);
    // No events are handled meanwhile. The pauses let the reader take everything from the
    // device first (a hang-up discards what the driver still holds), then see the hang-up.
    QVERIFY(f.pty.write(sent));
    QThread::msleep(300);
    f.pty.closeMaster();
    QThread::msleep(300);

    QTRY_COMPARE(f.errors.size(), 1);
    QVERIFY2(f.errors.constFirst().contains(QLatin1String("hung up")), qPrintable(f.errors.constFirst()));
    QCOMPARE(f.received.size(), sent.size());
    QVERIFY(f.received == sent);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], openProbeFlag) == 0)
        return runOpenProbe(argc, argv);
    const QCoreApplication app(argc, argv);
    TestComPort test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_comport.moc"
