#pragma once

#include <QtGlobal>

#include <chrono>
#include <span>

// When received bytes or a port event reached the program: the wall-clock instant at which
// the port's reader took the bytes off the device or saw the event, which under load may be
// well before the UI thread handles them.
using ArrivalTime = std::chrono::system_clock::time_point;

// Within a batch of received bytes: those from `offset` up to the next mark's offset came in
// one read, at `time`.
struct ArrivalMark
{
    qsizetype offset = 0;
    ArrivalTime time;
};
using ArrivalMarks = std::span<const ArrivalMark>;
