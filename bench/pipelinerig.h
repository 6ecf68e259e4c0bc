#pragma once

#include "capturemode.h"
#include "pseudoterminal.h"
#include "streamgenerator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CaptureSession;
class ComPort;
class LogListView;
class MainWindow;
class QTabWidget;
class RowModel;

// What the pipeline must show for a stream, computed from the stream alone (not by the
// program's code): the Data texts of the rows, as one checksum, and how many characters.
// Text: rows end at LF, CR is dropped, 0x20..0x7F is itself, any other byte "[XX]"; the
// checksum covers each row's text followed by LF. Binary: every byte "[XX]"; the idle timer
// may cut a frame into two rows, so the checksum covers the rows' texts joined without
// separators, and frames counts the 0x04 bytes.
struct ExpectedRows
{
    quint64 checksum = 0;
    qint64 chars = 0;
    qint64 rows = 0; // Text: LF count; Binary: frames
};
ExpectedRows expectedRows(StreamGenerator::Kind kind, QByteArrayView stream);
// The same checksum over the rows the model holds.
quint64 modelChecksum(const RowModel &rows, StreamGenerator::Kind kind);

// The first `bytes` bytes of the stream, cut after its last row end (LF or 0x04).
QByteArray wholeRowsStream(StreamGenerator::Kind kind, qsizetype bytes);

// Resident set size of this process.
qint64 residentBytes();

double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);

// Whatever feeds the stream into a pseudo-terminal's master side, in 64 KiB writes, as fast
// as the other side takes it.
class StreamWriter
{
public:
    static constexpr qsizetype ChunkSize = static_cast<qsizetype>(64) * 1024;
    StreamWriter() = default;
    virtual ~StreamWriter() = default;
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    virtual void start() = 0;
    virtual bool finished() const = 0;
    virtual bool failed() const = 0;
};
using StreamWriterFactory = std::function<std::unique_ptr<StreamWriter>(int masterFd)>;

// Writes `bytes` to `fd` in ChunkSize writes, waiting while the descriptor is full; false
// on a write error or when `stop` was set.
bool writeInChunks(
    int fd, QByteArrayView bytes, const std::atomic<bool> *stop = nullptr, std::atomic<qint64> *written = nullptr);

// The writer as a thread of this process.
class PtyWriter : public StreamWriter
{
public:
    PtyWriter(int masterFd, QByteArray bytes);
    ~PtyWriter() override;

    void start() override;
    bool finished() const override { return m_finished; }
    qint64 written() const { return m_written; }
    bool failed() const override { return m_failed; }

private:
    void run();

    int m_fd;
    QByteArray m_bytes;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_failed { false };
    std::atomic<qint64> m_written { 0 };
};

// Lateness of a 10 ms timer on the UI thread: how long past its due time each tick came.
class LatencyProbe : public QObject
{
public:
    explicit LatencyProbe(std::function<void()> onTick = {});
    void start();
    void stop();
    const std::vector<double> &latenessMs() const { return m_lateness; }
    // The UI thread's own CPU time in each tick's interval: a late tick with little of it
    // was a thread kept off the processor, not a thread kept busy.
    const std::vector<double> &busyMs() const { return m_busy; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_cpuSinceNs = 0;
    std::vector<double> m_lateness;
    std::vector<double> m_busy;
    std::function<void()> m_onTick;
    static constexpr int IntervalMs = 10;
};

// Counts paint events of a widget (the list's viewport): proof that frames were drawn.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject *watched);
    int count = 0;
    qint64 firstPaintNs = -1; // of the clock passed to arm(), -1 until a paint came
    void arm(const QElapsedTimer *clock) { m_clock = clock; }
    // Called as each paint begins.
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QElapsedTimer *m_clock = nullptr;
};

// The window as a user starts it, in a working folder of its own whose Vantreel.ini points
// the port at a pseudo-terminal (port 1 is pointed there as well, so no start of the
// benchmark can ever reach the machine's own serial ports). Errors the window would show
// are collected instead.
class BenchWindow
{
public:
    explicit BenchWindow(CaptureMode mode);
    ~BenchWindow();
    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;

    // Constructs the window and shows it; returns once its list has been painted.
    // Returns the time from construction to that first paint, in ms.
    double start();
    // The window and its parts, found by object name as the tests find them.
    MainWindow &window() { return *m_window; }
    ComPort &port() const;
    CaptureSession &session() const;
    RowModel &rows() const;
    LogListView &currentLog() const;
    QTabWidget &pages() const;
    // What the Clear and Close actions do.
    void archiveLog();
    void closePage(int index);
    PseudoTerminal &pty() { return m_pty; }
    QString folder() const { return m_dir.path(); }
    // Runs the event loop for the given time, asleep while nothing is due.
    static void spin(int ms);
    // Runs the event loop as the program's own does, asleep while nothing is due, until
    // done() holds or timeoutMs have passed; whether done() held. A wait built on
    // QCoreApplication::processEvents() with a time limit would never sleep: it spins a
    // core that the reader and the writer need.
    static bool runUntil(const std::function<bool()> &done, qint64 timeoutMs);
    // Publishes the rows, runs pending layouts and paints the list at once.
    void frame();

    static QStringList &errors();
    // Whether the windows started from now on show timestamps with milliseconds (their
    // Vantreel.ini says so); off unless set.
    static bool &showsMilliseconds();
    // The device the windows started from now on open instead of their pseudo-terminal (a
    // network address); empty unless set.
    static QString &device();

private:
    PseudoTerminal m_pty;
    QTemporaryDir m_dir;
    QString m_previousFolder;
    std::unique_ptr<MainWindow> m_window;
    template <typename Part> Part &part(const char *name) const;
};
