// Memory bounded by the rows' budget, however long the capture, as one table of figures:
//   capture   a long Text capture through a pseudo-terminal into the real window (default
//             4096 MB): peak resident memory, then an export checked byte for byte against
//             what was sent
//   scroll    a log of 50 million rows, mostly on disk: random jumps, each published, laid
//             out and painted
//   clear     Clear (archive) of a small log and of the 50-million-row log
// Rows go to the default budget (256 MB) in a cache folder of the benchmark's own.
//
//   bench_memory [--capture-mb=N] [--rows=N] [--stage=capture|scroll]
// Exit status 1 when the export differs from what was sent; figures are printed, not judged.
#include "pipelinerig.h"

#include "capturesession.h"
#include "logexport.h"
#include "loglistview.h"
#include "mainwindow.h"
#include "memorybudget.h"
#include "rowmodel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

double megabytes(qint64 bytes)
{
    return double(bytes) / 1e6;
}

// Peak resident memory of the process so far (VmHWM).
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Line n of the captured stream (without its LF): a number and 20..140 printable characters.
void appendLine(QByteArray &out, qint64 n)
{
    out += 'L';
    out += QByteArray::number(n).rightJustified(10, '0');
    out += ' ';
    const int length = 20 + int((n * 2654435761u) % 121);
    for (int i = 0; i < length; ++i)
        out += char(0x21 + (n + i) % 94);
}

// The stream: whole lines until at least `bytes`; the Data characters and line count it holds.
struct StreamSize
{
    qint64 bytes = 0;
    qint64 chars = 0;
    qint64 lines = 0;
};

StreamSize streamSize(qint64 wanted)
{
    StreamSize size;
    QByteArray line;
    while (size.bytes < wanted) {
        line.clear();
        appendLine(line, size.lines++);
        size.chars += line.size();
        size.bytes += line.size() + 1;
    }
    return size;
}

// Writes the stream's lines into the pseudo-terminal from a thread of its own, made as it goes.
class StreamWriter
{
public:
    StreamWriter(int fd, qint64 lines)
        : m_thread([this, fd, lines] { run(fd, lines); })
    { }
    ~StreamWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    bool failed() const { return m_failed; }

private:
    void run(int fd, qint64 lines)
    {
        QByteArray block;
        qint64 n = 0;
        while (n < lines && !m_stop) {
            block.clear();
            while (n < lines && block.size() < qsizetype(64) * 1024) {
                appendLine(block, n++);
                block += '\n';
            }
            const char *p = block.constData();
            qint64 left = block.size();
            while (left > 0 && !m_stop) {
                const ssize_t written = ::write(fd, p, size_t(left));
                if (written < 0) {
                    if (errno == EAGAIN || errno == EINTR) {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        continue;
                    }
                    m_failed = true;
                    return;
                }
                p += written;
                left -= written;
            }
        }
    }

    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_failed { false };
    std::thread m_thread;
};

// Reads an export and checks it against the stream: every line's Data, in order, and the count.
bool exportMatches(const QString &path, const StreamSize &size, qint64 *linesSeen)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The window's start-up idle tick may cut a row in two, so the Data is compared joined.
    Fnv1a64 exported;
    QByteArray carry;
    qint64 lines = 0;
    while (!file.atEnd()) {
        carry += file.read(qint64(8) * 1024 * 1024);
        qsizetype start = 0;
        for (qsizetype end = carry.indexOf('\n', start); end >= 0; end = carry.indexOf('\n', start)) {
            const qsizetype tab = carry.indexOf('\t', start);
            if (tab < 0 || tab > end || end == 0 || carry[end - 1] != '\r')
                return false;
            exported.update(QByteArrayView(carry.constData() + tab + 1, end - 1 - (tab + 1)));
            ++lines;
            start = end + 1;
        }
        carry.remove(0, start);
    }
    *linesSeen = lines;
    Fnv1a64 sent;
    QByteArray line;
    for (qint64 n = 0; n < size.lines; ++n) {
        line.clear();
        appendLine(line, n);
        sent.update(line);
    }
    return carry.isEmpty() && sent.value() == exported.value();
}

// Whether the export held exactly what was sent.
bool captureStage(qint64 wantedBytes)
{
    const StreamSize size = streamSize(wantedBytes);
    std::printf("Capture of %.0f MB of Text (%lld rows) with a %.0f MiB budget\n", megabytes(size.bytes),
        static_cast<long long>(size.lines), double(MemoryBudget::DefaultLimit) / 1048576);
    BenchWindow window(CaptureMode::Text);
    window.start();
    BenchWindow::spin(150); // past the idle timer's first tick
    const qint64 baseline = residentBytes();
    RowModel &rows = window.rows();
    qint64 peakDuring = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer report;
    report.start();
    {
        StreamWriter writer(window.pty().masterFd(), size.lines);
        const qint64 timeoutMs = 120000 + size.bytes / 2000; // 2 MB/s would be far below any use
        while (rows.totalDataCharCount() < size.chars && clock.elapsed() < timeoutMs && !writer.failed()) {
            BenchWindow::runUntil([&] { return rows.totalDataCharCount() >= size.chars; }, 50);
            peakDuring = std::max(peakDuring, residentBytes());
            if (report.elapsed() >= 10000) {
                report.restart();
                std::printf("  %.0f s: %.0f MB stored, resident %.0f MB, on disk %.0f MB\n", seconds(clock),
                    megabytes(rows.totalDataCharCount()), megabytes(residentBytes()), megabytes(rows.filedBytes()));
                std::fflush(stdout);
            }
        }
    }
    const double captureSeconds = seconds(clock);
    window.frame();
    const bool complete = rows.totalDataCharCount() == size.chars;
    std::printf("  captured %.0f of %.0f MB of Data in %.1f s (%.0f MB/s), %.0f MB of rows on disk\n",
        megabytes(rows.totalDataCharCount()), megabytes(size.chars), captureSeconds,
        megabytes(size.bytes) / captureSeconds, megabytes(rows.filedBytes()));
    std::printf(
        "  resident: at start %.0f MB, highest while capturing %.0f MB\n", megabytes(baseline), megabytes(peakDuring));

    const QString path = QDir(window.folder()).filePath(QStringLiteral("capture.log"));
    clock.restart();
    LogExport::writeLines(path, rows);
    const double exportSeconds = seconds(clock);
    const qint64 exportBytes = QFileInfo(path).size();
    const qint64 afterExport = residentBytes();
    qint64 linesSeen = 0;
    const bool matches = complete && exportMatches(path, size, &linesSeen);
    QFile::remove(path);
    std::printf("  export: %.0f MB in %.1f s (%.0f MB/s), %lld lines, resident after %.0f MB\n", megabytes(exportBytes),
        exportSeconds, megabytes(exportBytes) / exportSeconds, static_cast<long long>(linesSeen),
        megabytes(afterExport));
    const qint64 peak = peakResidentBytes();
    std::printf("  RESULT peak resident memory (capture and export): %.0f MB (target < 600 MB): %s\n", megabytes(peak),
        peak < 600'000'000 ? "ok" : "MISSED");
    std::printf("  RESULT export equals what was sent: %s\n", matches ? "yes, byte for byte" : "NO");
    return matches;
}

