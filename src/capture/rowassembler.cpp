#include "rowassembler.h"

#include "clock.h"
#include "rowmodel.h"

#include <QTimer>

namespace {

constexpr quint8 LineFeed = 0x0A;
constexpr quint8 CarriageReturn = 0x0D;
constexpr quint8 EndOfTransmission = 0x04;

constexpr bool isShownAsItself(quint8 b)
{
    return b >= 0x20 && b <= 0x7F;
}

} // namespace

RowAssembler::RowAssembler(RowModel &model, const Clock &clock, QTimer &timer1)
    : m_model(model)
    , m_clock(clock)
    , m_timer1(timer1)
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
    m_model.appendRow(m_clock.nowWallClock());
    m_open = true;
}

void RowAssembler::AppendChar(quint8 b)
{
    if (b == CarriageReturn)
        return;
    if (!hasOpenRow())
        openRow();
    if (b == LineFeed)
        closeRow();
    else if (isShownAsItself(b))
        m_model.appendLiteral(char(b));
    else
        m_model.appendHex(b);
}

void RowAssembler::AppendText(QByteArrayView text, bool separate)
{
    if (separate && hasOpenRow()) {
        openRow();
        closeRow();
    }
    for (const char c : text)
        AppendChar(quint8(c));
}

// The same rules as AppendChar, with runs of plain characters handed over at once.
void RowAssembler::appendText(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const auto b = quint8(*p);
        if (!isShownAsItself(b)) {
            AppendChar(b);
            ++p;
            continue;
        }
        const char *run = p;
        while (p < end && isShownAsItself(quint8(*p)))
            ++p;
        if (!hasOpenRow())
            openRow();
        m_model.appendLiterals(QByteArrayView(run, p - run));
    }
}

void RowAssembler::appendBinary(QByteArrayView bytes)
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

void RowAssembler::ApdComPort1TriggerAvail(qsizetype count, const ReadBlock &read)
{
    const int mode = Protocol;
    if (mode != TextMode && mode != BinaryMode)
        return;
    if (mode == BinaryMode) {
        m_timer1.stop();
        m_timer1.setInterval(BinaryIdleInterval);
    }
    while (count > 0) {
        const QByteArrayView piece = read(count);
        if (piece.isEmpty())
            break;
        const QByteArrayView bytes = piece.first(std::min(piece.size(), count));
        if (mode == TextMode)
            appendText(bytes);
        else
            appendBinary(bytes);
        count -= bytes.size();
    }
    if (mode == BinaryMode)
        m_timer1.start();
}

void RowAssembler::Timer1Timer()
{
    closeRow();
    m_timer1.stop();
}

void RowAssembler::clearLog()
{
    m_model.clear();
    closeRow();
}
