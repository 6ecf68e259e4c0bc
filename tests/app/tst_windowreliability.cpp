// The window when something outside it fails: bytes the driver lost, a device that goes
// away, a settings file that cannot be written.
#include "windowfixture.h"

#include "archivedpage.h"
#include "capturesession.h"
#include "fakelinestatesource.h"
#include "frozenlogmodel.h"
#include "mousepressbutton.h"
#include "portnames.h"
#include "rowmodel.h"
#include "smalldisk.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QTabWidget>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::chrono::nanoseconds processCpuTime()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// CPU ticks of each thread of this process, by "name (tid)".
QMap<QString, qint64> threadCpuTicks()
{
    QMap<QString, qint64> ticks;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // the thread ended meanwhile
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state is field 3, utime and stime fields 14 and 15.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        const QString name
            = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(line.mid(open + 1, close - open - 1)), tid);
        ticks.insert(name, fields[11].toLongLong() + fields[12].toLongLong());
    }
    return ticks;
}

// Whether an idle figure can tell polling from a slow machine. Under AddressSanitizer it cannot:
// two CI runs of that build, beside other tests, kept the window's thread 400-560 ms busy in every
// half second for seconds after a hang-up, while the same build alone here measures 2-3 ms, and
// so does the plain build under CI's load. The plain build keeps the check; the sanitizer build
// still prints its figure.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool IdleFiguresAreChecked = false;
#else
constexpr bool IdleFiguresAreChecked = true;
#endif

struct IdleCpu
{
    std::chrono::milliseconds used;
    QString byThread; // where the quietest window's time went, for a failure's message
};

// CPU time the whole process uses over half a second of an idle event loop: the least of up to
// eight such windows in a row, stopping at the first under `limit`. A port that spins uses a core
// in every one of them; a one-off burst (the last rows still being drawn on a slow, loaded
// machine, a sanitizer build's own work) passes within a few.
IdleCpu idleCpu(std::chrono::milliseconds limit)
{
    IdleCpu least { std::chrono::milliseconds::max(), {} };
    const qint64 ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    for (int window = 0; window < 8 && least.used >= limit; ++window) {
        const QMap<QString, qint64> threadsBefore = threadCpuTicks();
        const auto before = processCpuTime();
        QTest::qWait(500);
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(processCpuTime() - before);
        if (used >= least.used)
            continue;
        least.used = used;
        least.byThread.clear();
        const QMap<QString, qint64> threadsAfter = threadCpuTicks();
        for (auto it = threadsAfter.cbegin(); it != threadsAfter.cend(); ++it) {
            const qint64 ticks = it.value() - threadsBefore.value(it.key(), 0);
            if (ticks > 0)
                least.byThread += QStringLiteral("; %1: %2 ms").arg(it.key()).arg(ticks * 1000 / ticksPerSecond);
        }
    }
    qInfo("idle event loop: %lld ms of CPU in the quietest 500 ms%s", static_cast<long long>(least.used.count()),
        qPrintable(least.byThread));
    return least;
}

// Re-opens the window's port on modem lines and driver counters the test sets.
std::shared_ptr<FakeLines> installFakeLines(WindowFixture &fixture)
{
    auto lines = std::make_shared<FakeLines>();
    lines->set(LineSnapshot { false, false, false, false, LineSnapshot::Counters {} });
    fixture.parts().port->setLineStateSourceFactory(FakeLines::factory(lines));
    fixture.chooseBaudRate(9600); // the rate in effect
    return lines;
}

// The descriptor through which this process holds the device open, or -1.
int openDescriptorOf(const QString &device)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == device)
            return name.toInt();
    }
    return -1;
}

QString lostRowsMessage(const QStringList &texts, const QStringList &expected)
{
    // Where they part, and a few rows on.
    qsizetype from = 0;
    while (from < texts.size() && from < expected.size() && texts[from] == expected[from])
        ++from;
    return QStringLiteral("%1 rows, %2 expected; from row %3: %4 | expected: %5")
        .arg(texts.size())
        .arg(expected.size())
        .arg(from)
        .arg(texts.mid(from, 4).join(QStringLiteral(" | ")), expected.mid(from, 4).join(QStringLiteral(" | ")));
}

} // namespace

