// The whole capture pipeline under load, as one table of figures against the targets:
//   writer thread -> pseudo-terminal -> ComPort's reader thread -> the window's
//   bytes-available handler -> RowModel -> the list, painted (offscreen platform).
// Rates are compared with a plain reader draining the same stream from a pseudo-terminal in
// the same run, since this machine is shared and its absolute figures drift.
//
//   bench_pipeline            full run (a few minutes, up to ~2 GiB of memory at 10M rows)
//   bench_pipeline --quick    a few seconds; CI runs it. Exit status 1 only when a byte was
//                             lost or reordered on the way (or a stage could not run at all).
//   --stage=NAME              one stage only: startup, rate, delivery, archive (profiling)
//   --text-mb=N --binary-mb=N the size of the two captured streams
//   --milliseconds            timestamps with milliseconds (Display/Milliseconds=1)
//   --separate-writer         the stream is written by a process of its own, not a thread
//   --real-display            the capture rates on a real X display (run bench/display.sh, which
//                             starts Xvfb and a window manager): 10 and 100 MB of each kind,
//                             written by a process of their own, each counted as done once its
//                             last row is painted; the same runs are repeated offscreen in a
//                             child process for comparison (not with --no-offscreen).
//                             --sizes-mb=A,B sets the sizes.
//   --repeat=N                each capture rate N times, the run with the median share of the
//                             raw rate reported (and the range): a 10 MB run lasts a fraction
//                             of a second, and one run on a shared machine tells little.
#include "pipelinerig.h"
#include "processwriter.h"
#include "procstat.h"

#include "archivedpage.h"
#include "capturesession.h"
#include "comport.h"
#include "errorreport.h"
#include "frozenlogmodel.h"
#include "logexport.h"
#include "loglistview.h"
#include "mainwindow.h"
#include "portcapture.h"
#include "rowmodel.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <numeric>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// main fills this from the arguments and then from the quick or full defaults, and the stages read
// it without changing it. Sizes given by the user replace the defaults last, so the place of
// --quick among the arguments does not matter.
struct Config
{
    bool quick = false;
    bool display = false;
    bool separateWriter = false;
    bool machineReadable = false; // the offscreen comparison run: figures as "@rate" lines too
    bool offscreenTwin = true; // with display: the same runs offscreen, for comparison
    QString stage; // empty: all
    std::vector<qsizetype> textBytes;
    std::vector<qsizetype> binaryBytes;
    // Row counts at which a delivery is timed. Keep them ascending: deliveryStage judges the last
    // entry against the cost at the first and names the first in the target's text.
    std::vector<qsizetype> deliveryAt;
    // Row counts at which memory growth is measured. An entry may also stand in deliveryAt;
    // deliveryStage merges the two lists.
    std::vector<qsizetype> memoryAt;
    qsizetype archiveRows = 0;
    int startupRuns = 0;
    int deliveries = 0;
    // Must be at least 1, since rateStage takes the middle one of its runs without checking for an
    // empty list. main refuses smaller values.
    int repeat = 1;
};

// One row of the closing table, held as finished text so that printTable has nothing left to
// compute.
struct Line
{
    std::string measure;
    std::string value;
    std::string target;
    std::string verdict; // "ok", "MISSED", "" (no target)
};

// add appends to this while the stages run, so the closing table keeps the order in which the
// figures were measured.
std::vector<Line> table;
// Set when bytes went missing or out of order, a capture timed out, a writer failed or the
// offscreen child failed, and not cleared again. A missed target leaves it alone; main turns it
// into exit status 1.
bool pipelineFaulty = false;

// Every value is passed as a double, so the format may hold only floating-point conversions, and
// integers are shown with %.0f. Conversions beyond those used are simply ignored, which lets a
// fixed text be passed with a dummy 0. The result is cut at 159 characters.
std::string format(const char *fmt, double a, double b = 0, double c = 0)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, a, b, c);
    return buffer;
}

