// Prints how the capture path behaves as a log grows (figures, not pass/fail):
//  1. one row growing by one byte per delivery under the window's list (LogListView),
//     published after every delivery, with a display frame about every 16 ms: time per byte
//     near 10k, 100k and 1M bytes of row length (flat means linear total time); also with
//     the long row as the log's first row (QTreeView re-measured its first row on every
//     change of it);
//  2. model memory per row and per Data character at 1M rows, and the time to format all
//     of them as log lines (archive, export, clipboard);
//  3. rows arriving one per delivery, published every 30 ms of traffic, under the window's
//     list, QTreeView and QTableView: time per row near 10k, 100k and 1M rows.
#include "captureclock.h"
#include "loglistview.h"
#include "rowassembler.h"
#include "rowmodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <memory>

namespace {

// Moves on by a fixed step at every read, so rows get distinct but cheap stamps.
class SteppingClock final : public CaptureClock
{
public:
    explicit SteppingClock(qint64 stepMs)
        : m_stepMs(stepMs)
    { }
    QDateTime now() const override { return m_base.addMSecs(m_reads++ * m_stepMs); }

private:
    QDateTime m_base { QDate(2024, 3, 15), QTime(9, 0), Qt::UTC };
    qint64 m_stepMs;
    mutable qint64 m_reads = 0;
};

constexpr qsizetype Checkpoints[] = { 10'000, 100'000, 1'000'000 };
constexpr qsizetype Window = 5'000; // bytes or rows timed before each checkpoint

// Runs deliveries 1..last, lets the event loop paint about every 16 ms, and prints the mean
// time of the Window deliveries before each checkpoint.
template <typename Deliver>
void timeDeliveries(const char *label, const char *unit, Deliver deliver, qsizetype last = Checkpoints[2])
{
    QElapsedTimer frame;
    frame.start();
    QElapsedTimer window;
    qsizetype next = 0;
    for (qsizetype n = 1; n <= last; ++n) {
        if (n == Checkpoints[next] - Window + 1)
            window.start();
        deliver(n);
        if (n == 1 || frame.elapsed() >= 16) {
            QCoreApplication::processEvents();
            frame.restart();
        }
        if (n == Checkpoints[next]) {
            std::printf("  %-28s at %8lld %s: %8.0f ns per %s\n", label, static_cast<long long>(n), unit,
                double(window.nsecsElapsed()) / Window, unit);
            ++next;
        }
    }
}

void configure(QTreeView &view)
{
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
}

void configure(QTableView &view)
{
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void configure(LogListView & /*unused*/) { }

// With firstRow set the long row is the log's only row; it is timed up to 10k bytes only
// (a tree view measures the text of its first row on every change of it).
void longRow(CaptureMode mode, bool firstRow)
{
    SteppingClock clock(1);
    RowModel model;
    QTimer idleTimer;
    RowAssembler assembler(model, clock, idleTimer);
    LogListView view;
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    if (!firstRow)
        assembler.appendMarker("a row before");
    model.publish();
    QCoreApplication::processEvents();

    char byte = 0;
    const auto read = [&byte](qsizetype) { return QByteArrayView(&byte, 1); };
    const char *label = mode == CaptureMode::Text ? (firstRow ? "Text row, first row" : "Text row")
                                                  : (firstRow ? "Binary row, first row" : "Binary row");
    timeDeliveries(
        label, "byte",
        [&](qsizetype n) {
            byte = char('A' + n % 26);
            assembler.appendReceived(mode, 1, read);
            model.publish();
        },
        firstRow ? Checkpoints[0] : Checkpoints[2]);
    const qsizetype last = model.storedRowCount() - 1;
    const QString tail = mode == CaptureMode::Text ? QString(QLatin1Char(byte))
                                                   : QStringLiteral("[%1]").arg(int(byte), 2, 16).toUpper();
    std::printf("  row length %lld characters (%s)\n", static_cast<long long>(model.dataCharCount(last)),
        model.dataText(last).endsWith(tail) ? "ends with the last byte" : "WRONG");
}

void memoryAndFormatting(const char *label, const QByteArray &line, CaptureMode mode, qint64 stepMs)
{
    constexpr qsizetype Rows = 1'000'000;
    SteppingClock clock(stepMs);
    RowModel model;
    model.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QTimer idleTimer;
    RowAssembler assembler(model, clock, idleTimer);
    const auto read = [&line](qsizetype n) { return QByteArrayView(line).first(n); };
    QElapsedTimer timer;
    timer.start();
    for (qsizetype row = 0; row < Rows; ++row)
        assembler.appendReceived(mode, line.size(), read);
    const double fillMs = double(timer.nsecsElapsed()) / 1e6;

    const auto rows = double(model.storedRowCount());
    const auto chars = double(model.totalDataCharCount());
    const auto memory = double(model.memoryUsage());
    const double budget = 1.5 * chars + 24 * rows;
    std::printf("  %s: %.0f rows, %.1f Data chars per row, filled in %.0f ms\n", label, rows, chars / rows, fillMs);
    std::printf("    memory %.1f MiB = %.1f bytes per row", memory / 1048576, memory / rows);
    if (chars > 0)
        std::printf(" = %.2f bytes per Data char", memory / chars);
    std::printf(" (budget 1.5/char + 24/row: %.1f MiB)\n", budget / 1048576);

    QByteArray out;
    timer.restart();
    model.appendLines(out, 0, model.storedRowCount() - 1, "\r\n");
    std::printf("    all rows as log lines: %.0f ms, %.1f MiB of text\n", double(timer.nsecsElapsed()) / 1e6,
        double(out.size()) / 1048576);
    timer.restart();
    qsizetype length = 0;
    for (qsizetype row = 0; row < model.storedRowCount(); ++row)
        length += model.timestampText(row).size();
    std::printf("    all Timestamp cell texts: %.0f ms\n", double(timer.nsecsElapsed()) / 1e6);
    Q_UNUSED(length);
}

template <typename View> void manyRows(const char *label)
{
    SteppingClock clock(1);
    RowModel model;
    QTimer idleTimer;
    RowAssembler assembler(model, clock, idleTimer);
    View view;
    view.setModel(&model);
    configure(view);
    view.resize(900, 600);
    view.show();
    QObject::connect(&model, &RowModel::rowsPublished, &view, [&view] { view.scrollToBottom(); });

    const QByteArray line("0123456789 ABCDEFGHIJ\n");
    const auto read = [&line](qsizetype n) { return QByteArrayView(line).first(n); };
    QElapsedTimer publishTimer;
    publishTimer.start();
    timeDeliveries(label, "row", [&](qsizetype) {
        assembler.appendReceived(CaptureMode::Text, line.size(), read);
        if (publishTimer.elapsed() >= 30) {
            model.publish();
            publishTimer.restart();
        }
    });
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);

    std::printf("1. One row growing by one byte per delivery, published every delivery (LogListView)\n");
    longRow(CaptureMode::Text, true);
    longRow(CaptureMode::Text, false);
    longRow(CaptureMode::Binary, false);

    std::printf("2. Memory and formatting at 1M rows\n");
    memoryAndFormatting(
        "text lines, 10 rows per second", "Temperature=21.5C Humidity=40% Id=000123\r\n", CaptureMode::Text, 100);
    memoryAndFormatting("binary frames, a new second per row", QByteArray("\x10\x20\x30\x40\xff\x01\x02\x04", 8),
        CaptureMode::Binary, 1000);
    memoryAndFormatting("empty rows", "\n", CaptureMode::Text, 1);

    std::printf("3. One row per delivery, published every 30 ms\n");
    manyRows<LogListView>("LogListView");
    manyRows<QTreeView>("QTreeView");
    manyRows<QTableView>("QTableView");
    return 0;
}
