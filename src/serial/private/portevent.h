#pragma once

#include "comport.h"
#include "portreader.h"

#include <QByteArray>
#include <QString>

#include <span>
#include <utility>
#include <vector>

// One thing the reader saw, in the order it saw it, and when.
struct PortEvent
{
    enum class Kind { Bytes, Lines, Loss, Lost, Opened };
    Kind kind = Kind::Bytes;
    QByteArray bytes; // Bytes
    std::vector<ComPort::ReadMark> marks; // Bytes: when each read among them came, offsets into `bytes`
    quint8 lines = 0; // Lines: levels in the high nibble, what changed in the low one
    ComPort::DataLoss loss; // Loss
    QString reason; // Lost: why the device went away
    PortReader::OpenResult opening; // Opened: how an opening that went on in the reader ended
    ComPort::ReadTime time; // Lines, Loss, Lost, Opened: when the reader saw it

    static PortEvent read(QByteArray bytes, std::span<const ComPort::ReadMark> marks)
    {
        PortEvent event;
        event.bytes = std::move(bytes);
        event.marks.assign(marks.begin(), marks.end());
        return event;
    }
    static PortEvent linesSampled(quint8 lines, ComPort::ReadTime time)
    {
        PortEvent event;
        event.kind = Kind::Lines;
        event.lines = lines;
        event.time = time;
        return event;
    }
    static PortEvent lossSeen(ComPort::DataLoss loss, ComPort::ReadTime time)
    {
        PortEvent event;
        event.kind = Kind::Loss;
        event.loss = loss;
        event.time = time;
        return event;
    }
    static PortEvent opened(PortReader::OpenResult result, ComPort::ReadTime time)
    {
        PortEvent event;
        event.kind = Kind::Opened;
        event.opening = std::move(result);
        event.time = time;
        return event;
    }
    static PortEvent deviceLost(QString reason, ComPort::ReadTime time)
    {
        PortEvent event;
        event.kind = Kind::Lost;
        event.reason = std::move(reason);
        event.time = time;
        return event;
    }
};
