// Received bytes, modem markers and losses becoming rows, and the rows reaching the view.
#include "form1.h"

#include "loglistview.h"
#include "rowassembler.h"
#include "rowmodel.h"

#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <utility>

void Form1::ApdComPort1TriggerAvail(ComPort &CP, qsizetype Count)
{
    m_assembler->ApdComPort1TriggerAvail(Count, [&CP](qsizetype n) { return CP.read(n); });
    rowsChanged();
}

void Form1::Timer1Timer()
{
    m_assembler->Timer1Timer();
}

void Form1::rowsChanged()
{
    m_rowsChanged = true;
    if (!m_publishTimer->isActive())
        m_publishTimer->start();
}

void Form1::publishRows()
{
    // The timer stops once a frame passes without news, so an idle port costs nothing.
    if (!std::exchange(m_rowsChanged, false)) {
        m_publishTimer->stop();
        return;
    }
    m_rows->publish();
}

void Form1::onRowsPublished(int added)
{
    // Each added row scrolls the list 25 pixels down, a whole number of rows: the view keeps
    // its distance from the end, or comes closer to it when a row is under 25 pixels high.
    // The list's scroll range already counts the added rows.
    const int rowsPerInsert = std::max(1, int(std::lround(25.0 / ListView->rowHeight())));
    QScrollBar *bar = ListView->verticalScrollBar();
    const int distance = bar->maximum() - bar->value();
    bar->setValue(bar->maximum() - std::max(0, distance - added * rowsPerInsert));
}

void Form1::appendLossMarker(const ComPort::DataLoss &loss)
{
    // One marker row per report, so the log never looks complete when it is not:
    // "<< 1234 BYTES LOST: OVERRUN >>", "<< 1 FRAMING ERROR >>".
    using Kind = ComPort::DataLoss::Kind;
    const bool one = loss.count == 1;
    QByteArray what;
    switch (loss.kind) {
    case Kind::Overrun:
        what = one ? "BYTE LOST: OVERRUN" : "BYTES LOST: OVERRUN";
        break;
    case Kind::BufferOverrun:
        what = one ? "BYTE LOST: DRIVER BUFFER FULL" : "BYTES LOST: DRIVER BUFFER FULL";
        break;
    case Kind::StoreFull:
        what = one ? "BYTE LOST: RECEIVE BUFFER FULL" : "BYTES LOST: RECEIVE BUFFER FULL";
        break;
    case Kind::Framing:
        what = one ? "FRAMING ERROR" : "FRAMING ERRORS";
        break;
    case Kind::Parity:
        what = one ? "PARITY ERROR" : "PARITY ERRORS";
        break;
    case Kind::Break:
        what = one ? "BREAK RECEIVED" : "BREAKS RECEIVED";
        break;
    }
    m_assembler->AppendText("<< " + QByteArray::number(loss.count) + ' ' + what + " >>\n", true);
    rowsChanged();
}
