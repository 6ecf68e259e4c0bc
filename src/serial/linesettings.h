#pragma once

#include <QString>

// How the line is framed and driven, besides the baud rate: stored by ComPort and applied at
// the next opening.
struct LineSettings
{
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };
    enum class FlowControl { None, RtsCts, XonXoff };
    // One setting, as a refusal names it.
    enum class Part { DataBits, Parity, StopBits, FlowControl };

    int dataBits = 8; // 5 to 8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    FlowControl flowControl = FlowControl::None;
    // The levels set right after opening. Under RTS/CTS flow control the driver drives RTS.
    bool dtr = true;
    bool rts = true;

    // "8N1", "8E1", "8N1.5", "7O2 RTS/CTS", "8N1 DTR off".
    QString shortText() const;
    // The one setting, as an error message names it: "7 data bits", "1.5 stop bits".
    QString describe(Part part) const;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};
