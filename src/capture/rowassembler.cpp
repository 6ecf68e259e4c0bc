#include "rowassembler.h"

#include "captureclock.h"
#include "rowmodel.h"

#include <QScopeGuard>
#include <QTimer>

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

void RowAssembler::openRow()
{
    if (m_model.storedRowCount() == 0)
        m_logStartTime = m_clock.now();
    m_model.appendRow(m_batchStamp ? *m_batchStamp : m_clock.nowWallClock());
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

void RowAssembler::appendMarker(QByteArrayView text)
{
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
            openRow();
        const qsizetype end = bytes.indexOf(char(EndOfTransmission));
        const qsizetype n = end < 0 ? bytes.size() : end + 1;
        m_model.appendHexBytes(bytes.first(n));
        if (end >= 0)
            closeRow();
        bytes = bytes.sliced(n);
    }
}

void RowAssembler::appendReceived(CaptureMode mode, qsizetype count, const ReadBlock &read)
{
    if (!capturesBytes(mode))
        return;
    if (mode == CaptureMode::Binary) {
        m_idleTimer.stop();
        m_idleTimer.setInterval(BinaryIdleInterval);
    }
    // Every byte of the batch had come in before it was handed over, so the rows it opens
    // share one reading of the clock: one read per row was a sizeable share of a fast
    // stream's cost, and would only have stamped the later rows with how long this takes.
    m_batchStamp = m_clock.nowWallClock();
    const auto endBatch = qScopeGuard([this] { m_batchStamp.reset(); });
    while (count > 0) {
        const QByteArrayView piece = read(count);
        if (piece.isEmpty())
            break;
        const QByteArrayView bytes = piece.first(std::min(piece.size(), count));
        if (mode == CaptureMode::Text)
            appendTextRun(bytes);
        else
            appendBinaryRun(bytes);
        count -= bytes.size();
    }
    if (mode == CaptureMode::Binary)
        m_idleTimer.start();
}

void RowAssembler::idleTimeout()
{
    closeRow();
    m_idleTimer.stop();
}
