// The log list following a paced stream, as a serial line delivers it: lines of 64
// characters, one every millisecond, arriving in 1 ms or 10 ms chunks (a USB adapter's
// latency timer), announced to the list by the PublishPacer as a capture does. Reports the
// UI thread's CPU time, how often the rows were painted, and how much of the list each
// paint covered. Only the list and the rows, no port: the cost measured is the painting.
//
//   bench_listpaint                     10 s in 1 ms chunks, then 10 s in 10 ms chunks
//   --seconds=N                         each stream's length
//   --chunk-ms=N                        one chunk size only
//   --real-display                      accepted for bench/display.sh (the platform is
//                                       whatever QT_QPA_PLATFORM says); the X server's CPU
//                                       time is reported when VANTREEL_BENCH_X_PID names it
#include "logcelldelegate.h"
#include "loglistview.h"
#include "procstat.h"
#include "publishpacer.h"
#include "rowmodel.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the list's paints and the rows' area they covered.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    qint64 paintedPixels = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                paintedPixels += qint64(rect.width()) * rect.height();
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Figures
{
    double cpuSeconds = 0;
    double serverCpuSeconds = -1; // the X server's, when known
    double wallSeconds = 0;
    qsizetype rows = 0;
    int paints = 0;
    qsizetype layouts = 0; // cell texts laid out
    double viewportsPainted = 0; // the painted area in whole viewports
};

Figures stream(int seconds, int chunkMs)
{
    RowModel model;
    LogListView view;
    view.setModel(&model);
    view.setLogColumns(true);
    view.setFollowsNewRows(true);
    view.resize(1000, 600);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        std::fprintf(stderr, "bench_listpaint: the list was not shown\n");
    QTest::qWait(200);

    const auto *cells = static_cast<const LogCellDelegate *>(view.itemDelegate());
    const qsizetype layoutsBefore = cells->layouts().layoutsMade();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);

    // 64 characters and a line end; 64 bytes a millisecond, so chunks end mid-line and the
    // open row grows as it does on a real port.
    QByteArray line;
    qsizetype lineNumber = 0;
    qsizetype lineAt = 0;
    const auto nextLine = [&] {
        line = QByteArray::number(lineNumber++).rightJustified(8, '0')
            + " The quick brown fox jumps over the lazy dog 0123456789.";
        line = line.leftJustified(64, '.', true);
        lineAt = 0;
    };
    nextLine();
    bool rowOpen = false;

    PublishPacer pacer;
    QTimer publishTimer;
    publishTimer.setSingleShot(true);
    publishTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&publishTimer, &QTimer::timeout, [&] {
        model.publish();
        pacer.published(PublishPacer::Clock::now());
    });
    const auto schedulePublish = [&] {
        const std::optional<PublishPacer::Clock::time_point> due = pacer.due();
        if (!due || publishTimer.isActive())
            return;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - PublishPacer::Clock::now());
        publishTimer.start(std::max<qint64>(0, wait.count()));
    };

    QElapsedTimer clock;
    qint64 bytesDue = 0;
    qint64 bytesWritten = 0;
    QTimer writer;
    writer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        bytesDue = clock.elapsed() / chunkMs * chunkMs * 64;
        if (bytesWritten >= bytesDue)
            return;
        while (bytesWritten < bytesDue) {
            if (lineAt == line.size()) {
                // the line end
                rowOpen = false;
                nextLine();
                ++bytesWritten;
                continue;
            }
            if (!rowOpen) {
                model.appendRow(QDateTime::currentDateTime());
                rowOpen = true;
            }
            const qsizetype n = std::min<qint64>(line.size() - lineAt, bytesDue - bytesWritten);
            model.appendLiterals(QByteArrayView(line).sliced(lineAt, n));
            lineAt += n;
            bytesWritten += n;
        }
        pacer.rowsChanged(PublishPacer::Clock::now());
        schedulePublish();
    });
    QObject::connect(&publishTimer, &QTimer::timeout, schedulePublish);

    const qint64 serverPid = qEnvironmentVariableIntValue("VANTREEL_BENCH_X_PID");
    const double serverBefore = serverPid > 0 ? ProcStat::processCpuSeconds(serverPid) : -1;
    const double cpuBefore = threadCpuSeconds();
    clock.start();
    writer.start(1);
    QTest::qWait(seconds * 1000);
    writer.stop();
    QTest::qWait(100);
    Figures figures;
    figures.cpuSeconds = threadCpuSeconds() - cpuBefore;
    if (serverBefore >= 0)
        figures.serverCpuSeconds = ProcStat::processCpuSeconds(serverPid) - serverBefore;
    figures.wallSeconds = double(clock.elapsed()) / 1000;
    figures.rows = model.rowCount();
    figures.paints = counter.paints;
    figures.layouts = cells->layouts().layoutsMade() - layoutsBefore;
    const QSize size = view.viewport()->size();
    figures.viewportsPainted = double(counter.paintedPixels) / (double(size.width()) * size.height());
    view.viewport()->removeEventFilter(&counter);
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 10;
    QList<int> chunks { 1, 10 };
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--seconds=")))
            seconds = argument.mid(10).toInt();
        else if (argument.startsWith(QLatin1String("--chunk-ms=")))
            chunks = { argument.mid(11).toInt() };
        else if (argument != QLatin1String("--real-display")) {
            std::fprintf(stderr, "usage: bench_listpaint [--seconds=N] [--chunk-ms=N] [--real-display]\n");
            return 2;
        }
    }
    std::printf("bench_listpaint on %s: 64-character lines, 1 a millisecond, %d s each\n",
        qPrintable(QGuiApplication::platformName()), seconds);
    std::printf("%-10s %10s %8s %8s %8s %16s %10s %12s\n", "chunk", "UI CPU s", "CPU %", "rows", "paints",
        "viewports/paint", "X CPU s", "layouts/row");
    for (const int chunk : chunks) {
        const Figures f = stream(seconds, chunk);
        std::printf("%7d ms %10.3f %8.1f %8lld %8d %16.3f %10.3f %12.2f\n", chunk, f.cpuSeconds,
            100 * f.cpuSeconds / f.wallSeconds, static_cast<long long>(f.rows), f.paints,
            f.paints > 0 ? f.viewportsPainted / f.paints : 0.0, f.serverCpuSeconds,
            f.rows > 0 ? double(f.layouts) / double(f.rows) : 0.0);
    }
    return 0;
}
