// Soak: the whole capture pipeline at full rate for minutes, to show that memory comes back.
//   writer thread -> pseudo-terminal -> ComPort -> the window (Text mode, offscreen)
// Every --clear-every seconds the current log is archived ("Clear"); each archived page is
// closed again --close-after seconds later. At each Clear the resident memory is printed
// after malloc_trim(0) (glibc keeps freed memory for reuse; trimming shows what is really
// held), next to the bytes the live log and the open pages hold, and their difference, the
// program's own overhead, which must not climb from cycle to cycle. At the end the writer
// stops, the log is cleared, every page closed, and the memory compared with the start;
// then once more with the window destroyed: both must be back at the start.
//
//   bench_soak [--minutes=N (10)] [--clear-every=S (30)] [--close-after=S (10)]
// Exit status 1 when the window reported an error, the overhead climbed, or memory did not
// come back.
#include "pipelinerig.h"

#include "archivedpage.h"
#include "comport.h"
#include "errorreport.h"
#include "frozenlogmodel.h"
#include "loglistview.h"
#include "mainwindow.h"
#include "rowmodel.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>

#include <cstddef>
#include <cstdio>
#include <deque>
#include <malloc.h>

namespace {

double mb(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

qint64 trimmedResident()
{
    malloc_trim(0);
    return residentBytes();
}

// Bytes of log data the window holds: the live rows and the open archived pages.
qint64 liveData(BenchWindow &window)
{
    qint64 bytes = window.rows().memoryUsage();
    for (const ArchivedPage *page : window.window().findChildren<ArchivedPage *>())
        bytes += page->log().memoryUsage();
    return bytes;
}

bool closePage(BenchWindow &window, const QPointer<ArchivedPage> &page)
{
    if (!page)
        return false;
    const int index = window.pages().indexOf(page);
    if (index < 1)
        return false;
    window.closePage(index);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    int errors = 0;
    ErrorReport::setPresenter([&errors](const QString &text) {
        std::printf("  window reported an error: %s\n", qPrintable(text));
        ++errors;
    });

    double minutes = 10;
    int clearEvery = 30;
    int closeAfter = 10;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--minutes=")))
            minutes = argument.mid(10).toDouble();
        else if (argument.startsWith(QLatin1String("--clear-every=")))
            clearEvery = argument.mid(14).toInt();
        else if (argument.startsWith(QLatin1String("--close-after=")))
            closeAfter = argument.mid(14).toInt();
        else {
            std::fprintf(stderr, "usage: bench_soak [--minutes=N] [--clear-every=S] [--close-after=S]\n");
            return 2;
        }
    }
    if (minutes <= 0 || clearEvery <= 0 || closeAfter < 0 || closeAfter >= clearEvery) {
        std::fprintf(stderr, "bench_soak: need minutes > 0 and 0 <= close-after < clear-every\n");
        return 2;
    }

    QByteArray stream = wholeRowsStream(StreamGenerator::Kind::Text, static_cast<qsizetype>(32 * 1000) * 1000);
    auto window = std::make_unique<BenchWindow>(CaptureMode::Text);
    window->start();
    BenchWindow::spin(150);
    const qint64 base = trimmedResident();
    std::printf("bench_soak: %.1f min, Clear every %d s, archived page closed %d s later; base resident %.1f MiB\n",
        minutes, clearEvery, closeAfter, mb(double(base)));
    std::printf("%8s %10s %12s %12s %12s %14s %14s\n", "t (s)", "event", "written MiB", "resident MiB", "live data MiB",
        "overhead MiB", "largest log");

    qint64 writtenBefore = 0;
    auto writer = std::make_unique<PtyWriter>(window->pty().masterFd(), stream);
    writer->start();
    const auto written = [&] { return writtenBefore + writer->written(); };

    QElapsedTimer clock;
    clock.start();
    const auto endMs = qint64(minutes * 60000);
    qint64 nextClear = qint64(clearEvery) * 1000;
    struct Pending
    {
        qint64 closeAt;
        QPointer<ArchivedPage> page;
    };
    std::deque<Pending> toClose;
    std::vector<double> overheadAtClear;
    qsizetype largestLog = 0;
    std::vector<qsizetype> largestAtClear;
    const auto print = [&](const char *event) {
        const qint64 resident = trimmedResident();
        const qint64 live = liveData(*window);
        std::printf("%8.1f %10s %12.0f %12.1f %12.1f %14.1f %14lld\n", double(clock.elapsed()) / 1000, event,
            mb(double(written())), mb(double(resident)), mb(double(live)), mb(double(resident - live)),
            static_cast<long long>(largestLog));
        return resident - live;
    };

    while (clock.elapsed() < endMs) {
        BenchWindow::spin(50);
        if (writer->finished()) {
            if (writer->failed()) {
                std::printf("bench_soak: writing to the pseudo-terminal failed\n");
                return 1;
            }
            writtenBefore += writer->written();
            writer = std::make_unique<PtyWriter>(window->pty().masterFd(), stream);
            writer->start();
        }
        if (!toClose.empty() && clock.elapsed() >= toClose.front().closeAt) {
            closePage(*window, toClose.front().page);
            toClose.pop_front();
            print("close page");
        }
        if (clock.elapsed() >= nextClear) {
            nextClear += qint64(clearEvery) * 1000;
            largestLog = std::max(largestLog, window->rows().storedRowCount());
            largestAtClear.push_back(largestLog);
            const int pagesBefore = window->pages().count();
            window->archiveLog();
            if (window->pages().count() > pagesBefore)
                toClose.push_back({ clock.elapsed() + qint64(closeAfter) * 1000,
                    qobject_cast<ArchivedPage *>(window->pages().widget(pagesBefore)) });
            overheadAtClear.push_back(double(print("Clear")));
        }
    }

    // Everything stops and goes: what is left is the program itself.
    writtenBefore += writer->written();
    writer.reset();
    // Until what was in flight has reached the log.
    for (qsizetype rows = -1; rows != window->rows().storedRowCount();) {
        rows = window->rows().storedRowCount();
        BenchWindow::spin(500);
    }
    const qint64 rowsLeft = window->rows().storedRowCount();
    window->archiveLog();
    while (window->pages().count() > 1)
        window->closePage(1);
    BenchWindow::spin(200);
    const qint64 cleared = trimmedResident();
    const struct mallinfo2 heap = mallinfo2();
    window.reset();
    stream.clear();
    const qint64 gone = trimmedResident();

    const double seconds = double(clock.elapsed()) / 1000;
    std::printf("\n%.0f MiB written in %.0f s (%.1f MiB/s), %lld rows in the last log; %d errors reported\n",
        mb(double(writtenBefore)), seconds, mb(double(writtenBefore)) / seconds, static_cast<long long>(rowsLeft),
        errors);
    // The overhead holds what is in flight (up to the port's store bound) besides the program
    // itself, so it swings from one Clear to the next; what counts is that it does not climb.
    bool climbing = false;
    if (overheadAtClear.size() >= 4) {
        const std::size_t half = overheadAtClear.size() / 2;
        const double early = *std::max_element(overheadAtClear.begin() + 1, overheadAtClear.begin() + long(half));
        const double late = *std::max_element(overheadAtClear.begin() + long(half), overheadAtClear.end());
        climbing = late > early + double(ComPort::StoreLimit);
        std::printf("overhead at the Clears: highest %.1f MiB in the first half (after the first), %.1f MiB in the "
                    "second half; largest log %lld rows, then %lld rows: %s\n",
            mb(early), mb(late), static_cast<long long>(largestAtClear[half - 1]),
            static_cast<long long>(largestAtClear.back()), climbing ? "CLIMBING" : "no growth from run to run");
    }
    std::printf("with every log cleared and every page closed: resident %.1f MiB (%+.1f MiB over the start); "
                "malloc: %.1f MiB in use in the heaps, %.1f MiB in mmapped blocks, %.1f MiB free but kept\n",
        mb(double(cleared)), mb(double(cleared - base)), mb(double(heap.uordblks)), mb(double(heap.hblkhd)),
        mb(double(heap.fordblks)));
    std::printf("after the window is destroyed: resident %.1f MiB (%+.1f MiB over the start)\n", mb(double(gone)),
        mb(double(gone - base)));
    // Cleared and closed, the window holds no more than at the start; destroyed, no more either.
    [[maybe_unused]] const bool returned = cleared - base <= static_cast<long long>(16 * 1024) * 1024
        && gone - base <= static_cast<long long>(16 * 1024) * 1024;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine and has its own allocator: the run is
    // for LeakSanitizer at exit, the figures above say nothing.
    std::printf("built with AddressSanitizer: memory figures not judged; LeakSanitizer reports at exit\n");
    const bool ok = errors == 0;
#else
    const bool ok = returned && !climbing && errors == 0;
#endif
    std::printf("%s\n", ok ? "memory returned to its base" : "FAILED: memory kept, climbing, or errors");
    return ok ? 0 : 1;
}