// The verdict has three states: a negative value means no target was set, 0 means missed and
// anything else means ok, so a comparison can be passed directly. The line is printed before the
// strings are moved into the table, because they may be empty afterwards.
void add(std::string measure, std::string value, std::string target = {}, int met = -1)
{
    std::printf("  %-44s %s\n", measure.c_str(), value.c_str());
    table.push_back({ std::move(measure), std::move(value), std::move(target),
        met < 0   ? std::string()
            : met ? std::string("ok")
                  : std::string("MISSED") });
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

const char *kindName(StreamGenerator::Kind kind)
{
    return kind == StreamGenerator::Kind::Text ? "Text" : "Binary";
}

// Decimal megabytes, rounded to whole ones: 8,000,000 bytes become "8 MB". Sizes given in bytes
// that differ by less than a megabyte can therefore share one name in the table.
std::string sizeName(qsizetype bytes)
{
    return format("%.0f MB", double(bytes) / 1e6);
}

// Counts the calling thread alone, and not the time it sleeps in poll or in an idle event loop.
// The value has no useful zero point, so callers subtract two readings taken on the same thread.
double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The stream's writer as the configuration asks: a thread, or a process of its own (which
// builds the same stream from its kind and requested size).
StreamWriterFactory writerFactory(
    const Config &config, StreamGenerator::Kind kind, qsizetype requested, const QByteArray &stream)
{
    // The configuration and the stream are captured by reference, so both must outlive the factory
    // and a thread writer made by it. rateStage keeps stream and factory in one block for this
    // reason.
    return [&config, kind, requested, &stream](int masterFd) -> std::unique_ptr<StreamWriter> {
        if (config.separateWriter)
            return std::make_unique<ProcessWriter>(masterFd, kind, requested);
        return std::make_unique<PtyWriter>(masterFd, stream);
    };
}

// A plain reader: the slave side opened raw, read in 64 KiB pieces as fast as it goes.
double rawRate(const QByteArray &stream, const StreamWriterFactory &makeWriter)
{
    PseudoTerminal pty;
    // Non-blocking, so a read that finds nothing after poll returns at once and the loop can still
    // reach its time limit. O_NOCTTY keeps the terminal from becoming the benchmark's controlling
    // terminal.
    const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        qFatal("bench: cannot open the pseudo-terminal's slave side");
    // Made before the clock runs and started after it, so the cost of setting up the writer stays
    // out of the rate.
    const std::unique_ptr<StreamWriter> writer = makeWriter(pty.masterFd());
    QByteArray buffer(StreamWriter::ChunkSize, Qt::Uninitialized);
    Fnv1a64 sum;
    qint64 total = 0;
    // These counters run on from earlier work, so they are read before the clock starts and
    // subtracted afterwards.
    const double readerCpuBefore = threadCpuSeconds();
    const double kernelWorkerCpuBefore = ProcStat::kernelWorkerCpuSeconds();
    const ProcStat::MachineTimes machineBefore = ProcStat::machineTimes();
    QElapsedTimer clock;
    clock.start();
    writer->start();
    // Ends when the full count has arrived or after two minutes. A lost byte therefore costs the
    // whole wait and is then reported by the size check below, instead of hanging the run.
    while (total < stream.size() && clock.elapsed() < 120000) {
        // The 100 ms limit on the wait brings control back to the loop's condition even when
        // nothing arrives any more.
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        // An empty or failed read is treated as nothing yet and tried again until the time limit.
        if (n <= 0)
            continue;
        // The checksum is taken inside the timed loop, so the raw rate includes the cost of
        // hashing. It depends on byte order, which the count alone would not show.
        sum.update(QByteArrayView(buffer.constData(), n));
        total += n;
    }
    const double elapsed = seconds(clock);
    const double readerCpu = threadCpuSeconds() - readerCpuBefore;
    const ProcStat::MachineTimes machineAfter = ProcStat::machineTimes();
    const double kernelWorkerCpu = ProcStat::kernelWorkerCpuSeconds() - kernelWorkerCpuBefore;
    // The last bytes can be read before the writer has noticed that it is done. Its CPU time is
    // asked for after this wait, which gives up after 10 seconds.
    QElapsedTimer wait;
    wait.start();
    while (!writer->finished() && wait.elapsed() < 10000)
        QThread::msleep(1);
    // Null for a thread writer, whose CPU time is then printed as -1 for not measured.
    const auto *process = dynamic_cast<const ProcessWriter *>(writer.get());
    std::printf("  raw reader: %.2f s; CPU seconds: reader %.2f, writer %.2f, kernel workers %.2f; the machine's %d "
                "processors %.0f %% busy\n",
        elapsed, readerCpu, process ? process->cpuSeconds() : -1.0, kernelWorkerCpu, QThread::idealThreadCount(),
        100 * ProcStat::busyShare(machineBefore, machineAfter));
    ::close(fd);
    if (total != stream.size() || sum.value() != Fnv1a64::of(stream)) {
        std::printf("  raw reader: got %lld of %lld bytes, checksum %s\n", static_cast<long long>(total),
            static_cast<long long>(stream.size()), sum.value() == Fnv1a64::of(stream) ? "equal" : "DIFFERENT");
        pipelineFaulty = true;
    }
    // Uses the bytes that really arrived, in decimal megabytes: 8,000,000 bytes in 0.04 s give 200
    // MB/s.
    return double(total) / elapsed / 1e6;
}

// What one capture measured. A field that starts at -1 keeps that value when its source was not
// available, and is printed so; differences of counters cover the time from just before the
// writer's start to the last paint or the timeout.
struct CaptureResult
{
    double rate = 0; // MB/s, until the last row was painted
    double elapsed = 0;
    double takenSeconds = -1; // until the reader had taken every byte off the device
    bool verified = false;
    // Runs parallel to busy: the same index in both is the same timer tick, which the list of the
    // latest ticks relies on.
    std::vector<double> lateness;
    std::vector<double> busy; // UI thread CPU in each tick's interval
    int paints = 0;
    qint64 deliveries = 0;
    double handlerSeconds = 0;
    double longestHandler = 0;
    qint64 worstLagBytes = 0; // taken off the device but not shown yet, at worst
    double worstLagSeconds = 0; // the same at the shown rate
    double uiCpu = 0;
    double readerCpu = -1;
    double serverCpu = -1; // the X server's, when bench/display.sh told its process
    double writerCpu = -1; // a writer process's
    double kernelWorkerCpu = 0;
    double machineBusy = 0; // share of all processors' time
    ProcStat::Reads reads; // the reader thread's
    ProcStat::Switches uiSwitches;
    ProcStat::Switches readerSwitches;
};

// Runs one stream through a real window and follows it by three byte counts: handed to the
// session, published to the view, and painted. Completion is decided in the paint callback and not
// when the model is full, so the rate includes publishing, layout and painting. The stream's size,
// row count, character count and checksum decide whether the result is verified.
CaptureResult capture(StreamGenerator::Kind kind, const QByteArray &stream, const ExpectedRows &expected,
    const StreamWriterFactory &makeWriter)
{
    CaptureResult result;
    BenchWindow window(kind == StreamGenerator::Kind::Text ? CaptureMode::Text : CaptureMode::Binary);
    window.start();
    ComPort &port = window.port();
    CaptureSession &session = window.session();
    RowModel &rows = window.rows();
    LogListView &view = window.currentLog();
    BenchWindow::spin(150); // past the idle timer's first tick, which closes the open row
    // Also the context object of the connections below. It is declared after the window and so
    // destroyed before it, which removes the connections before the window's teardown could emit
    // into lambdas whose captured locals are gone.
    PaintCounter paints(view.viewport());
    qint64 delivered = 0; // bytes handed to the session
    // The three counts keep the order shownBytes <= publishedBytes <= delivered, since each is
    // copied from the one before it.
    qint64 publishedBytes = 0; // of those, the ones whose rows the view has been told of
    qsizetype publishedChars = 0;
    qint64 shownBytes = 0; // of those, the ones painted with the last row in view
    // The window's own path into the session, timed.
    QObject::disconnect(&port, &ComPort::bytesAvailable, &session, nullptr);
    // Takes the place of the session's own connection; with both in place the bytes would be
    // offered to the session twice. The delivered count grows after the append has returned, so a
    // model signal sent from within the append credits the view with earlier deliveries only.
    QObject::connect(&port, &ComPort::bytesAvailable, &paints, [&](qsizetype count) {
        QElapsedTimer t;
        t.start();
        appendPortBytes(port, session, count);
        const double took = seconds(t);
        result.handlerSeconds += took;
        result.longestHandler = std::max(result.longestHandler, took);
        ++result.deliveries;
        delivered += count;
    });
    // Takes bytes and characters at the same moment. The bytes feed the lag and the characters
    // decide completion, because the stream's line ends count as bytes but not as Data characters.
    const auto published = [&] {
        publishedBytes = delivered;
        publishedChars = rows.totalDataCharCount();
    };
    // Both signals are needed: new rows are announced by the first, while characters added to a
    // row the view already knows can come with the second alone.
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, &paints, published);
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, &paints, published);

    // What the reader thread read is what the port took off the device.
    const qint64 readerTid = ProcStat::threadNamed("ComPort reader");
    // A thread id of 0 or less means the reader was not found. Its counters are then left out and
    // the lag falls back on the delivered count.
    const ProcStat::Reads readsBefore = readerTid > 0 ? ProcStat::threadReads(readerTid) : ProcStat::Reads();
    const double readerCpuBefore = readerTid > 0 ? ProcStat::threadCpuSeconds(readerTid) : -1;
    // An unset or non-numeric variable reads as 0, which leaves the server's CPU time at -1.
    const qint64 serverPid = qEnvironmentVariableIntValue("VANTREEL_BENCH_X_PID");
    const double serverCpuBefore = serverPid > 0 ? ProcStat::processCpuSeconds(serverPid) : -1;
    const double uiCpuBefore = threadCpuSeconds();
    // This function runs on the UI thread, so the current thread's id and CPU clock are the UI
    // thread's.
    const qint64 uiTid = ProcStat::currentThread();
    const ProcStat::Switches uiSwitchesBefore = ProcStat::threadSwitches(uiTid);
    const ProcStat::Switches readerSwitchesBefore
        = readerTid > 0 ? ProcStat::threadSwitches(readerTid) : ProcStat::Switches();

    // Made before the readings below, so its set-up is not counted in them. Being declared after
    // the window, it is also destroyed first, while the pseudo-terminal it writes to still exists.
    const std::unique_ptr<StreamWriter> writer = makeWriter(window.pty().masterFd());
    const double kernelWorkerCpuBefore = ProcStat::kernelWorkerCpuSeconds();
    const ProcStat::MachineTimes machineBefore = ProcStat::machineTimes();
    QElapsedTimer clock;
    bool done = false;
    // Called from paints and handed to the probe as well, so the lag is not judged from paints
    // alone, which are missing just when the window falls behind. Without a reader thread to ask,
    // bytes still waiting inside the port go uncounted.
    const auto sampleLag = [&] {
        const qint64 taken = readerTid > 0 ? ProcStat::threadReads(readerTid).bytes - readsBefore.bytes : delivered;
        // With 5 MB taken off the device and 2 MB painted, the lag is 3 MB. The highest sample is
        // kept.
        result.worstLagBytes = std::max(result.worstLagBytes, taken - shownBytes);
        // Set once, at the first sample that finds the whole stream taken, so it can be late by
        // the gap between two samples.
        if (result.takenSeconds < 0 && taken >= stream.size())
            result.takenSeconds = seconds(clock);
    };
    // Done when a paint shows the last row with every character of the stream in the model.
    paints.onPaint = [&] {
        // An empty model gives -1, which counts as in view: there is nothing left to show, and no
        // index is asked for.
        const int last = int(rows.publishedRowCount()) - 1;
        const bool lastInView = last < 0 || view.viewport()->rect().intersects(view.visualRect(rows.index(last, 0)));
        if (lastInView)
            shownBytes = publishedBytes;
        // Sampled after shownBytes was updated. The other way round, the rows painted just now
        // would still be counted as lag.
        sampleLag();
        // Tests the published characters, not the stored ones: rows the view has not been told of
        // cannot be in this paint. The flag keeps later paints from moving the end time.
        if (!done && lastInView && publishedChars >= expected.chars) {
            done = true;
            result.elapsed = seconds(clock);
        }
    };
    LatencyProbe probe(sampleLag);
    clock.start();
    probe.start();
    writer->start();
    // One minute plus a millisecond for every 1000 bytes: 8 MB may take 68 s and 200 MB may take
    // 260 s.
    const qint64 timeoutMs = 60000 + stream.size() / 1000; // 1 MB/s would be far below any use
    BenchWindow::runUntil([&done] { return done; }, timeoutMs);
    // The probe is stopped and the counters are read before anything is checked or printed, so the
    // checksum over the model does not show up as latency or CPU time of the capture.
    probe.stop();
    result.machineBusy = ProcStat::busyShare(machineBefore, ProcStat::machineTimes());
    result.kernelWorkerCpu = ProcStat::kernelWorkerCpuSeconds() - kernelWorkerCpuBefore;
    result.uiCpu = threadCpuSeconds() - uiCpuBefore;
    const auto switchesSince = [](qint64 tid, const ProcStat::Switches &before) {
        const ProcStat::Switches now = ProcStat::threadSwitches(tid);
        return ProcStat::Switches { now.voluntary - before.voluntary, now.forced - before.forced };
    };
    result.uiSwitches = switchesSince(uiTid, uiSwitchesBefore);
    if (readerTid > 0)
        result.readerSwitches = switchesSince(readerTid, readerSwitchesBefore);
    if (readerTid > 0) {
        result.readerCpu = ProcStat::threadCpuSeconds(readerTid) - readerCpuBefore;
        const ProcStat::Reads after = ProcStat::threadReads(readerTid);
        result.reads = { after.bytes - readsBefore.bytes, after.calls - readsBefore.calls };
    }
    if (serverPid > 0)
        result.serverCpu = ProcStat::processCpuSeconds(serverPid) - serverCpuBefore;
    // A timeout still needs an elapsed time, because the rate divides by it. The result cannot
    // count as verified, since that requires done.
    if (!done) {
        std::printf("  %s capture: timed out with %lld of %lld characters stored, %lld published\n", kindName(kind),
            static_cast<long long>(rows.totalDataCharCount()), static_cast<long long>(expected.chars),
            static_cast<long long>(publishedChars));
        result.elapsed = seconds(clock);
    }
    // Waits by running the event loop and not by sleeping: after a timeout the writer may be
    // blocked on a full terminal, and it gets on only while the window keeps reading.
    QElapsedTimer wait;
    wait.start();
    while (!writer->finished() && wait.elapsed() < 10000)
        BenchWindow::spin(10);
    if (writer->failed()) {
        std::printf("  %s capture: the writer failed\n", kindName(kind));
        pipelineFaulty = true;
    }
    if (const auto *process = dynamic_cast<const ProcessWriter *>(writer.get()))
        result.writerCpu = process->cpuSeconds();
    BenchWindow::spin(60); // a last publish and paint
    result.rate = double(stream.size()) / result.elapsed / 1e6;
    // The time the window would need for the worst backlog at its average rate: 3 MB at 60 MB/s is
    // 0.05 s.
    result.worstLagSeconds = double(result.worstLagBytes) / 1e6 / result.rate;
    result.lateness = probe.latenessMs();
    result.busy = probe.busyMs();
    result.paints = paints.count;
    // Text must give exactly the expected rows. Binary may give more, as long as the characters
    // and their order, checked next, are exact.
    const bool rowsOk = kind == StreamGenerator::Kind::Text ? rows.storedRowCount() == expected.rows
                                                            : rows.storedRowCount() >= expected.rows;
    // The checksum walks the whole model, so it stands last and is skipped once a cheaper test has
    // failed.
    result.verified = done && rowsOk && rows.totalDataCharCount() == expected.chars
        && modelChecksum(rows, kind) == expected.checksum;
    std::printf("  %s: %lld bytes -> %lld rows (%lld expected), %lld deliveries, handler %.2f s of %.2f s, "
                "%d list paints, order %s\n",
        kindName(kind), static_cast<long long>(stream.size()), static_cast<long long>(rows.storedRowCount()),
        static_cast<long long>(expected.rows), static_cast<long long>(result.deliveries), result.handlerSeconds,
        result.elapsed, result.paints, result.verified ? "verified" : "WRONG: bytes lost or reordered");
    std::printf("  %s: taken off the port in %.2f s, shown in %.2f s; %lld reads of %.1f KiB, %.1f KiB per "
                "delivery, the longest taking %.1f ms\n",
        kindName(kind), result.takenSeconds, result.elapsed, static_cast<long long>(result.reads.calls),
        result.reads.calls > 0 ? double(result.reads.bytes) / double(result.reads.calls) / 1024 : 0.0,
        result.deliveries > 0 ? double(delivered) / double(result.deliveries) / 1024 : 0.0,
        result.longestHandler * 1000);
    std::printf("  %s: CPU seconds: UI thread %.2f, reader thread %.2f, X server %.2f, writer %.2f, kernel workers "
                "%.2f; the machine's %d processors %.0f %% busy\n",
        kindName(kind), result.uiCpu, result.readerCpu, result.serverCpu, result.writerCpu, result.kernelWorkerCpu,
        QThread::idealThreadCount(), result.machineBusy * 100);
    std::printf("  %s: context switches (waits / preemptions): UI thread %lld / %lld, reader thread %lld / %lld\n",
        kindName(kind), static_cast<long long>(result.uiSwitches.voluntary),
        static_cast<long long>(result.uiSwitches.forced), static_cast<long long>(result.readerSwitches.voluntary),
        static_cast<long long>(result.readerSwitches.forced));
    // Sorts tick numbers instead of the delays themselves, so the CPU time of the same tick can
    // still be looked up. Delays of 2, 30 and 7 ms give the order 1, 2, 0.
    std::vector<std::size_t> worst(result.lateness.size());
    std::iota(worst.begin(), worst.end(), 0);
    std::sort(worst.begin(), worst.end(),
        [&](std::size_t a, std::size_t b) { return result.lateness[a] > result.lateness[b]; });
    // At most five are printed; a short run may have fewer ticks, or none.
    worst.resize(std::min<size_t>(worst.size(), 5));
    std::printf("  %s: latest timer ticks, ms late (ms of UI thread CPU in that interval):", kindName(kind));
    for (const std::size_t tick : worst)
        std::printf(" %.0f (%.0f)", result.lateness[tick], result.busy[tick]);
    std::printf("\n");
    if (!result.verified)
        pipelineFaulty = true;
    return result;
}

