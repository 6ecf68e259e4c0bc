/*
 * Feeds a real window through a pseudo-terminal, predicts what it should show, and measures how
 * promptly it answers. BenchWindow writes the settings, then start() builds the window; the
 * accessors need that window, so they work only after start(). PtyWriter sends the bytes from its
 * own thread while the caller keeps the event loop turning with spin() or runUntil().
 * expectedRows() and modelChecksum() hash the same text form, one from the sent bytes and one from
 * the stored rows, so equal sums mean nothing was lost or altered.
 */
#include "pipelinerig.h"

#include "capturesession.h"
#include "comport.h"
#include "errorreport.h"
#include "loglistview.h"
#include "mainwindow.h"
#include "portnames.h"
#include "rowmodel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTabWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

// CPU time of the calling thread alone: time spent waiting, or used by other threads, does not
// count.
qint64 threadCpuNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

// Both ends are included, so 0x7F stands as itself while 0x1F and 0x80 are written in hex.
bool shownAsItself(quint8 b)
{
    return b >= 0x20 && b <= 0x7F;
}

} // namespace

// In Text, the bytes A, CR, LF, 0x1B expand to "A", a newline and "[1B]": 1 row and 5 chars, since
// line ends are hashed but not counted as chars. Binary writes each byte in hex and hashes no row
// separator, so there the checksum does not depend on where rows were split.
ExpectedRows expectedRows(StreamGenerator::Kind kind, QByteArrayView stream)
{
    ExpectedRows expected;
    Fnv1a64 sum;
    // Expanded a piece at a time, so the whole text never has to exist at once.
    QByteArray piece;
    piece.reserve(1 << 20);
    const auto flush = [&] {
        sum.update(piece);
        piece.resize(0);
    };
    for (const char c : stream) {
        const auto b = quint8(c);
        if (kind == StreamGenerator::Kind::Text && b == '\r')
            continue;
        if (kind == StreamGenerator::Kind::Text && b == '\n') {
            piece.append('\n');
            ++expected.rows;
        } else if (kind == StreamGenerator::Kind::Text && shownAsItself(b)) {
            piece.append(c);
            ++expected.chars;
        } else {
            const char hex[4] = { '[', HexDigits[b >> 4], HexDigits[b & 15], ']' };
            piece.append(hex, 4);
            expected.chars += 4;
            if (kind == StreamGenerator::Kind::Binary && b == quint8(StreamGenerator::FrameEnd))
                ++expected.rows;
        }
        // One byte adds at most 4 characters, so flushing 8 short of the reserved size keeps the
        // buffer from growing.
        if (piece.size() >= (1 << 20) - 8)
            flush();
    }
    flush();
    expected.checksum = sum.value();
    return expected;
}

// The newline added after each Text row mirrors the one expectedRows() hashes. An unfinished last
// line would get one here but not there, so compare streams that end on a whole row.
quint64 modelChecksum(const RowModel &rows, StreamGenerator::Kind kind)
{
    Fnv1a64 sum;
    QByteArray text;
    for (qsizetype row = 0; row < rows.storedRowCount(); ++row) {
        text = rows.dataText(row).toLatin1();
        if (kind == StreamGenerator::Kind::Text)
            text.append('\n');
        sum.update(text);
    }
    return sum.value();
}

// Cuts the generated stream after its last row end, so it may be shorter than asked. With no row
// end at all, lastIndexOf() gives -1 and the result is empty.
QByteArray wholeRowsStream(StreamGenerator::Kind kind, qsizetype bytes)
{
    QByteArray stream = StreamGenerator::generate(kind, bytes);
    const char end = kind == StreamGenerator::Kind::Text ? '\n' : StreamGenerator::FrameEnd;
    stream.truncate(stream.lastIndexOf(end) + 1);
    return stream;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, hence the page size; -1 tells the caller that no
    // figure could be read.
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// Nearest rank, without interpolation: for the median of 4 values, ceil(0.5 * 4) - 1 = 1 picks the
// second smallest. An empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = size_t(std::ceil(p / 100.0 * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 50);
}

PtyWriter::PtyWriter(int masterFd, QByteArray bytes)
    : m_fd(masterFd)
    , m_bytes(std::move(bytes))
{ }

// The thread uses this object's members, so it has to be joined before they go.
PtyWriter::~PtyWriter()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PtyWriter::start()
{
    m_thread = std::thread([this] { run(); });
}

// Returns false both when stopped and when a write fails; the caller tells them apart by its own
// stop flag. The count in written is this call's progress, not a running total over calls.
bool writeInChunks(int fd, QByteArrayView bytes, const std::atomic<bool> *stop, std::atomic<qint64> *written)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (stop && *stop)
            return false;
        pollfd p { fd, POLLOUT, 0 };
        // The 100 ms limit lets the stop flag be seen even while nobody drains the terminal.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const qsizetype n = std::min(StreamWriter::ChunkSize, bytes.size() - done);
        const ssize_t count = ::write(fd, bytes.data() + done, size_t(n));
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        done += count;
        if (written)
            *written = done;
    }
    return true;
}

void PtyWriter::run()
{
    // The outcome is stored before m_finished, because a caller that sees the writer finished goes
    // on to ask whether it failed. Being stopped is not a failure.
    m_failed = !writeInChunks(m_fd, m_bytes, &m_stop, &m_written) && !m_stop;
    m_finished = true;
}

LatencyProbe::LatencyProbe(std::function<void()> onTick)
    : m_onTick(std::move(onTick))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

