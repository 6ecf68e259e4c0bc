#pragma once

#include "comport.h"

#include <QByteArray>
#include <QString>

// One thing the reader saw, in the order it saw it.
struct PortEvent
{
    enum class Kind { Bytes, Lines, Loss, Lost };
    Kind kind = Kind::Bytes;
    QByteArray bytes; // Bytes
    quint8 lines = 0; // Lines: levels in the high nibble, what changed in the low one
    ComPort::DataLoss loss; // Loss
    QString reason; // Lost: why the device went away
};