// Capture rate as a share of the raw rate, by kind and size, from this process or the
// offscreen comparison run.
using RateKey = std::pair<std::string, qsizetype>;
// Filled by runOffscreenTwin, so that must run before rateStage. Without an entry for a kind and
// size the comparison line is left out. The key holds the exact byte count, not the rounded name.
std::map<RateKey, double> offscreenShares;

// Places every capture between two raw readings of the same stream and judges it by its share of
// their mean. The reported run is the median by that share, while the check for lost bytes covers
// all runs.
void rateStage(const Config &config)
{
    std::printf("Capture rate (pseudo-terminal, 64 KiB writes by a %s%s)\n",
        config.separateWriter ? "process of its own" : "thread", config.display ? ", real display" : "");
    for (const auto kind : { StreamGenerator::Kind::Text, StreamGenerator::Kind::Binary }) {
        for (const qsizetype bytes : kind == StreamGenerator::Kind::Text ? config.textBytes : config.binaryBytes) {
            struct Run
            {
                CaptureResult result;
                double raw = 0;
                double rawBefore = 0;
                double rawAfter = 0;
                // A shown rate of 60 MB/s between raw rates of 110 and 90 MB/s is 60 / 100 = 0.6.
                double share() const { return result.rate / raw; }
            };
            std::vector<Run> runs;
            for (int repeat = 0; repeat < config.repeat; ++repeat) {
                Run run;
                {
                    // Stream, expectation and factory share this inner block, so the large buffer
                    // is freed before malloc_trim below and still outlives the factory that refers
                    // to it.
                    const QByteArray stream = wholeRowsStream(kind, bytes);
                    const ExpectedRows expected = expectedRows(kind, stream);
                    const StreamWriterFactory makeWriter = writerFactory(config, kind, bytes, stream);
                    // Before and after: the machine is shared, so the two tell how steady it was.
                    run.rawBefore = rawRate(stream, makeWriter);
                    run.result = capture(kind, stream, expected, makeWriter);
                    run.rawAfter = rawRate(stream, makeWriter);
                    run.raw = (run.rawBefore + run.rawAfter) / 2;
                }
                // Hands freed heap pages back to the system, so that one run's leftovers do not
                // weigh on the next.
                malloc_trim(0);
                runs.push_back(std::move(run));
            }
            // Ordered by share and not by absolute rate, which would favour runs made while the
            // machine was idle. The range printed below relies on this order for its lowest and
            // highest values.
            std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.share() < b.share(); });
            // With an even number of runs this is the upper of the two middle ones: of four runs,
            // the third.
            const Run &median = runs[runs.size() / 2];
            const CaptureResult &result = median.result;
            const double raw = median.raw;
            const double rawBefore = median.rawBefore;
            const double rawAfter = median.rawAfter;
            // One bad run is enough to fail this row, even when the median run was fine.
            const bool allVerified
                = std::all_of(runs.cbegin(), runs.cend(), [](const Run &run) { return run.result.verified; });
            const std::string name = std::string(kindName(kind)) + " " + sizeName(bytes);
            const double ratio = result.rate / raw;
            const bool text = kind == StreamGenerator::Kind::Text;
            // The share of the raw rate asked for: on a display 60 % for Text and 40 % for Binary,
            // offscreen 50 % and 25 %.
            const double wanted = config.display ? (text ? 0.6 : 0.4) : (text ? 0.5 : 0.25);
            add(name + ": raw pty rate (before / after)", format("%.1f MB/s (%.1f / %.1f)", raw, rawBefore, rawAfter));
            const std::string range = runs.size() > 1 ? format(" (median of %.0f: %.0f-%.0f %%)", double(runs.size()),
                                          100 * runs.front().share(), 100 * runs.back().share())
                                                      : std::string();
            add(name + ": shown rate", format("%.1f MB/s = %.0f %% of raw", result.rate, 100 * ratio) + range,
                format(">= %.0f %% of raw", 100 * wanted), ratio >= wanted);
            add(name + ": bytes in order", allVerified ? "all, in order" : "LOST OR REORDERED", "all", allVerified);
            add(name + ": shown lag, worst",
                format("%.2f s (%.1f MB taken, not shown)", result.worstLagSeconds, double(result.worstLagBytes) / 1e6),
                "<= 1 s", result.worstLagSeconds <= 1.0);
            const double p99 = percentile(result.lateness, 99);
            const double worst = percentile(result.lateness, 100);
            // On a display the single worst stall is held to 50 ms. Offscreen the 99th percentile
            // is held to that and the worst tick may reach 150 ms.
            if (config.display)
                add(name + ": worst event-loop stall", format("%.1f ms (p99 %.1f)", worst, p99), "<= 50 ms",
                    worst <= 50);
            else
                add(name + ": UI latency (10 ms timer) p99 / worst",
                    format("%.1f / %.1f ms (%.0f ticks)", p99, worst, double(result.lateness.size())), "<= 50 / 150 ms",
                    p99 <= 50 && worst <= 150);
            // Exactly four fields parted by single spaces, as in "@rate Text 10000000 0.5500".
            // runOffscreenTwin splits on spaces and counts the fields, so a change here needs the
            // same change there.
            if (config.machineReadable)
                std::printf("@rate %s %lld %.4f\n", kindName(kind), static_cast<long long>(bytes), ratio);
            const auto offscreen = offscreenShares.find({ kindName(kind), bytes });
            if (offscreen != offscreenShares.end()) {
                // Relative to the offscreen share: 0.63 against 0.60 is +5 %. The limit holds in
                // both directions, so a display run that is more than 20 % better is marked as
                // missed too.
                const double change = ratio / offscreen->second - 1;
                add(name + ": display vs offscreen (share of raw)",
                    format("%.0f %% vs %.0f %% (%+.0f %%)", 100 * ratio, 100 * offscreen->second, 100 * change),
                    "within 20 %", std::abs(change) <= 0.2);
            }
        }
    }
}

