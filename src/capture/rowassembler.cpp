#include "rowassembler.h"

#include "captureclock.h"
#include "rowmodel.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace {

constexpr quint8 LineFeed = 0x0A;
constexpr quint8 CarriageReturn = 0x0D;
constexpr quint8 EndOfTransmission = 0x04;

} // namespace

RowAssembler::RowAssembler(RowModel &model, const CaptureClock &clock, QTimer &idleTimer)
    : m_model(model)
    , m_clock(clock)
    , m_idleTimer(idleTimer)
    , m_logStartTime(clock.now())
{ }

bool RowAssembler::hasOpenRow() const
{
    // The model may have been emptied behind our back; then no row is open.
    return m_open && m_model.storedRowCount() > 0;
}

void RowAssembler::openRow(RowModel::RowKind kind)
{
    const DateTimeText::WallClock stamp = m_stamp ? *m_stamp : m_clock.nowWallClock();
    if (m_model.storedRowCount() == 0)
        m_logStartTime = DateTimeText::fromWallClock(stamp);
    m_model.appendRow(stamp, kind);
    m_open = true;
}

void RowAssembler::appendTextByte(quint8 b)
{
    if (b == CarriageReturn)
        return;
    if (!hasOpenRow())
        openRow();
    if (b == LineFeed)
        closeRow();
    else if (RowModel::isShownAsItself(b))
        m_model.appendLiteral(char(b));
    else
        m_model.appendHex(b);
}

void RowAssembler::appendMarker(QByteArrayView text, std::optional<ArrivalTime> seen)
{
    if (seen)
        m_stamp = m_clock.wallClockAt(*seen);
    const auto endMarker = qScopeGuard([this] { m_stamp.reset(); });
    if (hasOpenRow()) {
        openRow();
        closeRow();
    }
    for (const char c : text)
        appendTextByte(quint8(c));
    appendTextByte(LineFeed);
}

// The same rules as appendTextByte, with runs of plain characters handed over at once.
void RowAssembler::appendTextRun(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const auto b = quint8(*p);
        if (!RowModel::isShownAsItself(b)) {
            appendTextByte(b);
            ++p;
            continue;
        }
        const char *run = p;
        while (p < end && RowModel::isShownAsItself(quint8(*p)))
            ++p;
        if (!hasOpenRow())
            openRow();
        m_model.appendLiterals(QByteArrayView(run, p - run));
    }
}

void RowAssembler::appendBinaryRun(QByteArrayView bytes)
{
    // A frame at a time: everything up to and including the next 0x04 joins the open row.
    while (!bytes.isEmpty()) {
        if (!hasOpenRow())
            openRow(RowModel::RowKind::Binary);
        const qsizetype end = bytes.indexOf(char(EndOfTransmission));
        const qsizetype n = end < 0 ? bytes.size() : end + 1;
        m_model.appendHexBytes(bytes.first(n));
        if (end >= 0)
            closeRow();
        bytes = bytes.sliced(n);
    }
}

void RowAssembler::beginRead(CaptureMode mode, ArrivalTime time)
{
    if (mode == CaptureMode::Binary) {
        if (m_lastBinaryRead && time - *m_lastBinaryRead >= BinaryIdleInterval)
            closeRow();
        m_lastBinaryRead = time;
    }
    // The rows this read opens share its stamp: a clock reading per row was a sizeable share
    // of a fast stream's cost.
    m_stamp = m_clock.wallClockAt(time);
}

void RowAssembler::appendReceived(CaptureMode mode, qsizetype count, const ReadBlock &read, ArrivalMarks marks)
{
    if (!capturesBytes(mode))
        return;
    if (mode == CaptureMode::Binary)
        m_idleTimer.stop();
    else
        m_lastBinaryRead.reset(); // a pause is measured between Binary reads only
    const ArrivalMark now { 0, m_clock.instant() };
    if (marks.empty())
        marks = ArrivalMarks(&now, 1);
    const auto endBatch = qScopeGuard([this] { m_stamp.reset(); });
    auto mark = marks.begin();
    qsizetype done = 0;
    while (done < count) {
        const QByteArrayView piece = read(count - done);
        if (piece.isEmpty())
            break;
        QByteArrayView bytes = piece.first(std::min(piece.size(), count - done));
        // Cut where a read begins: its time stamps the rows it opens, and may end a Binary row.
        while (!bytes.isEmpty()) {
            for (; mark != marks.end() && mark->offset <= done; ++mark)
                beginRead(mode, mark->time);
            const qsizetype run = mark == marks.end() ? bytes.size() : std::min(bytes.size(), mark->offset - done);
            if (mode == CaptureMode::Text)
                appendTextRun(bytes.first(run));
            else
                appendBinaryRun(bytes.first(run));
            done += run;
            bytes = bytes.sliced(run);
        }
    }
    if (mode == CaptureMode::Binary)
        m_idleTimer.start(idleWaitLeft());
}

std::chrono::milliseconds RowAssembler::idleWaitLeft() const
{
    if (!m_lastBinaryRead)
        return BinaryIdleInterval;
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(BinaryIdleInterval - (m_clock.instant() - *m_lastBinaryRead));
    return std::clamp(left, std::chrono::milliseconds(0), BinaryIdleInterval);
}

void RowAssembler::idleTimeout(bool readsPending)
{
    if (m_lastBinaryRead && hasOpenRow()) {
        // Bytes on their way may continue the row: the batch that brings them decides by
        // their read times, and sets the timer again.
        if (readsPending) {
            m_idleTimer.start(BinaryIdleInterval);
            return;
        }
        // A timer may fire a little early.
        if (const std::chrono::milliseconds left = idleWaitLeft(); left > std::chrono::milliseconds(0)) {
            m_idleTimer.start(left);
            return;
        }
    }
    closeRow();
    m_idleTimer.stop();
}
