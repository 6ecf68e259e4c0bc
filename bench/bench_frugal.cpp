// The real program watching a serial line at real line rates: what it costs while it keeps
// up, not how fast it can go. A writer paces bytes into a pseudo-terminal as a line of the
// given baud rate carries them (10 bits a byte), in 1 ms or 10 ms chunks (a USB adapter's
// latency timer), as Text lines of about 64 characters or Binary frames ending in 0x04. The
// program runs as its own process in a folder whose Vantreel.ini points it at the terminal;
// the same stream is read at the same time by a plain reader (a thread doing blocking reads).
// Reports CPU % of one core per thread of the program, the X server's when known, and
// wake-ups per second (voluntary context switches: each is a sleep and a wake-up), beside the
// plain reader's; and the idle figures with the port open and nothing arriving.
//
//   bench_frugal --program=PATH         the vantreel executable (default: beside this bench)
//   --seconds=N                         each measured stream (default 10, after 2 s warm-up)
//   --quick                             115200 and 921600 in Text only, 4 s each
//   --only=TEXT                         only the streams whose label holds TEXT ("Binary 115200")
//   --real-display                      accepted for bench/display.sh; the X server's CPU time
//                                       is reported when VANTREEL_BENCH_X_PID names it
#include "procstat.h"
#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// An unreadable file gives an empty array, the same as an empty file, so callers need no error
// path when a /proc entry is gone.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the kernel counts for one thread: CPU time and switches.
struct ThreadCounters
{
    // Totals since the thread began, so one reading means little alone: `measure` takes two and
    // `grown` subtracts them.
    double cpuSeconds = 0;
    qint64 voluntary = 0;
    qint64 forced = 0;
};

// `taskDir` is a /proc folder: a thread's in `threadsOf` and `PlainReader`, a whole process's for
// the X server in `measure`, which uses only the CPU time from it.
ThreadCounters countersOf(const QString &taskDir)
{
    const ProcStat::Switches switches = ProcStat::switchesIn(taskDir);
    return { ProcStat::cpuSecondsIn(taskDir), switches.voluntary, switches.forced };
}

// Every thread of a process by name (threads of one name are summed).
QMap<QString, ThreadCounters> threadsOf(qint64 pid)
{
    QMap<QString, ThreadCounters> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks + u'/' + task;
        const QString name = QString::fromUtf8(readAll(dir + QStringLiteral("/comm")).trimmed());
        const ThreadCounters counters = countersOf(dir);
        // The map creates a zeroed entry the first time a name turns up, so threads that share a
        // name add up in one sum.
        ThreadCounters &sum = threads[name];
        sum.cpuSeconds += counters.cpuSeconds;
        sum.voluntary += counters.voluntary;
        sum.forced += counters.forced;
    }
    return threads;
}

// Builds exactly `bytes` bytes of made-up traffic, the same on each call. Both kinds use rows of
// 64 bytes, so Text and Binary load the program with equally many rows at one baud rate.
QByteArray streamOf(bool binary, qsizetype bytes)
{
    QByteArray stream;
    // The last row can run past `bytes` by up to 63 before the cut at the end; the spare room
    // spares a reallocation.
    stream.reserve(bytes + 80);
    qint64 row = 0;
    while (stream.size() < bytes) {
        if (binary) {
            // Frames of 64 bytes over the whole byte range, ended by 0x04.
            for (qint64 i = 0; i < 63; ++i) {
                // The remainder lies in 0 to 254, and a 4 is turned into 5 so that 0x04 occurs
                // only as the end of a frame. In row 1 at i = 39 the sum is 7 + 507 = 514, which
                // leaves 4 and is sent as 5.
                const qint64 value = (row * 7 + i * 13) % 255;
                stream.append(char(value == 4 ? 5 : value));
            }
            stream.append('\x04');
        } else {
            // Eight digits and 46 characters of text make 54; nine dots fill them up to 63, and
            // the line feed makes 64.
            const QByteArray line
                = QByteArray::number(row).rightJustified(8, '0') + " temperature=21.5 pressure=1013.2 flow=3.14 ok";
            stream.append(line.leftJustified(63, '.') + '\n');
        }
        ++row;
    }
    // A size that is no multiple of 64 ends in the middle of a row.
    stream.truncate(bytes);
    return stream;
}