// Writes plain byte counts with commas, the form that sizeList reads back with a unit of 1.
std::string joinSizes(const std::vector<qsizetype> &sizes)
{
    std::string joined;
    for (const qsizetype bytes : sizes)
        joined += (joined.empty() ? "" : ",") + std::to_string(bytes);
    return joined;
}

// The display runs' offscreen twins, in a child process (a process has one platform):
// fills offscreenShares.
void runOffscreenTwin(const Config &config)
{
    std::printf("Offscreen comparison run (child process)\n");
    QProcess child;
    // The child inherits everything else. main keeps a platform that is already set, so this value
    // decides the child's platform.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Errors go straight to the terminal, while standard output stays in the pipe to be parsed
    // below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Sizes are passed in bytes so that the child reports the very keys rateStage will look up.
    // The writer is a process there too, as on the display, and --real-display is left out, so the
    // child does not start a twin of its own.
    QStringList arguments { QStringLiteral("--stage=rate"), QStringLiteral("--separate-writer"),
        QStringLiteral("--machine-readable"),
        QStringLiteral("--text-bytes=") + QString::fromStdString(joinSizes(config.textBytes)),
        QStringLiteral("--binary-bytes=") + QString::fromStdString(joinSizes(config.binaryBytes)) };
    if (BenchWindow::showsMilliseconds())
        arguments << QStringLiteral("--milliseconds");
    arguments << QStringLiteral("--repeat=%1").arg(config.repeat);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // No time limit here: the child's raw and capture loops have their own. Its output appears
    // once it has ended.
    child.waitForFinished(-1);
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Rate lines go into the map; of the rest, the indented progress lines are repeated with a
        // prefix and the closing table is dropped.
        if (fields.size() == 4 && fields[0] == "@rate")
            offscreenShares[{ fields[1].toStdString(), fields[2].toLongLong() }] = fields[3].toDouble();
        else if (line.startsWith("  ") && !line.startsWith("  |"))
            std::printf("  offscreen:%s\n", line.constData() + 1);
    }
    // A child that found bytes lost exits with 1, so its failure becomes this run's failure as
    // well.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::printf("  the offscreen run failed (exit %d)\n", child.exitCode());
        pipelineFaulty = true;
    }
}

