#pragma once

#include <QByteArray>

// What the port reported lost or damaged; each report becomes one marker row.
enum class LossKind {
    Overrun, // the UART had no room
    DriverBufferFull, // the driver's receive buffer had no room
    ReceiveBufferFull, // the program's own receive store had no room
    FramingError,
    ParityError,
    Break,
};

// The marker's text, without its line end: "<< 1234 BYTES LOST: OVERRUN >>",
// "<< 1 FRAMING ERROR >>".
QByteArray lossMarkerText(LossKind kind, quint64 count);
