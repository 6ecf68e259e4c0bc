#pragma once

#include <QByteArrayView>
#include <QList>

// A colour as 0xRRGGBB; NoColour for the list's own.
using RgbColour = qint32;
inline constexpr RgbColour NoColour = -1;

// How a stretch of Data is drawn after SGR sequences: the default draws it as any other text.
struct TextStyle
{
    RgbColour foreground = NoColour;
    RgbColour background = NoColour;
    bool bold = false;

    bool isDefault() const { return foreground == NoColour && background == NoColour && !bold; }
    friend bool operator==(const TextStyle &, const TextStyle &) = default;
};

// Control sequences of ANSI terminals in a row's bytes: ESC '[', parameter bytes (0x30..0x3F),
// intermediate bytes (0x20..0x2F) and one final byte (0x40..0x7E). A sequence cut short by the
// row's end, or broken by another byte, is no sequence: its bytes are shown as they are.
namespace AnsiSequence {

struct Parsed
{
    qsizetype length = 0; // 0: no complete sequence
    char final = 0;
    QList<int> parameters; // numbers between ';', an empty one as 0
};

// The control sequence starting at `at` (its ESC).
Parsed parse(QByteArrayView bytes, qsizetype at);

// An SGR sequence's parameters applied to the style: 0 resets; 1 and 22 bold on and off;
// 30..37, 90..97 and 38;5;n or 38;2;r;g;b the foreground, 39 back to the default; the same
// with 40.., 100.. and 48 for the background. Others change nothing.
void applySgr(TextStyle &style, const QList<int> &parameters);

// Colour n of the 256-colour palette (0..15 the standard and bright ones).
RgbColour paletteColour(int n);

} // namespace AnsiSequence
