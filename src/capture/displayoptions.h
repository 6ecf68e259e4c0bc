#pragma once

#include <QtGlobal>

// How a row's Timestamp is written. The values are the ones the settings file keeps.
enum class TimeFormat : qint32 {
    DateTime = 0, // the date and the time of day
    TimeOnly = 1, // the time of day
    SinceStart = 2, // how long after the log's first row
    SincePrevious = 3, // how long after the row before
};
inline constexpr qint32 TimeFormatCount = 4;

// How a row's Data bytes are shown. All off is the plain rule of RowModel: printable bytes as
// themselves, every other byte as "[XX]".
struct DataOptions
{
    bool hexWithAscii = false; // a Binary row's bytes as ASCII beside the hex
    bool utf8 = false; // valid UTF-8 sequences of a Text row as their characters
    bool ansiColours = false; // SGR sequences as colours, other CSI sequences hidden
    bool visibleDel = false; // DEL (0x7F) as "[7F]"

    bool isPlain() const { return !hexWithAscii && !utf8 && !ansiColours && !visibleDel; }
    friend bool operator==(const DataOptions &, const DataOptions &) = default;
};