// Call it on the thread to be measured: the CPU clock read here and in tick() belongs to the
// calling thread.
void LatencyProbe::start()
{
    m_lateness.clear();
    m_busy.clear();
    m_since.start();
    m_cpuSinceNs = threadCpuNs();
    m_timer.start();
}

void LatencyProbe::stop()
{
    m_timer.stop();
}

void LatencyProbe::tick()
{
    // Time past the due moment: a tick 4 ms late records 4, an early one 0.
    m_lateness.push_back(std::max(0.0, double(m_since.nsecsElapsed()) / 1e6 - IntervalMs));
    const qint64 cpu = threadCpuNs();
    m_busy.push_back(double(cpu - m_cpuSinceNs) / 1e6);
    m_cpuSinceNs = cpu;
    m_since.start();
    // Re-armed before the callback, so time spent in the callback counts towards the next tick's
    // figures.
    m_timer.start();
    if (m_onTick)
        m_onTick();
}

PaintCounter::PaintCounter(QObject *watched)
{
    watched->installEventFilter(this);
}

// Runs before the widget gets the event, so the first paint's time is when painting began.
// Returning false lets the paint go ahead.
bool PaintCounter::eventFilter(QObject * /*watched*/, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        if (count++ == 0 && m_clock)
            firstPaintNs = m_clock->nsecsElapsed();
        if (onPaint)
            onPaint();
    }
    return false;
}

// device() and showsMilliseconds() are read only here, so set them before constructing. The
// working folder belongs to the whole process, and the destructor puts it back and drops all
// device overrides; keep one BenchWindow alive at a time.
BenchWindow::BenchWindow(CaptureMode mode)
{
    if (!m_pty.isValid() || m_pty.slaveIndex() < 0 || !m_dir.isValid())
        qFatal("bench: no pseudo-terminal or temporary folder");
    PortNames::setDeviceOverride(1, m_pty.slavePath());
    const int port = 1000 + m_pty.slaveIndex();
    QFile ini(QDir(m_dir.path()).filePath(QStringLiteral("Vantreel.ini")));
    QByteArray text = "[Serial]\r\nComport=" + QByteArray::number(port)
        + "\r\nBaudrate=115200\r\nProtocol=" + QByteArray::number(qint32(mode)) + "\r\n";
    if (!device().isEmpty())
        text += "Device=" + device().toUtf8() + "\r\n";
    if (showsMilliseconds())
        text += "[Display]\r\nMilliseconds=1\r\n";
    if (!ini.open(QIODevice::WriteOnly) || ini.write(text) != text.size())
        qFatal("bench: cannot write Vantreel.ini");
    ini.close();
    m_previousFolder = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
}

BenchWindow::~BenchWindow()
{
    // The window goes first, while its terminal and temporary folder still exist.
    m_window.reset();
    PortNames::clearDeviceOverrides();
    QDir::setCurrent(m_previousFolder);
}

// Milliseconds from before the window's construction to the log's first paint event.
double BenchWindow::start()
{
    QElapsedTimer clock;
    clock.start();
    m_window = std::make_unique<MainWindow>();
    PaintCounter painted(currentLog().viewport());
    painted.arm(&clock);
    m_window->show();
    if (!runUntil([&painted] { return painted.count > 0; }, 10000))
        qFatal("bench: the window was never painted");
    return double(painted.firstPaintNs) / 1e6;
}

void BenchWindow::spin(int ms)
{
    runUntil([] { return false; }, ms);
}

// The condition is tested before the time limit, so one that holds at the deadline still counts as
// met.
bool BenchWindow::runUntil(const std::function<bool()> &done, qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop now and then, so that the time limit is seen without other events.
    QTimer wake;
    // A limit of 3000 ms wakes every 50 ms, one of 20 ms every 20, and 0 is raised to 1.
    wake.start(int(std::clamp<qint64>(timeoutMs, 1, 50)));
    for (;;) {
        if (done())
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BenchWindow::frame()
{
    rows().publish();
    QCoreApplication::processEvents();
    // repaint() draws before it returns, unlike update(), so a caller timing this method includes
    // the drawing.
    currentLog().viewport()->repaint();
}

// Looks a child up by type and object name. A mismatch ends the program, so callers get a valid
// reference without checking; renaming an object in the window breaks the lookup only at run time.
template <typename Part> Part &BenchWindow::part(const char *name) const
{
    auto *found = m_window->findChild<Part *>(QString::fromLatin1(name));
    if (!found)
        qFatal("bench: the window has no %s", name);
    return *found;
}

ComPort &BenchWindow::port() const
{
    return part<ComPort>("port");
}

CaptureSession &BenchWindow::session() const
{
    return part<CaptureSession>("session");
}

RowModel &BenchWindow::rows() const
{
    return session().rows();
}

LogListView &BenchWindow::currentLog() const
{
    return part<LogListView>("currentLog");
}

QTabWidget &BenchWindow::pages() const
{
    return part<QTabWidget>("pages");
}

// Goes through the window's own action, which does nothing while disabled; bench_soak therefore
// compares page counts afterwards.
void BenchWindow::archiveLog()
{
    part<QAction>("archiveAction").trigger();
}

void BenchWindow::closePage(int index)
{
    // The action takes no index, so the page to close is made current first.
    pages().setCurrentIndex(index);
    part<QAction>("closePageAction").trigger();
}

bool &BenchWindow::showsMilliseconds()
{
    static bool on = false;
    return on;
}

// Shared by all windows of the process and filled by the presenter a bench installs, as
// bench_timing does.
QStringList &BenchWindow::errors()
{
    static QStringList list;
    return list;
}

QString &BenchWindow::device()
{
    static QString path;
    return path;
}