// Rows put straight into the model: ~70 printable characters each, a stamp 10 ms apart.
void fillRows(RowModel &rows, qsizetype upTo)
{
    // Built once and kept for later calls, so that generating text is not paid for at every
    // checkpoint. The list below is made from it and must come after it.
    static const QByteArray lines = wholeRowsStream(StreamGenerator::Kind::Text, static_cast<qsizetype>(64) * 1024);
    static const QList<QByteArray> texts = [] {
        QList<QByteArray> list;
        for (QByteArray line : lines.split('\n')) {
            // Carriage returns are removed and escape characters become spaces, so that each text
            // goes in as literal characters of a single row.
            line.replace('\r', QByteArray()).replace('\x1b', " ");
            if (!line.isEmpty())
                list.append(line);
        }
        return list;
    }();
    const DateTimeText::WallClock base = DateTimeText::toWallClock(QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
    // Continues from the rows already stored: a call for 100,000 rows on a log of 10,020 adds
    // 89,980. A log that is already long enough is left as it is.
    for (qsizetype row = rows.storedRowCount(); row < upTo; ++row) {
        // The stamp follows from the row number, so separate calls give one rising series: row
        // 360,000 is 3,600,000 ms after the first, at 10:00.
        rows.appendRow(base + row * 10);
        rows.appendLiterals(texts[row % texts.size()]);
    }
}

// Grows one log through rising row counts and, at each, measures memory, the cost of delivering a
// single line, or both. The rows are put straight into the model, as sending millions through the
// port would take far longer.
void deliveryStage(const Config &config)
{
    std::printf("Delivery cost and memory as the log grows\n");
    BenchWindow window(CaptureMode::Text);
    window.start();
    ComPort &port = window.port();
    CaptureSession &session = window.session();
    BenchWindow::spin(150);
    // Memory freed by earlier stages would otherwise be part of the baseline, be used again by the
    // new rows and make the growth look too small.
    malloc_trim(0);
    const qint64 baseline = residentBytes();
    const qsizetype baseModel = window.rows().memoryUsage();

    qint64 delivered = 0;
    double handlerMs = 0;
    QObject::disconnect(&port, &ComPort::bytesAvailable, &session, nullptr);
    // Keeps the time of the latest delivery alone; the loop below reads it before it writes the
    // next line. The counter tells that loop that a delivery has happened.
    QObject::connect(&port, &ComPort::bytesAvailable, &session, [&](qsizetype count) {
        QElapsedTimer t;
        t.start();
        appendPortBytes(port, session, count);
        handlerMs = double(t.nsecsElapsed()) / 1e6;
        ++delivered;
    });
    const QByteArray line = "A delivered line of seventy characters or so, 0123456789 abcdefghij.\r\n";

    double firstCost = 0;
    // The union of both lists without duplicates, in rising order because fillRows can only add
    // rows. The quick lists {10,000, 100,000} and {100,000} give two checkpoints, not three.
    std::vector<qsizetype> checkpoints = config.deliveryAt;
    for (const qsizetype m : config.memoryAt)
        if (std::find(checkpoints.begin(), checkpoints.end(), m) == checkpoints.end())
            checkpoints.push_back(m);
    std::sort(checkpoints.begin(), checkpoints.end());
    for (const qsizetype at : checkpoints) {
        QElapsedTimer fill;
        fill.start();
        fillRows(window.rows(), at);
        const double fillSeconds = seconds(fill);
        fill.restart();
        // Publishes and paints the rows just filled in, so that their cost does not fall on the
        // first timed delivery.
        window.frame();
        const double firstFrame = seconds(fill);
        const RowModel &rows = window.rows();
        std::printf("  %lld rows: filled in %.2f s, first frame over them %.0f ms\n",
            static_cast<long long>(rows.storedRowCount()), fillSeconds, firstFrame * 1000);

        if (std::find(config.memoryAt.begin(), config.memoryAt.end(), at) != config.memoryAt.end()) {
            // Growth of the whole process, so the view's and the allocator's share counts too. The
            // model's own figure is added below without a target.
            const auto grown = double(residentBytes() - baseline);
            const auto model = double(rows.memoryUsage() - baseModel);
            const auto n = double(rows.storedRowCount());
            const auto chars = double(rows.totalDataCharCount());
            // For 1M rows of 70 characters this allows 105 MB + 24 MB, or 129 bytes a row.
            const double budget = 1.5 * chars + 24 * n;
            add(format("Memory at %.0fM rows (resident growth)", n / 1e6),
                format("%.1f B/row = %.2f B per Data char (%.1f chars/row)", grown / n, grown / chars, chars / n),
                "<= 1.5 B/char + 24 B/row", grown <= budget);
            add(format("  of which the model holds", 0),
                format("%.1f B/row = %.2f B per Data char", model / n, model / chars));
        }
        // Checkpoints that are for memory only end here.
        if (std::find(config.deliveryAt.begin(), config.deliveryAt.end(), at) == config.deliveryAt.end())
            continue;
        std::vector<double> handler;
        std::vector<double> frame;
        std::vector<double> total;
        for (int i = 0; i < config.deliveries; ++i) {
            const qint64 before = delivered;
            if (!window.pty().write(line))
                qFatal("bench: cannot write to the pseudo-terminal");
            // The count is compared with its value before the write, so an earlier delivery cannot
            // pass for this one. The time spent waiting for the port is not part of the cost.
            if (!BenchWindow::runUntil([&] { return delivered != before; }, 5000))
                qFatal("bench: a line written to the port was never delivered");
            QElapsedTimer t;
            t.start();
            window.frame();
            const double frameMs = double(t.nsecsElapsed()) / 1e6;
            handler.push_back(handlerMs);
            frame.push_back(frameMs);
            total.push_back(handlerMs + frameMs);
        }
        // The median of the sums, so the medians of handler and frame shown beside it need not add
        // up to it.
        const double cost = median(total);
        // Zero means not set yet. The checkpoints rise, so this takes the cost at the smallest
        // measured log.
        if (firstCost == 0)
            firstCost = cost;
        // Only the largest log is judged, and only when there is a smaller one to compare with:
        // 0.4 ms at the first count allows 0.8 ms at the last.
        const bool last = at == config.deliveryAt.back();
        add(format("Delivery cost at %.0fk rows (median)", double(at) / 1e3),
            format("%.3f ms (handler %.3f, publish+frame %.3f)", cost, median(handler), median(frame)),
            last && at != config.deliveryAt.front()
                ? format("<= 2x cost at %.0fk", double(config.deliveryAt.front()) / 1e3)
                : std::string(),
            last && at != config.deliveryAt.front() ? int(cost <= 2 * firstCost) : -1);
    }
}

// Exports the same rows twice, from the current log and from the page that Clear turns them into,
// and times the Clear in between. The order is fixed: the archived page does not exist until the
// log has been cleared.
void archiveStage(const Config &config)
{
    std::printf("Clear (archive) and export\n");
    BenchWindow window(CaptureMode::Text);
    window.start();
    MainWindow &form = window.window();
    BenchWindow::spin(150);
    const qsizetype n = config.archiveRows;
    fillRows(window.rows(), n);
    // Publishes and paints the rows first; otherwise that work would be counted in the first frame
    // after the Clear.
    window.frame();

    QElapsedTimer clock;
    clock.start();
    const QString currentPath = QDir(window.folder()).filePath(QStringLiteral("current.log"));
    LogExport::writeLines(currentPath, window.rows()); // what Export... does on the current page
    const double currentSeconds = seconds(clock);
    // The size is read before the file is removed, since the rate needs it.
    const double currentMB = double(QFileInfo(currentPath).size()) / 1e6;
    QFile::remove(currentPath);

    clock.restart();
    window.archiveLog();
    const double archiveSeconds = seconds(clock);
    // The clock is still running from before the Clear: pending events are handled and a repaint
    // is forced, so the frozen time covers everything until the window shows the result.
    QCoreApplication::processEvents();
    form.repaint();
    const double frozenSeconds = seconds(clock);
    add(format("Clear (archive) of %.0fk rows: window frozen", double(n) / 1e3),
        format("%.0f ms (archive %.0f ms, then first frame)", frozenSeconds * 1000, archiveSeconds * 1000),
        "<= 1000 ms", frozenSeconds <= 1.0);

    // The archived page sits at index 1. The export below casts the widget at that index without a
    // check, so it has to be the page made by the Clear above.
    window.pages().setCurrentIndex(1);
    clock.restart();
    QCoreApplication::processEvents();
    form.repaint();
    std::printf("  archived page shown in %.0f ms\n", seconds(clock) * 1000);
    const QString pagePath = QDir(window.folder()).filePath(QStringLiteral("page.log"));
    clock.restart();
    LogExport::writeLines(pagePath, qobject_cast<ArchivedPage *>(window.pages().widget(1))->log());
    const double pageSeconds = seconds(clock);
    const double pageMB = double(QFileInfo(pagePath).size()) / 1e6;
    QFile::remove(pagePath);
    const double currentRate = currentMB / currentSeconds;
    const double pageRate = pageMB / pageSeconds;
    add(format("Export of %.0fk rows, current log", double(n) / 1e3),
        format("%.0f MB/s (%.1f MB in %.0f ms)", currentRate, currentMB, currentSeconds * 1000), ">= 200 MB/s",
        currentRate >= 200);
    add(format("Export of %.0fk rows, archived page", double(n) / 1e3),
        format("%.0f MB/s (%.1f MB in %.0f ms)", pageRate, pageMB, pageSeconds * 1000), ">= 200 MB/s", pageRate >= 200);
}

// Opens a fresh window for each run and lets it close before the next. The first run is reported
// apart from the median, since later ones find libraries and caches already warm.
void startupStage(const Config &config)
{
    std::printf("Start-up to the window shown and painted\n");
    std::vector<double> times;
    for (int i = 0; i < config.startupRuns; ++i) {
        BenchWindow window(CaptureMode::Text);
        times.push_back(window.start());
    }
    const double typical = median(times);
    add("Start-up to first paint (median)",
        format("%.0f ms (first run %.0f ms, %.0f runs)", typical, times.front(), double(times.size())), "<= 300 ms",
        typical <= 300);
}

void printTable(const Config &config)
{
    std::printf("\nbench_pipeline %s%s%s, %s\n", config.quick ? "--quick" : "(full)",
        config.display ? " --real-display" : "", BenchWindow::showsMilliseconds() ? " --milliseconds" : "",
        qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)));
    std::printf("| %-46s | %-52s | %-26s | %-6s |\n", "Measure", "Value", "Target", "");
    // Each rule is two dashes wider than its column, for the spaces around the text. A longer cell
    // is printed in full and pushes its line out of step.
    std::printf("|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(54, '-').c_str(),
        std::string(28, '-').c_str(), std::string(8, '-').c_str());
    for (const Line &line : table)
        std::printf("| %-46s | %-52s | %-26s | %-6s |\n", line.measure.c_str(), line.value.c_str(), line.target.c_str(),
            line.verdict.c_str());
}

