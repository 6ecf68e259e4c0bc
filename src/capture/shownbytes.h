#pragma once

#include "ansisequence.h"
#include "displayoptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// A row's Data as stored: its bytes, which of them the plain rule shows as "[XX]", and whether
// the row was captured in Binary mode (every byte as "[XX]").
struct StoredBytes
{
    QByteArray bytes;
    QByteArray asHex; // one flag (0 or 1) per byte
    bool binary = false;

    // A Text row: the bytes outside 0x20..0x7F as "[XX]".
    static StoredBytes textRow(QByteArrayView bytes);
    // A Binary row: every byte as "[XX]".
    static StoredBytes binaryRow(QByteArrayView bytes);
};

// A stretch of shown text drawn in a style other than the default.
struct StyledRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    TextStyle style;
    friend bool operator==(const StyledRun &, const StyledRun &) = default;
};

struct ShownText
{
    QString text;
    QList<StyledRun> runs; // in order, not overlapping; none without SGR colours
};

// The text a row's Data shows under the display options:
// - a Binary row is its hex (bytes that came after a switch to Text as Text shows them), and with hexWithAscii two
// blanks and its ASCII (printable bytes
//   as themselves, others as '.'); the other options leave it alone;
// - in a Text row, with utf8, a valid UTF-8 sequence (Utf8Sequence) is its character; with
//   ansiColours, a complete SGR sequence is taken out and colours what follows, another
//   complete control sequence is taken out; with visibleDel, DEL is "[7F]";
// - everything else as the plain rule shows it.
// The stored bytes never change: only what is shown.
namespace ShownBytes {

// Between a Binary row's hex and its ASCII.
inline constexpr QLatin1StringView AsciiGap("  ");

ShownText render(const StoredBytes &stored, const DataOptions &options);

// The ASCII rendering of bytes: 0x20..0x7E as themselves, every other byte as '.'.
QString asciiOf(QByteArrayView bytes);

} // namespace ShownBytes
