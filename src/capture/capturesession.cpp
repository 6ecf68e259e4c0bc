/*
 * Feeds received bytes and markers to the row assembler and decides when the resulting rows are
 * published. Each append ends in rowsChanged(), which informs the pacer and arms a single-shot
 * timer; publishIfDue() publishes when that timer fires and the moment has really come. A log
 * leaves the session through archiveLog(), called from outside or when a modem notice reports the
 * carrier on.
 */
#include "capturesession.h"
#include "fixedtexts.h"

#include "captureclock.h"
#include "modemchangeflags.h"

#include <algorithm>
#include <utility>

CaptureSession::CaptureSession(QObject *parent)
    : CaptureSession(std::make_unique<SystemCaptureClock>(), nullptr, parent)
{ }

// The clock is not owned and must outlive the session.
CaptureSession::CaptureSession(const CaptureClock &clock, QObject *parent)
    : CaptureSession(nullptr, &clock, parent)
{ }

// One of the two clocks must be given. The assembler is built from the rows, the clock and the
// idle timer, so those members have to be declared before it.
CaptureSession::CaptureSession(std::unique_ptr<const CaptureClock> ownClock, const CaptureClock *clock, QObject *parent)
    : QObject(parent)
    , m_ownClock(std::move(ownClock))
    , m_rows(this)
    , m_idleTimer(this)
    , m_publishTimer(this)
    , m_assembler(m_rows, clock ? *clock : *m_ownClock, m_idleTimer)
{
    m_idleTimer.setObjectName(QStringLiteral("idleTimer"));
    m_idleTimer.setInterval(FirstIdleInterval);
    // Without a m_readsPending callback the assembler is told that no reads are pending.
    connect(
        &m_idleTimer, &QTimer::timeout, this, [this] { m_assembler.idleTimeout(m_readsPending && m_readsPending()); });
    m_idleTimer.start();

    m_publishTimer.setObjectName(QStringLiteral("publishTimer"));
    m_publishTimer.setSingleShot(true);
    // Its waits are a few milliseconds: a coarse timer could double them.
    m_publishTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_publishTimer, &QTimer::timeout, this, &CaptureSession::publishIfDue);
}

CaptureSession::~CaptureSession() = default;

void CaptureSession::appendReceived(qsizetype count, const ReadBlock &read, ArrivalMarks marks)
{
    m_assembler.appendReceived(m_mode, count, read, marks);
    rowsChanged();
}

void CaptureSession::appendLossMarker(LossKind kind, quint64 count, std::optional<ArrivalTime> seen)
{
    m_assembler.appendMarker(lossMarkerText(kind, count), seen);
    rowsChanged();
}

void CaptureSession::appendConnectionMarker(ConnectionMarker marker, std::optional<ArrivalTime> seen)
{
    m_assembler.appendMarker(
        marker == ConnectionMarker::Lost ? FixedText::Log::portLost : FixedText::Log::portReopened, seen);
    rowsChanged();
}

void CaptureSession::recordModemLineChanges(ModemChangeFlags &flags, std::optional<ArrivalTime> seen)
{
    // A notice left disarmed would silence every later line change for the rest of the run.
    try {
        writeModemMarkers(flags, seen);
    } catch (...) {
        flags.rearm();
        throw;
    }
    flags.rearm();
    rowsChanged();
}

void CaptureSession::writeModemMarkers(ModemChangeFlags &flags, std::optional<ArrivalTime> seen)
{
    // Changes reported together are written in this fixed order and share one arrival time.
    if (flags.takeCtsChanged())
        m_assembler.appendMarker(FixedText::Log::ctsChanged, seen);
    if (flags.takeDsrChanged())
        m_assembler.appendMarker(FixedText::Log::dsrChanged, seen);
    if (flags.takeDcdChanged()) {
        // The old log goes out before the marker is written, so the DCD marker opens the new log,
        // while CTS and DSR markers of the same notice close the old one. With the carrier off the
        // log simply continues.
        if (flags.carrierOn())
            handOverLog();
        m_assembler.appendMarker(FixedText::Log::dcdChanged, seen);
    }
    if (flags.takeRiChanged())
        m_assembler.appendMarker(FixedText::Log::riChanged, seen);
}

std::optional<ArchivedLog> CaptureSession::archiveLog()
{
    // An empty log is not archived, and logEnding() is not emitted for it.
    if (m_rows.storedRowCount() == 0)
        return std::nullopt;
    // Emitted while the rows are still here, so directly connected slots can use them. The start
    // time is likewise read before closeRow().
    emit logEnding();
    ArchivedLog log { m_rows.takeRows(), m_assembler.logStartTime() };
    m_assembler.closeRow();
    return log;
}

void CaptureSession::handOverLog()
{
    std::optional<ArchivedLog> log = archiveLog();
    if (log && m_archiveReceiver)
        m_archiveReceiver(std::move(*log));
}

void CaptureSession::rowsChanged()
{
    // The pacer hears of each change, even while the timer is already running.
    m_publishPacer.rowsChanged(PublishPacer::Clock::now());
    // A later change only moves the moment on; the timer finds out when it fires.
    if (!m_publishTimer.isActive())
        armPublishTimer();
}

void CaptureSession::armPublishTimer()
{
    const std::optional<PublishPacer::Clock::time_point> due = m_publishPacer.due(m_streaming && m_streaming());
    if (!due)
        return;
    // Rounded up, since a timer cut from 2.3 to 2 ms would fire before the moment and have to be
    // armed again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - PublishPacer::Clock::now());
    // A moment already past gives a negative wait, which becomes 0: publishing then follows from
    // the event loop, not inside the append.
    m_publishTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void CaptureSession::publishIfDue()
{
    const PublishPacer::Clock::time_point now = PublishPacer::Clock::now();
    // Asked again because changes or the streaming state may have moved the moment since the timer
    // was armed.
    const std::optional<PublishPacer::Clock::time_point> due = m_publishPacer.due(m_streaming && m_streaming());
    if (!due)
        return;
    if (*due > now) {
        armPublishTimer();
        return;
    }
    m_rows.publish();
    // The pacer gets the time from before publish(), so the time spent publishing counts towards
    // the next wait.
    m_publishPacer.published(now);
}
