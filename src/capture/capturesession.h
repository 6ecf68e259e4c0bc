#pragma once

#include "capturemode.h"
#include "lossmarker.h"
#include "publishpacer.h"
#include "rowassembler.h"
#include "rowmodel.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CaptureClock;
class ModemChangeFlags;

// The port's own comings and goings, each a marker row.
enum class ConnectionMarker { Lost, Reopened };

// A log handed over by archiving: its rows (all published) and when its first row began.
struct ArchivedLog
{
    std::unique_ptr<RowModel> rows;
    QDateTime startTime;
};

// One capture: the current log (the row model a view shows) and the rules that fill it from
// received bytes, modem-line changes and loss reports, and archiving. No widgets and no port:
// whoever reads the port hands the bytes in.
//
// Rows are stamped with the times the port's reader gave: when a row's first byte was read,
// when a marker's event was seen. Without them, with the time they are handed in.
//
// Two timers of its own:
// - the idle timer closes an open row at its tick and stops. It runs from the start with
//   100 ms; a Binary batch restarts it to fire 50 ms after the batch's last read, so a pause
//   ends a Binary row. A tick while bytes read meanwhile have not been handed in yet (see
//   setReadsPending) leaves the row to them;
// - the publish timer tells the view of new rows when the pacer says they are due; it runs
//   only while rows wait, so an idle port costs nothing.
class CaptureSession : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds FirstIdleInterval { 100 };
    using ReadBlock = RowAssembler::ReadBlock;
    // Whether bytes have been read that have not been handed in yet.
    using ReadsPending = std::function<bool()>;
    // Makes a page of a log the session archived on its own, when the carrier came on.
    using ArchiveReceiver = std::function<void(ArchivedLog log)>;

    // Rows are stamped with the system's clock.
    explicit CaptureSession(QObject *parent = nullptr);
    // Rows are stamped with the given clock, which must outlive the session.
    explicit CaptureSession(const CaptureClock &clock, QObject *parent = nullptr);
    ~CaptureSession() override;
    Q_DISABLE_COPY_MOVE(CaptureSession)

    RowModel &rows() { return m_rows; }
    const RowModel &rows() const { return m_rows; }
    CaptureMode mode() const { return m_mode; }
    // From the next delivery on; an open row goes on under the new mode's rules.
    void setMode(CaptureMode mode) { m_mode = mode; }
    // When the current log's first row began; before any row, when the session started.
    QDateTime logStartTime() const { return m_assembler.logStartTime(); }
    bool hasOpenRow() const { return m_assembler.hasOpenRow(); }
    // Rows of the current log that can no longer grow: all stored rows but the open one.
    qsizetype closedRowCount() const { return m_rows.storedRowCount() - (hasOpenRow() ? 1 : 0); }
    const QTimer &idleTimer() const { return m_idleTimer; }
    const QTimer &publishTimer() const { return m_publishTimer; }

    // count bytes wait at the port: read gives them (see ReadBlock), `marks` say when they
    // were read (see ArrivalMark). In a mode other than Text or Binary nothing is read.
    void appendReceived(qsizetype count, const ReadBlock &read, ArrivalMarks marks = {});
    // One marker row per report, so the log never looks complete when it is not. Each
    // marker is stamped with `seen`, when the port saw its event (now when not given).
    void appendLossMarker(LossKind kind, quint64 count, std::optional<ArrivalTime> seen = {});
    // The device went away, or came back and was re-opened: the log goes on.
    void appendConnectionMarker(ConnectionMarker marker, std::optional<ArrivalTime> seen = {});
    // One modem-status notice: a marker row for each line that changed, CTS, DSR, DCD, RI in
    // that order, each flag taken exactly once, the carrier level only when DCD changed. A
    // carrier that comes on ends the log before its DCD marker: the log goes to the archive
    // receiver and the marker opens a fresh one. The notice is re-armed last, also when a
    // step throws (the error goes on to the caller).
    void recordModemLineChanges(ModemChangeFlags &flags, std::optional<ArrivalTime> seen = {});
    // Asked at the idle timer's tick; without it, no bytes are ever on their way.
    void setReadsPending(ReadsPending readsPending) { m_readsPending = std::move(readsPending); }
    // Whether the source is in the middle of a stream (more bytes are surely coming), asked
    // when new rows are to be announced; without it, a quiet moment may end a burst.
    void setStreaming(std::function<bool()> streaming) { m_streaming = std::move(streaming); }

    // Hands the log's rows over and starts a fresh log, with one model reset; nothing for an
    // empty log. Nothing is copied, whatever the log's size.
    std::optional<ArchivedLog> archiveLog();
    // Without a receiver a log the carrier ends is dropped.
    void setArchiveReceiver(ArchiveReceiver receiver) { m_archiveReceiver = std::move(receiver); }

signals:
    // The current log is about to be handed over (its rows, the open one too, still in rows()).
    void logEnding();

private:
    CaptureSession(std::unique_ptr<const CaptureClock> ownClock, const CaptureClock *clock, QObject *parent);
    void writeModemMarkers(ModemChangeFlags &flags, std::optional<ArrivalTime> seen);
    void handOverLog();
    void rowsChanged();
    void armPublishTimer();
    void publishIfDue();

    std::unique_ptr<const CaptureClock> m_ownClock;
    RowModel m_rows;
    QTimer m_idleTimer;
    QTimer m_publishTimer;
    RowAssembler m_assembler;
    CaptureMode m_mode = CaptureMode::Text;
    ArchiveReceiver m_archiveReceiver;
    ReadsPending m_readsPending;
    std::function<bool()> m_streaming;
    PublishPacer m_publishPacer;
};
