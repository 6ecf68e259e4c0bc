// When the rows say their bytes came, against when they were written, on a loaded machine:
//   a writer thread sends to two pseudo-terminals at a steady pace; one is the port of the
//   real window (offscreen, as bench_pipeline runs it), the other is read by a plain reader
//   thread that notes the wall clock after each read. N busy loops (child processes that
//   spin, each for a bounded time) share the processors with them.
// Text: one line every 40 ms; each row's stamp minus the time its line was written
// (lateness: median, 99th percentile, worst), beside the same for the plain reader's reads.
// Binary: pairs of 4-byte messages, 75 ms apart (a pause: two rows) and 15 ms apart (one
// row); how many pairs each kind of gap joined, and what the plain reader's read times show.
// Figures are printed, never asserted: exit status 1 only when rows were missing.
//
//   bench_timing              200 lines, 100 + 40 pairs, 3 busy loops (about 40 s)
//   --busy=N                  N busy loops (0: an otherwise idle machine)
//   --lines=N --pairs=N       lines of the Text part, pairs 75 ms apart (those 15 ms apart: 40 %)
//   --quick                   50 lines, 20 + 8 pairs
#include "pipelinerig.h"

#include "capturesession.h"
#include "errorreport.h"
#include "rowmodel.h"

#include <QApplication>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using WallClock = std::chrono::system_clock;

