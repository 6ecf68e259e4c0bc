#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>

// The scripted serial session the simulator plays: what a small instrument on a serial line
// might send. Text lines with the odd control byte, a line cut by a pause, binary frames ended
// by 0x04 (some holding CR, LF, 0x00 and 0xFF, one cut by a pause), pauses well over 50 ms
// between the parts, and a burst of a few KB written at full speed.
struct ScriptStep
{
    QByteArray bytes; // written in one go
    std::chrono::milliseconds pauseAfter { 0 };
};

namespace Script {

// The steps of one round; rounds after the first say their number in the greeting line.
QList<ScriptStep> session(int round = 1);

// Every byte of one round, in order.
QByteArray sessionBytes(int round = 1);

// Pause between two rounds when the session repeats.
constexpr std::chrono::milliseconds RoundPause { 1000 };

} // namespace Script