// Rows put straight into the model: ~20 printable characters each, 10 ms apart.
void fillRows(RowModel &rows, qsizetype count)
{
    const DateTimeText::WallClock base = DateTimeText::toWallClock(QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
    QByteArray text;
    for (qsizetype row = rows.storedRowCount(); row < count; ++row) {
        rows.appendRow(base + row * 10);
        text = "row " + QByteArray::number(row) + " of the log";
        rows.appendLiterals(text);
    }
}

double timedClear(BenchWindow &window)
{
    QElapsedTimer clock;
    clock.start();
    window.archiveLog();
    QCoreApplication::processEvents();
    window.window().repaint();
    const double s = seconds(clock);
    window.closePage(1);
    QCoreApplication::processEvents();
    return s;
}

void scrollStage(qsizetype rowCount)
{
    std::printf("Random scrolling in %lld rows\n", static_cast<long long>(rowCount));
    BenchWindow window(CaptureMode::Text);
    window.start();
    BenchWindow::spin(150);
    RowModel &rows = window.rows();

    fillRows(rows, 1'000'000);
    window.frame();
    const double smallClear = timedClear(window);

    QElapsedTimer clock;
    clock.start();
    fillRows(rows, rowCount);
    window.frame();
    std::printf("  filled in %.1f s: %.0f MB of rows, %.0f MB on disk, resident %.0f MB\n", seconds(clock),
        megabytes(rows.memoryUsage() + rows.filedBytes()), megabytes(rows.filedBytes()), megabytes(residentBytes()));

    LogListView &view = window.currentLog();
    std::vector<double> jumps;
    bool textsRight = true;
    for (int i = 0; i < 200; ++i) {
        const int row = int(QRandomGenerator::global()->bounded(rows.publishedRowCount()));
        clock.restart();
        view.scrollTo(rows.index(row, 0), QAbstractItemView::PositionAtCenter);
        window.frame();
        jumps.push_back(seconds(clock) * 1000);
        textsRight = textsRight && rows.dataText(row) == QStringLiteral("row %1 of the log").arg(row)
            && view.viewport()->rect().contains(view.visualRect(rows.index(row, 0)).center());
    }
    const double worst = percentile(jumps, 100);
    std::printf("  jump, publish, lay out and paint: median %.1f ms, p99 %.1f ms, worst %.1f ms\n", median(jumps),
        percentile(jumps, 99), worst);
    std::printf("  RESULT random scroll in %lld rows paints in %.1f ms at worst (target < 50 ms): %s%s\n",
        static_cast<long long>(rowCount), worst, worst < 50 ? "ok" : "MISSED", textsRight ? "" : " (WRONG ROW SHOWN)");

    const double bigClear = timedClear(window);
    std::printf("  RESULT Clear: %.0f ms at 1M rows, %.0f ms at %lldM rows: %s\n", smallClear * 1000, bigClear * 1000,
        static_cast<long long>(rowCount / 1'000'000), bigClear <= std::max(0.05, 3 * smallClear) ? "flat" : "GROWS");
    std::printf("  peak resident memory: %.0f MB\n", megabytes(peakResidentBytes()));
}

} // namespace

int main(int argc, char *argv[])
{
    // The rows' cache folder: one of the benchmark's own, removed at the end.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QApplication app(argc, argv);
    qint64 captureMB = 4096;
    qsizetype rowCount = 50'000'000;
    QString stage;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(QStringLiteral("--capture-mb=")))
            captureMB = argument.mid(13).toLongLong();
        else if (argument.startsWith(QStringLiteral("--rows=")))
            rowCount = argument.mid(7).toLongLong();
        else if (argument.startsWith(QStringLiteral("--stage=")))
            stage = argument.mid(8);
        else {
            std::fprintf(stderr, "usage: bench_memory [--capture-mb=N] [--rows=N] [--stage=capture|scroll]\n");
            return 2;
        }
    }
    bool exact = true;
    if (stage.isEmpty() || stage == QStringLiteral("capture"))
        exact = captureStage(captureMB * 1'000'000);
    if (stage.isEmpty() || stage == QStringLiteral("scroll"))
        scrollStage(rowCount);
    return exact ? 0 : 1;
}
