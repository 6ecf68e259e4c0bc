#include "script.h"

using namespace std::chrono_literals;

namespace {

// Long enough that a reader which closes a row after 50 ms of silence does so reliably.
constexpr auto Gap = 150ms;
constexpr int BurstLines = 80;

QByteArray burst()
{
    QByteArray out;
    for (int i = 1; i <= BurstLines; ++i) {
        out += "Burst " + QByteArray::number(i).rightJustified(3, '0') + '/' + QByteArray::number(BurstLines)
            + " ADC 0x" + QByteArray::number(i * 37 % 4096, 16).rightJustified(3, '0').toUpper()
            + " the quick brown fox jumps over the lazy dog\r\n";
    }
    return out;
}

} // namespace

QList<ScriptStep> Script::session(int round)
{
    const QByteArray greeting = round <= 1 ? QByteArrayLiteral("Simulated device ready\r\n")
                                           : "Simulated device round " + QByteArray::number(round) + "\r\n";
    return {
        { greeting, Gap },
        { QByteArrayLiteral("Temperature 21.5 C\r\n"), 0ms },
        { QByteArrayLiteral("Humidity 48 %\r\n"), Gap },
        { QByteArrayLiteral("Cursor \x1b[1B down\r\n"), 0ms },
        { QByteArrayLiteral("Column\tseparated\tvalues\r\n"), 0ms },
        { QByteArrayLiteral("DEL \x7f and 0x80 \x80 bytes\r\n"), Gap },
        // A line cut by a pause: in Text mode it still makes one row.
        { QByteArrayLiteral("Pressure 10"), Gap },
        { QByteArrayLiteral("13.2 hPa\r\n"), Gap },
        // Binary frames.
        { QByteArrayLiteral("\x01\x02\x03\x04"), 0ms },
        { QByteArrayLiteral("\x0d\x0a\x00\xff\x04"), 0ms },
        { QByteArrayLiteral("ABC\x04"), Gap },
        // A frame cut by a pause: in Binary mode the pause ends the row.
        { QByteArrayLiteral("\x10\x20"), Gap },
        { QByteArrayLiteral("\x30\x04"), 0ms },
        { QByteArrayLiteral("\x00\x04"), Gap },
        { burst(), Gap },
        { QByteArrayLiteral("Session end\r\n"), 0ms },
    };
}

QByteArray Script::sessionBytes(int round)
{
    QByteArray out;
    for (const ScriptStep &step : session(round))
        out += step.bytes;
    return out;
}