// "A,B,C" in the given unit, each > 0; empty when any is not.
std::vector<qsizetype> sizeList(const QString &text, qsizetype unit)
{
    std::vector<qsizetype> sizes;
    for (const QString &part : text.split(QLatin1Char(','))) {
        // Text that is not a number reads as 0 and is refused by the same test as 0 itself. With a
        // unit of 1,000,000, "10,100" gives 10,000,000 and 100,000,000, while "10,,5" gives an
        // empty list.
        const qsizetype n = part.toLongLong();
        if (n <= 0)
            return {};
        sizes.push_back(n * unit);
    }
    return sizes;
}

} // namespace

int main(int argc, char *argv[])
{
    // The benchmark's executable also serves as the writer process. This comes first so that a
    // process started in that role leaves here, before any window system is set up; a negative
    // status means an ordinary run.
    if (const int status = ProcessWriter::runRole(argc, argv); status >= 0)
        return status;
    // QApplication reads the variable when it is constructed, so it has to be set before that. A
    // platform chosen from outside is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Line by line even into a pipe or a file, so that progress can be followed and stays in step
    // with the error output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    // Errors the window reports are printed among the figures and collected, so a run needs nobody
    // to answer them.
    ErrorReport::setPresenter([](const QString &text) {
        std::printf("  window reported an error: %s\n", qPrintable(text));
        BenchWindow::errors().append(text);
    });

    Config config;
    // Held apart until the defaults are in place. Written straight into the configuration, they
    // would be overwritten below.
    std::vector<qsizetype> textSizes;
    std::vector<qsizetype> binarySizes;
    constexpr qsizetype MB = 1'000'000;
    bool usage = false;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        const auto value = [&argument](const char *option) {
            return argument.startsWith(QLatin1String(option)) ? argument.mid(qsizetype(std::strlen(option)))
                                                              : QString();
        };
        // A list that comes back empty and a repeat count below 1 are refused in the same way as
        // an unknown argument. --real-display switches on the separate writer as well.
        if (argument == QLatin1String("--quick"))
            config.quick = true;
        else if (argument == QLatin1String("--real-display"))
            config.display = config.separateWriter = true;
        else if (argument == QLatin1String("--separate-writer"))
            config.separateWriter = true;
        else if (argument == QLatin1String("--no-offscreen"))
            config.offscreenTwin = false;
        else if (argument == QLatin1String("--machine-readable"))
            config.machineReadable = true;
        else if (argument.startsWith(QLatin1String("--stage=")))
            config.stage = value("--stage=");
        else if (argument.startsWith(QLatin1String("--text-mb=")))
            usage |= (textSizes = sizeList(value("--text-mb="), MB)).empty();
        else if (argument.startsWith(QLatin1String("--binary-mb=")))
            usage |= (binarySizes = sizeList(value("--binary-mb="), MB)).empty();
        else if (argument.startsWith(QLatin1String("--sizes-mb=")))
            usage |= (textSizes = binarySizes = sizeList(value("--sizes-mb="), MB)).empty();
        else if (argument.startsWith(QLatin1String("--text-bytes=")))
            usage |= (textSizes = sizeList(value("--text-bytes="), 1)).empty();
        else if (argument.startsWith(QLatin1String("--binary-bytes=")))
            usage |= (binarySizes = sizeList(value("--binary-bytes="), 1)).empty();
        else if (argument == QLatin1String("--milliseconds"))
            BenchWindow::showsMilliseconds() = true;
        else if (argument.startsWith(QLatin1String("--repeat=")))
            usage |= (config.repeat = value("--repeat=").toInt()) < 1;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr,
            "usage: bench_pipeline [--quick] [--stage=startup|rate|delivery|archive] [--real-display] "
            "[--no-offscreen] [--separate-writer] [--text-mb=N[,N...]] [--binary-mb=N[,N...]] [--sizes-mb=N[,N...]] "
            "[--milliseconds] [--repeat=N]\n");
        // Status 2 is kept for runs that could not start as asked, so a caller can tell them from
        // lost bytes, which give 1.
        return 2;
    }
    // Asks for the platform actually loaded, which is known once the application object exists.
    if (config.display && QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_pipeline: --real-display needs an X display (run bench/display.sh)\n");
        return 2;
    }
    if (config.quick) {
        config.textBytes = { config.display ? 4 * MB : 8 * MB };
        config.binaryBytes = { config.display ? 2 * MB : 3 * MB };
        config.deliveryAt = { 10'000, 100'000 };
        config.memoryAt = { 100'000 };
        config.archiveRows = 100'000;
        config.startupRuns = 3;
        config.deliveries = 20;
    } else {
        config.textBytes = { config.display ? 10 * MB : 200 * MB };
        config.binaryBytes = { config.display ? 10 * MB : 60 * MB };
        // A display run measures a short and a long stream of each kind, 10 and 100 MB.
        if (config.display) {
            config.textBytes.push_back(100 * MB);
            config.binaryBytes.push_back(100 * MB);
        }
        config.deliveryAt = { 10'000, 1'000'000, 10'000'000 };
        config.memoryAt = { 1'000'000, 10'000'000 };
        config.archiveRows = 1'000'000;
        config.startupRuns = 7;
        config.deliveries = 50;
    }
    if (!textSizes.empty())
        config.textBytes = textSizes;
    if (!binarySizes.empty())
        config.binaryBytes = binarySizes;
    // The display mode measures the capture only; the other stages do not depend on the platform.
    if (config.display && config.stage.isEmpty())
        config.stage = QStringLiteral("rate");
    // An empty stage name matches every stage.
    const auto wanted
        = [&config](const char *stage) { return config.stage.isEmpty() || config.stage == QLatin1String(stage); };
    // First of the stages, so that its first run is the first window this process opens.
    if (wanted("startup"))
        startupStage(config);
    // Before rateStage, which looks up the child's shares while it adds its own rows.
    if (config.display && config.offscreenTwin && wanted("rate"))
        runOffscreenTwin(config);
    if (wanted("rate"))
        rateStage(config);
    if (wanted("delivery"))
        deliveryStage(config);
    // The delivery stage's window and its rows are gone by now; this returns their memory before
    // the archive stage fills a log of its own.
    malloc_trim(0);
    if (wanted("archive"))
        archiveStage(config);

    printTable(config);
    // Targets marked MISSED in the table do not change the exit status, since speed depends on the
    // machine while the order of the bytes does not.
    if (pipelineFaulty) {
        std::printf("\nFAILED: the pipeline lost or reordered bytes\n");
        return 1;
    }
    return 0;
}