// Writes `stream` into both masters in chunks of the line's rate, each chunk at its time.
class PacedWriter
{
public:
    // Writing starts as soon as the object exists. The masters are only borrowed and must stay
    // open until the destructor has returned. The stream must be longer than one chunk, or the
    // wrap in `run` has no valid divisor.
    PacedWriter(QList<int> masters, QByteArray stream, qsizetype chunkBytes, std::chrono::milliseconds every)
        : m_masters(std::move(masters))
        , m_stream(std::move(stream))
        , m_chunkBytes(chunkBytes)
        , m_every(every)
        , m_thread([this] { run(); })
    { }
    ~PacedWriter()
    {
        // The flag comes before the join, since `run` has no other way out. It is tested between
        // chunks and between the partial writes of one chunk.
        m_stop = true;
        m_thread.join();
    }
    PacedWriter(const PacedWriter &) = delete;
    PacedWriter &operator=(const PacedWriter &) = delete;

    qint64 written() const { return m_written; }

private:
    void run()
    {
        // `next` is an absolute time that moves on by one period per chunk, so the time spent
        // writing does not add up to a slower rate. After a delay the due times already lie in the
        // past, the sleeps return at once and the writer catches up.
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        qsizetype at = 0;
        while (!m_stop) {
            const QByteArray chunk = m_stream.mid(at, m_chunkBytes);
            // Wrapping at the size less one chunk keeps a full chunk ahead of `at`. With 4,194,304
            // bytes and chunks of 11, `at` is at most 4,194,292, and the chunk there still ends
            // within the stream. After a wrap the stream may go on in the middle of a row.
            at = (at + m_chunkBytes) % (m_stream.size() - m_chunkBytes);
            for (const int master : m_masters) {
                // A write may take only part of the chunk, so the rest is offered again. The next
                // master gets its turn only when this one has the whole chunk, which keeps both
                // streams alike but lets a slow reader hold back the other.
                for (qsizetype done = 0; done < chunk.size() && !m_stop;) {
                    const ssize_t n = ::write(master, chunk.constData() + done, size_t(chunk.size() - done));
                    if (n > 0)
                        done += n;
                    else
                        std::this_thread::sleep_for(1ms); // the reader is behind: wait, as a line cannot
                }
            }
            // Counted once per chunk, not once per master, so the figure compares directly with
            // the rate of one line.
            m_written += chunk.size();
            next.tv_nsec += long(std::chrono::nanoseconds(m_every).count());
            // clock_nanosleep rejects a nanosecond part of a full second or more, so the excess is
            // carried into the seconds.
            while (next.tv_nsec >= 1'000'000'000L) {
                next.tv_nsec -= 1'000'000'000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }

    QList<int> m_masters;
    QByteArray m_stream;
    qsizetype m_chunkBytes;
    std::chrono::milliseconds m_every;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_written { 0 };
    // Declared last because its thread starts during construction and reads the members above,
    // which must be set by then.
    std::thread m_thread;
};

// The least a program can do with the stream: block in read() and count.
class PlainReader
{
public:
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    explicit PlainReader(const QString &slavePath)
        : m_fd(::open(slavePath.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY))
    {
        termios raw {};
        if (m_fd >= 0 && tcgetattr(m_fd, &raw) == 0) {
            // In the usual line mode a read would wait for a line end, 0x04 would count as end of
            // input, and echo would send the bytes back to the master. Raw mode delivers the bytes
            // as they come.
            cfmakeraw(&raw);
            // A read returns as soon as one byte is there, with no timer between bytes.
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(m_fd, TCSANOW, &raw);
        }
        // Started only now, so that the thread finds the descriptor open and the terminal raw.
        m_thread = std::thread([this] { run(); });
        // `counters` needs the thread's id, so construction waits until `run` has stored it. That
        // happens even when the open failed, so the wait ends in that case too.
        while (m_tid == 0)
            std::this_thread::yield();
    }
    ~PlainReader()
    {
        // The thread is joined before the descriptor is closed, because it may still be in select
        // or read. With nothing arriving, the join takes up to the 200 ms of the poll timeout.
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainReader(const PlainReader &) = delete;
    PlainReader &operator=(const PlainReader &) = delete;

    ThreadCounters counters() const { return countersOf(QStringLiteral("/proc/self/task/%1").arg(m_tid)); }
    qint64 bytesRead() const { return m_read; }

private:
    void run()
    {
        // The kernel's thread id, since that is what names the folder under /proc/self/task.
        m_tid = ::syscall(SYS_gettid);
        char buffer[4096];
        while (!m_stop && m_fd >= 0) {
            // A short poll timeout only so that the thread can be stopped; idle it sleeps.
            fd_set readable;
            // Set and timeout are built anew on each pass because select overwrites both on Linux.
            FD_ZERO(&readable);
            FD_SET(m_fd, &readable);
            timeval timeout { 0, 200'000 };
            if (select(m_fd + 1, &readable, nullptr, nullptr, &timeout) <= 0)
                continue;
            // Select has already waited for the bytes, so this read does not sleep a second time
            // and add to the voluntary switches.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                m_read += n;
        }
    }

    int m_fd;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_tid { 0 };
    std::atomic<qint64> m_read { 0 };
    std::thread m_thread;
};

// Tells whether the process has the device open, by comparing the targets of its descriptor links
// with the path. The path must be spelled as the kernel reports it. A process that is gone has no
// entries and gives false.
bool holdsDevice(qint64 pid, const QString &device)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // QDir leaves device files out of a listing unless System is asked for.
    const QStringList entries = QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(entries.cbegin(), entries.cend(),
        [&](const QString &fd) { return QFileInfo(fds + u'/' + fd).symLinkTarget() == device; });
}

struct Run
{
    QString label;
    qint32 baud = 0;
    // Both the time between two chunks and, with the baud rate, what sets their size.
    std::chrono::milliseconds chunk { 1 };
    // Chooses the stream's content and the Protocol written to the program's ini, which have to
    // match.
    bool binary = false;
};

struct Figures
{
    double seconds = 0;
    QMap<QString, ThreadCounters> threads; // growth over the run
    ThreadCounters program;
    // Negative means not measured; `main` then prints "unknown" or a dash.
    double serverCpuSeconds = -1;
    ThreadCounters plain;
    // Filled in by `main`, since `measure` does not know the writer.
    qint64 written = 0;
};

// Relative to one core, so several busy threads together can exceed 100. A quarter of a CPU second
// over 10 s is 2.5.
double percent(double cpuSeconds, double seconds)
{
    return seconds > 0 ? 100.0 * cpuSeconds / seconds : 0;
}

ThreadCounters grown(const ThreadCounters &before, const ThreadCounters &after)
{
    return { after.cpuSeconds - before.cpuSeconds, after.voluntary - before.voluntary, after.forced - before.forced };
}

// One run of the program in a temporary folder of its own, so that it reads the settings written
// here. The folder must outlive the process: the destructor ends the process first, and the
// members are destroyed only after that.
class ProgramUnderTest
{
public:
    ProgramUnderTest(const QString &program, const Run &run, const QString &device)
    {
        QFile ini(m_folder.filePath(QStringLiteral("Vantreel.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Serial]\r\nComport=1\r\nDevice=%1\r\nBaudrate=%2\r\nProtocol=%3\r\n")
                      .arg(device)
                      .arg(run.baud)
                      .arg(run.binary ? 2 : 1)
                      .toUtf8());
        // Closing flushes the file, so it is complete on disk before the program starts.
        ini.close();
        m_process.setWorkingDirectory(m_folder.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {});
        m_process.waitForStarted();
    }
    ~ProgramUnderTest()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    ProgramUnderTest(const ProgramUnderTest &) = delete;
    ProgramUnderTest &operator=(const ProgramUnderTest &) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

// Takes a reading, sleeps for `length` and takes another, so the calling thread adds no load in
// between. The program must already be running, and the stream, if there is one, must come from
// another thread. `plain` is null for the idle figures.
Figures measure(const ProgramUnderTest &program, const PlainReader *plain, std::chrono::seconds length)
{
    // Gives 0 when the variable is unset or no number, so a positive value means the server is
    // known.
    const qint64 serverPid = qEnvironmentVariableIntValue("VANTREEL_BENCH_X_PID");
    Figures figures;
    const QMap<QString, ThreadCounters> before = threadsOf(program.pid());
    const ThreadCounters plainBefore = plain ? plain->counters() : ThreadCounters {};
    const double serverBefore = serverPid > 0 ? countersOf(QStringLiteral("/proc/%1").arg(serverPid)).cpuSeconds : -1;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    // The time really spent, as a sleep may last longer than asked; all rates are divided by this.
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const QMap<QString, ThreadCounters> after = threadsOf(program.pid());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // A name that was not there at the first reading counts from zero.
        const ThreadCounters growth = grown(before.value(it.key()), it.value());
        figures.threads[it.key()] = growth;
        figures.program.cpuSeconds += growth.cpuSeconds;
        figures.program.voluntary += growth.voluntary;
        figures.program.forced += growth.forced;
    }
    if (plain)
        figures.plain = grown(plainBefore, plain->counters());
    if (serverPid > 0)
        figures.serverCpuSeconds = countersOf(QStringLiteral("/proc/%1").arg(serverPid)).cpuSeconds - serverBefore;
    return figures;
}

void printThreads(const Figures &figures)
{
    // Threads that neither used CPU time nor went to sleep during the run are left out.
    for (auto it = figures.threads.cbegin(); it != figures.threads.cend(); ++it) {
        if (it.value().cpuSeconds <= 0 && it.value().voluntary == 0)
            continue;
        std::printf("      %-20s %5.1f %% CPU  %7.0f wake-ups/s\n", qPrintable(it.key()),
            percent(it.value().cpuSeconds, figures.seconds), double(it.value().voluntary) / figures.seconds);
    }
}

} // namespace

// Returns 0 when each chosen stream was measured, 1 when the program failed to open its port for
// at least one, and 2 for a bad argument or a missing program.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/vantreel");
    int seconds = 10;
    bool quick = false;
    QString only;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(QStringLiteral("--program=")))
            program = argument.mid(10);
        else if (argument.startsWith(QStringLiteral("--seconds=")))
            seconds = argument.mid(10).toInt();
        else if (argument.startsWith(QStringLiteral("--only=")))
            only = argument.mid(7);
        else if (argument == QStringLiteral("--quick"))
            quick = true;
        else if (argument != QStringLiteral("--real-display")) {
            std::fprintf(stderr, "bench_frugal: unknown argument %s\n", qPrintable(argument));
            return 2;
        }
    }
    // Applied after all arguments are read, so --quick wins over --seconds in either order.
    if (quick)
        seconds = 4;
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "bench_frugal: no program at %s (give --program=)\n", qPrintable(program));
        return 2;
    }

    QList<Run> runs;
    for (const qint32 baud : { 115200, 921600, 3000000 }) {
        for (const bool binary : { false, true }) {
            for (const auto chunk : { 1ms, 10ms }) {
                // Leaves 4 of the 12 streams: Text at two baud rates, each in both chunk sizes.
                if (quick && (binary || baud == 3000000))
                    continue;
                const QString label = QStringLiteral("%1 %2 %3 ms")
                                          .arg(binary ? QStringLiteral("Binary") : QStringLiteral("Text"))
                                          .arg(baud)
                                          .arg(chunk.count());
                // Without --only the text is empty, which every label contains, so all streams
                // stay.
                if (label.contains(only))
                    runs.append({ label, baud, chunk, binary });
            }
        }
    }

    std::printf("bench_frugal: %s, platform %s, %d s per stream after 2 s warm-up, %d cores\n", qPrintable(program),
        qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("(default)"))), seconds,
        QThread::idealThreadCount());
    bool idleDone = false;
    int failures = 0;
    QList<QPair<Run, Figures>> table;
    for (const Run &run : runs) {
        // Two terminals, because two readers on one would split the bytes between them. They are
        // declared before the program, reader and writer, so they are destroyed after these.
        PseudoTerminal programLine;
        PseudoTerminal plainLine;
        ProgramUnderTest underTest(program, run, programLine.slavePath());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (underTest.running() && !holdsDevice(underTest.pid(), programLine.slavePath())
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        // Checked again because the wait also ends at the deadline or when the program is not
        // running. Such a stream is skipped but makes the exit code 1.
        if (!underTest.running() || !holdsDevice(underTest.pid(), programLine.slavePath())) {
            std::printf(
                "  %s: the program did not open %s\n", qPrintable(run.label), qPrintable(programLine.slavePath()));
            ++failures;
            continue;
        }
        std::this_thread::sleep_for(2s); // the window is up and painted
        // Measured once, with the first program that opens its port, and before a writer exists,
        // so nothing arrives.
        if (!idleDone) {
            const Figures idle = measure(underTest, nullptr, std::chrono::seconds(seconds));
            std::printf("\n  Idle, port open: %.2f %% CPU, %.1f wake-ups/s\n",
                percent(idle.program.cpuSeconds, idle.seconds), double(idle.program.voluntary) / idle.seconds);
            printThreads(idle);
            idleDone = true;
        }
        PlainReader plain(plainLine.slavePath());
        const qsizetype bytesPerSecond = run.baud / 10;
        // Whole bytes only: 115200 baud is 11,520 bytes/s, which gives 11 bytes per 1 ms chunk, so
        // about 11,000 bytes/s are written where 11,520 are wanted. In 10 ms chunks it is 115
        // bytes. At least one byte is sent even at a very low rate.
        const qsizetype chunkBytes = qMax<qsizetype>(1, bytesPerSecond * run.chunk.count() / 1000);
        // At 3,000,000 baud the 4 MiB last about 14 s before the writer starts over.
        PacedWriter writer({ programLine.masterFd(), plainLine.masterFd() },
            streamOf(run.binary, qsizetype(4) * 1024 * 1024), chunkBytes, run.chunk);
        std::this_thread::sleep_for(2s);
        // The warm-up has already been written, so only the growth from here on belongs to the
        // run.
        const qint64 writtenBefore = writer.written();
        Figures figures = measure(underTest, &plain, std::chrono::seconds(seconds));
        figures.written = writer.written() - writtenBefore;
        std::printf("\n  %s: %.0f bytes/s written (%.0f wanted)\n", qPrintable(run.label),
            double(figures.written) / figures.seconds, double(bytesPerSecond));
        std::printf(
            "    program %5.1f %% CPU, %7.0f wake-ups/s; X server %s; plain reader %4.1f %% CPU, %6.0f wake-ups/s\n",
            percent(figures.program.cpuSeconds, figures.seconds), double(figures.program.voluntary) / figures.seconds,
            figures.serverCpuSeconds < 0
                ? "unknown"
                : qPrintable(QStringLiteral("%1 %").arg(percent(figures.serverCpuSeconds, figures.seconds), 0, 'f', 1)),
            percent(figures.plain.cpuSeconds, figures.seconds), double(figures.plain.voluntary) / figures.seconds);
        printThreads(figures);
        table.append({ run, figures });
    }

    std::printf("\n| Stream | Program CPU %% | UI thread %% | Reader thread %% | X server %% | Program wake-ups/s | "
                "Plain reader CPU %% | Plain reader wake-ups/s |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const auto &[run, figures] : table) {
        // On Linux the main thread carries the executable's name, so this column relies on the
        // program being called vantreel. A name that is not found counts as 0.
        const double ui = percent(figures.threads.value(QStringLiteral("vantreel")).cpuSeconds, figures.seconds);
        const double reader
            = percent(figures.threads.value(QStringLiteral("ComPort reader")).cpuSeconds, figures.seconds);
        std::printf("| %s | %.1f | %.1f | %.1f | %s | %.0f | %.1f | %.0f |\n", qPrintable(run.label),
            percent(figures.program.cpuSeconds, figures.seconds), ui, reader,
            figures.serverCpuSeconds < 0
                ? "-"
                : qPrintable(QString::number(percent(figures.serverCpuSeconds, figures.seconds), 'f', 1)),
            double(figures.program.voluntary) / figures.seconds, percent(figures.plain.cpuSeconds, figures.seconds),
            double(figures.plain.voluntary) / figures.seconds);
    }
    return failures == 0 ? 0 : 1;
}