qint64 msOf(WallClock::time_point time)
{
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Child processes that spin until their time is up (or this process ends).
class BusyLoops
{
public:
    BusyLoops(int count, std::chrono::seconds limit)
    {
        timespec deadline {};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += limit.count();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Only calls that are safe after fork() in a threaded process.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                timespec now {};
                do {
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                } while (
                    now.tv_sec < deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec));
                ::_exit(0);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;
    int running() const { return int(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};

// A thread that reads a pseudo-terminal's slave side, raw, and notes the wall clock right
// after each read returns: the best a reader on this machine can do.
class PlainReader
{
public:
    struct Read
    {
        QByteArray bytes;
        WallClock::time_point time;
    };

    explicit PlainReader(const QString &slavePath)
    {
        m_fd = ::open(slavePath.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            qFatal("bench: cannot open %s", qPrintable(slavePath));
        termios raw {};
        ::tcgetattr(m_fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_fd, TCSANOW, &raw);
        m_thread = std::thread([this] { run(); });
    }
    ~PlainReader()
    {
        stop();
        ::close(m_fd);
    }
    PlainReader(const PlainReader &) = delete;
    PlainReader &operator=(const PlainReader &) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // After stop().
    const std::vector<Read> &reads() const { return m_reads; }

private:
    void run()
    {
        char buffer[4096];
        while (!m_stop) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            const WallClock::time_point now = WallClock::now();
            if (n > 0)
                m_reads.push_back({ QByteArray(buffer, qsizetype(n)), now });
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop { false };
    std::vector<Read> m_reads;
    std::thread m_thread;
};

// Writes messages to several pseudo-terminals at given offsets from its start, noting the
// wall clock right before each write.
class PacedWriter
{
public:
    struct Message
    {
        QByteArray bytes;
        std::chrono::milliseconds at;
    };

    PacedWriter(std::vector<int> fds, std::vector<Message> messages)
        : m_fds(std::move(fds))
        , m_messages(std::move(messages))
        , m_written(m_messages.size(), std::vector<WallClock::time_point>(m_fds.size()))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~PacedWriter() { wait(); }
    PacedWriter(const PacedWriter &) = delete;
    PacedWriter &operator=(const PacedWriter &) = delete;

    bool finished() const { return m_finished; }
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // After wait(): when message i went to fd j.
    WallClock::time_point written(std::size_t message, std::size_t fd) const { return m_written[message][fd]; }

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < m_messages.size(); ++i) {
            std::this_thread::sleep_until(start + m_messages[i].at);
            for (std::size_t j = 0; j < m_fds.size(); ++j) {
                m_written[i][j] = WallClock::now();
                writeInChunks(m_fds[j], m_messages[i].bytes);
            }
        }
        m_finished = true;
    }

    std::vector<int> m_fds;
    std::vector<Message> m_messages;
    std::vector<std::vector<WallClock::time_point>> m_written;
    std::atomic<bool> m_finished { false };
    std::thread m_thread;
};

// For every byte the plain reader read, the time of its read.
std::vector<WallClock::time_point> byteTimes(const std::vector<PlainReader::Read> &reads, QByteArray *bytes)
{
    std::vector<WallClock::time_point> times;
    for (const PlainReader::Read &read : reads) {
        bytes->append(read.bytes);
        times.insert(times.end(), std::size_t(read.bytes.size()), read.time);
    }
    return times;
}

QByteArray bytesOfHexText(const QString &text)
{
    QByteArray bytes;
    for (qsizetype at = 0; at + 4 <= text.size(); at += 4)
        bytes.append(char(text.mid(at + 1, 2).toUInt(nullptr, 16)));
    return bytes;
}

struct Lateness
{
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

Lateness latenessOf(const std::vector<double> &ms)
{
    return { median(ms), percentile(ms, 99), ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()) };
}

QByteArray lineText(int index)
{
    return "line " + QByteArray::number(index).rightJustified(4, '0') + " of the steady stream, 0123456789\r\n";
}

struct TextResult
{
    std::vector<double> window; // ms, per line
    std::vector<double> plain;
    int missing = 0;
};

TextResult textPart(int lines, std::chrono::milliseconds interval)
{
    TextResult result;
    BenchWindow window(CaptureMode::Text);
    window.start();
    BenchWindow::spin(150); // past the idle timer's first tick
    PseudoTerminal plainPty;
    PlainReader plain(plainPty.slavePath());
    std::vector<PacedWriter::Message> messages;
    messages.reserve(std::size_t(lines));
    for (int i = 0; i < lines; ++i)
        messages.push_back({ lineText(i), interval * i });
    PacedWriter writer({ window.pty().masterFd(), plainPty.masterFd() }, messages);
    RowModel &rows = window.rows();
    BenchWindow::runUntil(
        [&] { return writer.finished() && rows.storedRowCount() >= lines; }, qint64(lines) * interval.count() + 10000);
    BenchWindow::spin(100);
    writer.wait();
    plain.stop();

    std::vector<bool> seen(std::size_t(lines), false);
    for (qsizetype row = 0; row < rows.storedRowCount(); ++row) {
        const int index = rows.dataText(row).mid(5, 4).toInt();
        if (index < 0 || index >= lines || rows.dataText(row).toLatin1() + "\r\n" != lineText(index))
            continue;
        seen[std::size_t(index)] = true;
        result.window.push_back(
            double(rows.timestamp(row).toMSecsSinceEpoch() - msOf(writer.written(std::size_t(index), 0))));
    }
    result.missing = int(std::count(seen.begin(), seen.end(), false));

    QByteArray received;
    const std::vector<WallClock::time_point> times = byteTimes(plain.reads(), &received);
    qsizetype at = 0;
    for (int i = 0; i < lines; ++i) {
        at = received.indexOf(lineText(i), at);
        if (at < 0)
            break;
        result.plain.push_back(double(msOf(times[std::size_t(at)]) - msOf(writer.written(std::size_t(i), 1))));
    }
    return result;
}

struct PairResult
{
    int pairs = 0;
    int joined = 0; // both messages in one row
    int plainUnderPause = 0; // the plain reader read them less than 50 ms apart
    int missing = 0;
    int writtenAcrossPause = 0; // the writer, held up, wrote them on the other side of 50 ms
    std::vector<double> firstLateness; // ms, the first message's row stamp minus its write time
    QStringList joinedPairs; // each with how it was written, read and stamped
};

QByteArray pairMessage(char part, int pair)
{
    return part + QByteArray::number(pair).rightJustified(3, '0');
}

PairResult pairPart(int pairs, std::chrono::milliseconds gap)
{
    PairResult result;
    result.pairs = pairs;
    BenchWindow window(CaptureMode::Binary);
    window.start();
    BenchWindow::spin(150);
    PseudoTerminal plainPty;
    PlainReader plain(plainPty.slavePath());
    // After each pair a quiet spell well past the 50 ms pause, so pairs never join each other.
    const std::chrono::milliseconds period = gap + 150ms;
    std::vector<PacedWriter::Message> messages;
    messages.reserve(2 * std::size_t(pairs));
    for (int i = 0; i < pairs; ++i) {
        messages.push_back({ pairMessage('P', i), period * i });
        messages.push_back({ pairMessage('Q', i), period * i + gap });
    }
    PacedWriter writer({ window.pty().masterFd(), plainPty.masterFd() }, messages);
    RowModel &rows = window.rows();
    const auto allRead = [&] {
        return rows.storedRowCount() > 0
            && bytesOfHexText(rows.dataText(rows.storedRowCount() - 1)).endsWith(pairMessage('Q', pairs - 1));
    };
    BenchWindow::runUntil([&] { return writer.finished() && allRead(); }, qint64(pairs) * period.count() + 10000);
    BenchWindow::spin(200);
    writer.wait();
    plain.stop();

    // How far apart the plain reader read each pair, in ms; -1 when it missed one.
    QByteArray received;
    const std::vector<WallClock::time_point> times = byteTimes(plain.reads(), &received);
    std::vector<double> plainGaps;
    for (int i = 0; i < pairs; ++i) {
        const qsizetype first = received.indexOf(pairMessage('P', i));
        const qsizetype second = received.indexOf(pairMessage('Q', i));
        plainGaps.push_back(first < 0 || second < 0
                ? -1
                : double((times[std::size_t(second)] - times[std::size_t(first) + 3]) / 1us) / 1000);
        result.plainUnderPause += plainGaps.back() >= 0 && plainGaps.back() < 50 ? 1 : 0;
    }

    for (int i = 0; i < pairs; ++i) {
        const QByteArray both = pairMessage('P', i) + pairMessage('Q', i);
        bool found = false;
        bool joined = false;
        qsizetype row = 0;
        for (; row < rows.storedRowCount() && !found; ++row) {
            const QByteArray bytes = bytesOfHexText(rows.dataText(row));
            if (bytes.startsWith(both))
                found = joined = true;
            else if (bytes == pairMessage('P', i))
                found = bytesOfHexText(rows.dataText(row + 1)).startsWith(pairMessage('Q', i));
        }
        result.missing += found ? 0 : 1;
        if (!found)
            continue;
        const qint64 late = rows.timestamp(row - 1).toMSecsSinceEpoch() - msOf(writer.written(2 * std::size_t(i), 0));
        result.firstLateness.push_back(double(late));
        const auto written = writer.written(2 * std::size_t(i) + 1, 0) - writer.written(2 * std::size_t(i), 0);
        result.writtenAcrossPause += (written < 50ms) != (gap < 50ms) ? 1 : 0;
        if (joined) {
            ++result.joined;
            result.joinedPairs << QStringLiteral(
                "pair %1: written %2 ms apart, read %3 ms apart by the plain reader; first message stamped %4 ms late")
                                      .arg(i)
                                      .arg(double(written / 1us) / 1000, 0, 'f', 1)
                                      .arg(plainGaps[std::size_t(i)], 0, 'f', 1)
                                      .arg(late);
        }
    }

    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    ErrorReport::setPresenter([](const QString &text) {
        std::printf("  window reported an error: %s\n", qPrintable(text));
        BenchWindow::errors().append(text);
    });

    int busy = 3;
    int lines = 200;
    int pairs = 100;
    bool usage = false;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        bool ok = true;
        if (argument == QLatin1String("--quick")) {
            lines = 50;
            pairs = 20;
        } else if (argument.startsWith(QLatin1String("--busy=")))
            busy = argument.mid(7).toInt(&ok);
        else if (argument.startsWith(QLatin1String("--lines=")))
            lines = argument.mid(8).toInt(&ok);
        else if (argument.startsWith(QLatin1String("--pairs=")))
            pairs = argument.mid(8).toInt(&ok);
        else
            ok = false;
        usage |= !ok || busy < 0 || lines < 1 || pairs < 1 || pairs > 999;
    }
    if (usage) {
        std::fprintf(stderr, "usage: bench_timing [--busy=N] [--lines=N] [--pairs=N] [--quick]\n");
        return 2;
    }
    const int closePairs = std::max(1, pairs * 2 / 5);
    constexpr std::chrono::milliseconds LineInterval { 40 };

    const auto expected = LineInterval * lines + (75ms + 150ms) * pairs + (15ms + 150ms) * closePairs;
    const BusyLoops loops(busy, std::chrono::ceil<std::chrono::seconds>(expected) + 120s);
    std::printf("bench_timing: %d busy loops on %ld processors\n", loops.running(), ::sysconf(_SC_NPROCESSORS_ONLN));

    const TextResult text = textPart(lines, LineInterval);
    const Lateness window = latenessOf(text.window);
    const Lateness plain = latenessOf(text.plain);
    std::printf("\nStamp lateness: row stamp minus the line's write time, %d lines every %lld ms (ms)\n", lines,
        static_cast<long long>(LineInterval.count()));
    std::printf("  %-28s %8s %8s %8s\n", "", "median", "p99", "worst");
    std::printf("  %-28s %8.0f %8.0f %8.0f   (%zu rows)\n", "window's rows", window.median, window.p99, window.worst,
        text.window.size());
    std::printf("  %-28s %8.0f %8.0f %8.0f   (%zu lines)\n", "plain reader thread", plain.median, plain.p99,
        plain.worst, text.plain.size());
    std::printf("  p99 beyond the plain reader's: %.0f ms (target: within 5 ms)\n", window.p99 - plain.p99);

    const PairResult apart = pairPart(pairs, 75ms);
    const PairResult close = pairPart(closePairs, 15ms);
    std::printf("\nBinary pairs of 4-byte messages\n");
    std::printf(
        "  75 ms apart: %d of %d joined in one row (target 0); plain reader read %d of them under 50 ms apart\n",
        apart.joined, apart.pairs, apart.plainUnderPause);
    std::printf("  15 ms apart: %d of %d kept together (target all); plain reader read %d of them under 50 ms apart\n",
        close.joined, close.pairs, close.plainUnderPause);
    for (const PairResult *part : { &apart, &close }) {
        const Lateness first = latenessOf(part->firstLateness);
        std::printf("  %s: first messages' stamps late by median %.0f, p99 %.0f, worst %.0f ms; "
                    "%d pairs written on the other side of 50 ms (the writer held up)\n",
            part == &apart ? "75 ms apart" : "15 ms apart", first.median, first.p99, first.worst,
            part->writtenAcrossPause);
    }
    for (const QString &pair : apart.joinedPairs)
        std::printf("  joined: %s\n", qPrintable(pair));

    const int missing = text.missing + apart.missing + close.missing;
    if (missing > 0 || !BenchWindow::errors().isEmpty()) {
        std::printf("\n%d lines or pairs were not found as sent\n", missing);
        return 1;
    }
    return 0;
}