class TestWindowReliability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lossMarkers_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("overrun");
        QTest::addColumn<int>("bufOverrun");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("brk");
        QTest::addColumn<QStringList>("markers");
        const auto rows = [](std::initializer_list<const char *> texts) {
            QStringList list;
            for (const char *text : texts)
                list.append(QString::fromLatin1(text));
            return list;
        };
        QTest::newRow("overrun after closed rows")
            << QByteArray("one\n") << 1234 << 0 << 0 << 0 << 0 << rows({ "<< 1234 BYTES LOST: OVERRUN >>" });
        QTest::newRow("one byte reads singular")
            << QByteArray("one\n") << 1 << 0 << 0 << 0 << 0 << rows({ "<< 1 BYTE LOST: OVERRUN >>" });
        QTest::newRow("the open row is closed first")
            << QByteArray("one\ntw") << 0 << 0 << 3 << 0 << 0 << rows({ "", "<< 3 FRAMING ERRORS >>" });
        QTest::newRow("driver buffer") << QByteArray("one\n") << 0 << 70 << 0 << 0 << 0
                                       << rows({ "<< 70 BYTES LOST: DRIVER BUFFER FULL >>" });
        QTest::newRow("parity and break") << QByteArray("one\n") << 0 << 0 << 0 << 1 << 2
                                          << rows({ "<< 1 PARITY ERROR >>", "<< 2 BREAKS RECEIVED >>" });
        QTest::newRow("several kinds in one look, fixed order")
            << QByteArray("one\n") << 5 << 9 << 2 << 0 << 0
            << rows({ "<< 5 BYTES LOST: OVERRUN >>", "<< 2 FRAMING ERRORS >>",
                   "<< 9 BYTES LOST: DRIVER BUFFER FULL >>" });
    }
    void lossMarkers()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, overrun);
        QFETCH(int, bufOverrun);
        QFETCH(int, frame);
        QFETCH(int, parity);
        QFETCH(int, brk);
        QFETCH(QStringList, markers);

        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        const std::shared_ptr<FakeLines> lines = installFakeLines(fixture);
        QTRY_VERIFY(!parts.session->idleTimer().isActive()); // past its first tick, which closes whatever row is open
        QVERIFY(fixture.pty.write(before));
        QStringList expected = QString::fromLatin1(before).split(u'\n');
        QTRY_COMPARE(fixture.dataTexts(), before.endsWith('\n') ? expected.mid(0, expected.size() - 1) : expected);
        if (before.endsWith('\n'))
            expected.removeLast();

        lines->change([&](LineSnapshot &s) {
            s.counters->overrun += quint64(overrun);
            s.counters->bufOverrun += quint64(bufOverrun);
            s.counters->frame += quint64(frame);
            s.counters->parity += quint64(parity);
            s.counters->brk += quint64(brk);
        });
        expected += markers;
        QTRY_COMPARE(fixture.dataTexts(), expected);
        // Bytes after the loss come after its marker, in a row of their own.
        QVERIFY(fixture.pty.write("after\n"));
        expected.append(QStringLiteral("after"));
        QTRY_COMPARE(fixture.dataTexts(), expected);

        // One marker per growth, telling the growth, not the running total.
        QTest::qWait(5 * int(ComPort::LinePollInterval.count()));
        QCOMPARE(fixture.dataTexts(), expected);
        lines->change([](LineSnapshot &s) { s.counters->overrun += 2; });
        expected.append(QStringLiteral("<< 2 BYTES LOST: OVERRUN >>"));
        QTRY_COMPARE(fixture.dataTexts(), expected);
        QTest::qWait(5 * int(ComPort::LinePollInterval.count()));
        QCOMPARE(fixture.dataTexts(), expected);
        QVERIFY(fixture.errors.isEmpty());
    }

    void fullReceiveBufferIsMarkedAfterTheBytesItHeld()
    {
        // A receive store of 4 KiB and a UI thread that does not run: the reader fills the
        // store, QSerialPort's buffer takes the rest, and the driver counts what it drops.
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        parts.port->setStoreLimit(4096);
        const std::shared_ptr<FakeLines> lines = installFakeLines(fixture);
        QTRY_VERIFY(!parts.session->idleTimer().isActive()); // past its first tick, which closes whatever row is open

        QStringList expected;
        QByteArray stream;
        for (int i = 0; stream.size() < static_cast<long long>(64) * 1024; ++i) {
            expected.append(QStringLiteral("line %1 of the burst").arg(i));
            stream += expected.constLast().toLatin1() + '\n';
        }
        QVERIFY(fixture.pty.write(stream)); // no events are handled meanwhile
        lines->change([](LineSnapshot &s) { s.counters->bufOverrun += 500; });
        QThread::msleep(10 * ComPort::LinePollInterval.count()); // several looks while full

        expected.append(QStringLiteral("<< 500 BYTES LOST: RECEIVE BUFFER FULL >>"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            fixture.dataTexts() == expected, qPrintable(lostRowsMessage(fixture.dataTexts(), expected)), 10000);
        QVERIFY(fixture.pty.write("after\n"));
        expected.append(QStringLiteral("after"));
        QTRY_COMPARE(fixture.dataTexts(), expected);
        QVERIFY(fixture.errors.isEmpty());
    }

    void farEndClosingMidStream()
    {
        WindowFixture fixture;
        // The loss told by a message, as without reconnecting (tst_windowreconnect waits instead).
        fixture.writeSettings("[Serial]\r\nComport=1\r\nReconnect=0\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QTRY_VERIFY(!parts.session->idleTimer().isActive()); // past its first tick, which closes whatever row is open
        QStringList lines;
        QByteArray stream;
        for (int i = 0; stream.size() < static_cast<long long>(2 * 1024) * 1024; ++i) {
            lines.append(QStringLiteral("row %1 before the far end went away").arg(i));
            stream += lines.constLast().toLatin1() + '\n';
        }
        // The far end writes at full speed and hangs up in the middle of a row.
        const qsizetype cut = stream.size() - 17;
        bool written = false;
        std::thread writer([&fixture, &stream, &written, cut] {
            written = fixture.pty.write(stream.first(cut), 30s);
            fixture.pty.closeMaster();
        });
        QTRY_COMPARE_WITH_TIMEOUT(fixture.errors.size(), 1, 30000);
        writer.join();
        QVERIFY(written);
        QVERIFY2(fixture.errors.constFirst().contains(QLatin1String("was lost: the device hung up")),
            qPrintable(fixture.errors.constFirst()));
        QVERIFY(!parts.port->isOpen());

        // The log keeps what came, in order. A hang-up discards what the driver still holds,
        // so the tail may be short; whatever the reader had taken is all there.
        QTest::qWait(100);
        const QStringList texts = fixture.dataTexts();
        QVERIFY(!texts.isEmpty());
        for (qsizetype i = 0; i < texts.size(); ++i)
            QVERIFY2(i < texts.size() - 1 ? texts[i] == lines[i] : lines[i].startsWith(texts[i]), qPrintable(texts[i]));

        // A port that kept polling a dead device would burn a core here.
        // Well under one busy core (500 ms), which polling would take.
        constexpr std::chrono::milliseconds limit = 400ms;
        const IdleCpu idle = idleCpu(limit);
        QVERIFY2(!IdleFiguresAreChecked || idle.used < limit,
            qPrintable(QStringLiteral("%1 ms of CPU in 500 ms%2").arg(idle.used.count()).arg(idle.byThread)));
        QCOMPARE(fixture.errors.size(), 1);

        // Choosing the port again opens it, now on a new device, and capture goes on.
        PseudoTerminal replugged;
        PortNames::setDeviceOverride(1, replugged.slavePath());
        fixture.choosePort(1);
        QVERIFY(parts.port->isOpen());
        QCOMPARE(parts.pages->count(), 2); // the kept log was archived by the change
        QCOMPARE(qobject_cast<ArchivedPage *>(parts.pages->widget(1))->log().rowCount(), int(texts.size()));
        QVERIFY(replugged.write("back again\n"));
        QTRY_COMPARE(fixture.dataTexts(), QStringList { QStringLiteral("back again") });
        QCOMPARE(fixture.errors.size(), 1);
    }

    void readErrorClosesThePortOnce()
    {
        // A read that fails for another reason than a hang-up: the port's descriptor is made
        // to refer to a folder, so every read answers EISDIR while the device looks alive.
        WindowFixture fixture;
        fixture.writeSettings("[Serial]\r\nComport=1\r\nReconnect=0\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.pty.write("kept\n"));
        QVERIFY(fixture.waitForRows(1));
        const int fd = openDescriptorOf(fixture.pty.slavePath());
        QVERIFY(fd >= 0);
        const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        QCOMPARE(::dup2(folder, fd), fd);
        ::close(folder);
        // The reader sleeps in a poll on the old file: a byte wakes it to read the new one.
        QVERIFY(fixture.pty.write("x"));

        QTRY_COMPARE(fixture.errors.size(), 1);
        QVERIFY2(fixture.errors.constFirst().contains(QLatin1String(" was lost: ")),
            qPrintable(fixture.errors.constFirst()));
        QVERIFY2(
            !fixture.errors.constFirst().contains(QLatin1String("hung up")), qPrintable(fixture.errors.constFirst()));
        QVERIFY(!parts.port->isOpen());
        QCOMPARE(fixture.dataTexts(), QStringList { QStringLiteral("kept") });
        // Well under one busy core (500 ms).
        constexpr std::chrono::milliseconds limit = 250ms;
        const IdleCpu idle = idleCpu(limit);
        QVERIFY2(!IdleFiguresAreChecked || idle.used < limit,
            qPrintable(QStringLiteral("%1 ms of CPU in 500 ms%2").arg(idle.used.count()).arg(idle.byThread)));
        QCOMPARE(fixture.errors.size(), 1);

        fixture.choosePort(1);
        QVERIFY(parts.port->isOpen());
        QVERIFY(fixture.pty.write("again\n"));
        // The byte that woke the reader never reached the old descriptor: the device kept it.
        QTRY_COMPARE(fixture.dataTexts(), QStringList { QStringLiteral("xagain") });
        qInfo("reported: %s", qPrintable(fixture.errors.constFirst()));
    }

    void fullDiskLeavesTheSettingsFileAsItWas()
    {
        SmallDisk disk(64);
        if (!disk.isValid())
            QSKIP("cannot mount a small disk here (needs root)");
        // Keys missing from the file: the close has to write a longer file.
        const QByteArray original = "; kept by hand\r\n[Serial]\r\nBaudrate=4800\r\n[Mine]\r\nx=y\r\n";
        WindowFixture fixture(disk.path());
        fixture.writeSettings(original);
        {
            QFile filler(QDir(disk.path()).filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1024, 'f');
            while (filler.write(block) == block.size() && filler.flush()) { }
        }
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(parts.baudButton->text(), QStringLiteral("4800"));
        fixture.closeWindow();

        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(!window.isVisible());
        QCOMPARE(fixture.settingsBytes(), original);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary file left

        // With room again the same close writes the file: the write above was really tried.
        QVERIFY(QFile::remove(QDir(disk.path()).filePath(QStringLiteral("filler"))));
        fixture.start();
        fixture.closeWindow();
        const QByteArray written = fixture.settingsBytes();
        QVERIFY(written.startsWith("; kept by hand\r\n[Serial]\r\n"));
        QVERIFY(written.contains("Baudrate=4800\r\n"));
        QVERIFY(written.contains("[Mine]\r\nx=y\r\n"));
        QVERIFY(written.contains("Height="));
        QVERIFY(fixture.errors.isEmpty());
    }

    void folderInPlaceOfTheSettingsFile()
    {
        WindowFixture fixture;
        QVERIFY(QDir(fixture.folder()).mkdir(QStringLiteral("Vantreel.ini")));
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(parts.port->portNumber(), quint16(1));
        QCOMPARE(parts.port->baudRate(), 9600);
        QCOMPARE(parts.session->mode(), CaptureMode::Text);
        QCOMPARE(parts.currentLog->palette().color(QPalette::Base), QColor(253, 254, 233));
        QVERIFY(parts.port->isOpen());
        fixture.closeWindow();
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(!window.isVisible());
        QVERIFY(QFileInfo(fixture.settingsPath()).isDir());
    }
};

int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowReliability test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowreliability.moc"
