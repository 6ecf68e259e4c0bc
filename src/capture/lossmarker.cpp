#include "lossmarker.h"

namespace {

const char *lossWording(LossKind kind, bool one)
{
    switch (kind) {
    case LossKind::Overrun:
        return one ? "BYTE LOST: OVERRUN" : "BYTES LOST: OVERRUN";
    case LossKind::DriverBufferFull:
        return one ? "BYTE LOST: DRIVER BUFFER FULL" : "BYTES LOST: DRIVER BUFFER FULL";
    case LossKind::ReceiveBufferFull:
        return one ? "BYTE LOST: RECEIVE BUFFER FULL" : "BYTES LOST: RECEIVE BUFFER FULL";
    case LossKind::FramingError:
        return one ? "FRAMING ERROR" : "FRAMING ERRORS";
    case LossKind::ParityError:
        return one ? "PARITY ERROR" : "PARITY ERRORS";
    case LossKind::Break:
        return one ? "BREAK RECEIVED" : "BREAKS RECEIVED";
    }
    return "";
}

} // namespace

QByteArray lossMarkerText(LossKind kind, quint64 count)
{
    return "<< " + QByteArray::number(count) + ' ' + lossWording(kind, count == 1) + " >>";
}
