// Received bytes and losses handed to the capture session, and the list following the rows
// it publishes.
#include "form1.h"

#include "capturesession.h"
#include "loglistview.h"
#include "rowmodel.h"

#include <QScrollBar>

#include <cmath>

namespace {

LossKind lossKindOf(ComPort::DataLoss::Kind kind)
{
    using Kind = ComPort::DataLoss::Kind;
    switch (kind) {
    case Kind::Overrun:
        return LossKind::Overrun;
    case Kind::BufferOverrun:
        return LossKind::DriverBufferFull;
    case Kind::StoreFull:
        return LossKind::ReceiveBufferFull;
    case Kind::Framing:
        return LossKind::FramingError;
    case Kind::Parity:
        return LossKind::ParityError;
    case Kind::Break:
        return LossKind::Break;
    }
    return LossKind::Overrun;
}

} // namespace

void Form1::ApdComPort1TriggerAvail(ComPort &CP, qsizetype Count)
{
    m_session->appendReceived(Count, [&CP](qsizetype n) { return CP.read(n); });
}

void Form1::appendLossMarker(const ComPort::DataLoss &loss)
{
    m_session->appendLossMarker(lossKindOf(loss.kind), loss.count);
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
