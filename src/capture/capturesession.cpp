#include "capturesession.h"
#include "fixedtexts.h"

#include "captureclock.h"
#include "modemchangeflags.h"

#include <utility>

CaptureSession::CaptureSession(QObject *parent)
    : CaptureSession(std::make_unique<SystemCaptureClock>(), nullptr, parent)
{ }

CaptureSession::CaptureSession(const CaptureClock &clock, QObject *parent)
    : CaptureSession(nullptr, &clock, parent)
{ }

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
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { m_assembler.idleTimeout(); });
    m_idleTimer.start();

    // Rows reach the view at most once per display frame, however fast they come.
    m_publishTimer.setInterval(PublishInterval);
    connect(&m_publishTimer, &QTimer::timeout, this, &CaptureSession::publishRows);
}

CaptureSession::~CaptureSession() = default;

void CaptureSession::appendReceived(qsizetype count, const ReadBlock &read)
{
    m_assembler.appendReceived(m_mode, count, read);
    rowsChanged();
}

void CaptureSession::appendLossMarker(LossKind kind, quint64 count)
{
    m_assembler.appendMarker(lossMarkerText(kind, count));
    rowsChanged();
}

void CaptureSession::appendConnectionMarker(ConnectionMarker marker)
{
    m_assembler.appendMarker(
        marker == ConnectionMarker::Lost ? FixedText::Log::portLost : FixedText::Log::portReopened);
    rowsChanged();
}

void CaptureSession::recordModemLineChanges(ModemChangeFlags &flags)
{
    // A notice left disarmed would silence every later line change for the rest of the run.
    try {
        writeModemMarkers(flags);
    } catch (...) {
        flags.rearm();
        throw;
    }
    flags.rearm();
    rowsChanged();
}

void CaptureSession::writeModemMarkers(ModemChangeFlags &flags)
{
    if (flags.takeCtsChanged())
        m_assembler.appendMarker(FixedText::Log::ctsChanged);
    if (flags.takeDsrChanged())
        m_assembler.appendMarker(FixedText::Log::dsrChanged);
    if (flags.takeDcdChanged()) {
        if (flags.carrierOn())
            handOverLog();
        m_assembler.appendMarker(FixedText::Log::dcdChanged);
    }
    if (flags.takeRiChanged())
        m_assembler.appendMarker(FixedText::Log::riChanged);
}

std::optional<ArchivedLog> CaptureSession::archiveLog()
{
    if (m_rows.storedRowCount() == 0)
        return std::nullopt;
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
    m_rowsChanged = true;
    if (!m_publishTimer.isActive())
        m_publishTimer.start();
}

void CaptureSession::publishRows()
{
    if (!std::exchange(m_rowsChanged, false)) {
        m_publishTimer.stop();
        return;
    }
    m_rows.publish();
}
