/*
 * Finds terminal control sequences in raw bytes and turns colour parameters into a text style.
 * parse() reads one sequence and accepts any final byte, so its caller has to tell SGR ('m') from
 * the rest before passing the parameters to applySgr(). That changes the given style in place, so
 * the style carries over from one sequence to the next.
 */
#include "ansisequence.h"

#include <algorithm>
#include <array>

namespace AnsiSequence {

namespace {

    constexpr char Escape = 0x1B;
    constexpr std::array<RgbColour, 16> StandardColours {
        0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5, // normal
        0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, // bright
    };

    constexpr RgbColour rgb(int r, int g, int b)
    {
        // The masks keep an oversized part out of its neighbours: 300 becomes 44.
        return ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
    }

    // 38 and 48: "5;n" or "2;r;g;b" after it; returns how many parameters it took.
    qsizetype extendedColour(const QList<int> &parameters, qsizetype at, RgbColour &colour)
    {
        // `at` is the index just after the 38 or 48, and may equal the list's size when nothing
        // follows.
        if (at + 1 < parameters.size() && parameters[at] == 5) {
            colour = paletteColour(parameters[at + 1]);
            return 2;
        }
        if (at + 3 < parameters.size() && parameters[at] == 2) {
            colour = rgb(parameters[at + 1], parameters[at + 2], parameters[at + 3]);
            return 4;
        }
        // Skipping the rest keeps it from being read as styles of its own: in "38;1" the 1 must
        // not turn on bold.
        return parameters.size() - at; // malformed: the rest means nothing
    }

} // namespace

Parsed parse(QByteArrayView bytes, qsizetype at)
{
    Parsed parsed;
    if (at + 1 >= bytes.size() || bytes[at] != Escape || bytes[at + 1] != '[')
        return parsed;
    qsizetype i = at + 2;
    int number = 0;
    bool inNumber = false;
    for (; i < bytes.size(); ++i) {
        const auto b = quint8(bytes[i]);
        if (b >= '0' && b <= '9') {
            // The cap keeps the next multiplication by ten within int, however many digits arrive.
            number = std::min(number * 10 + (b - '0'), 1'000'000);
            inNumber = true;
        } else if (b == ';') {
            // Each ';' ends a number, even one without digits: ";5" gives 0 and 5.
            parsed.parameters.append(number);
            number = 0;
            inNumber = false;
        } else if (b >= 0x30 && b <= 0x3F) {
            continue; // private markers ('?', '<' ...) mean nothing for colours
        } else {
            break;
        }
    }
    // Intermediate bytes count towards the length but are not returned.
    while (i < bytes.size() && quint8(bytes[i]) >= 0x20 && quint8(bytes[i]) <= 0x2F)
        ++i;
    // A fresh result is returned because `parsed` may already hold parameters.
    if (i >= bytes.size() || quint8(bytes[i]) < 0x40 || quint8(bytes[i]) > 0x7E)
        return {};
    // The last number has no ';' after it: in "1;31m" the 31 is added here. With "ESC[m" the list
    // stays empty, which applySgr() takes as a reset.
    if (inNumber || !parsed.parameters.isEmpty())
        parsed.parameters.append(number);
    parsed.final = bytes[i];
    parsed.length = i + 1 - at;
    return parsed;
}

void applySgr(TextStyle &style, const QList<int> &parameters)
{
    if (parameters.isEmpty()) {
        style = {};
        return;
    }
    // Parameters work from left to right, so "0;1;31" resets, then sets bold, then red. After 38
    // or 48 the index also jumps over the colour's own parameters: in "38;5;196;1" the next one
    // read is the 1.
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        const int p = parameters[i];
        if (p == 0)
            style = {};
        else if (p == 1)
            style.bold = true;
        else if (p == 22)
            style.bold = false;
        else if (p >= 30 && p <= 37)
            style.foreground = StandardColours[size_t(p - 30)];
        else if (p >= 90 && p <= 97)
            style.foreground = StandardColours[size_t(p - 82)]; // the bright ones, 8..15
        else if (p == 39)
            style.foreground = NoColour;
        else if (p >= 40 && p <= 47)
            style.background = StandardColours[size_t(p - 40)];
        else if (p >= 100 && p <= 107)
            style.background = StandardColours[size_t(p - 92)];
        else if (p == 49)
            style.background = NoColour;
        else if (p == 38)
            i += extendedColour(parameters, i + 1, style.foreground);
        else if (p == 48)
            i += extendedColour(parameters, i + 1, style.background);
    }
}

RgbColour paletteColour(int n)
{
    if (n < 0 || n > 255)
        return NoColour;
    if (n < 16)
        return StandardColours[size_t(n)];
    if (n < 232) {
        constexpr std::array<int, 6> Levels { 0, 95, 135, 175, 215, 255 };
        // The 6x6x6 cube has red as its slowest digit: 196 gives 180, thus levels 5, 0, 0 and the
        // colour 0xFF0000.
        const int cube = n - 16;
        return rgb(Levels[size_t(cube / 36)], Levels[size_t(cube / 6 % 6)], Levels[size_t(cube % 6)]);
    }
    // The 24 greys run in steps of ten from 8 (232) to 238 (255).
    const int grey = 8 + 10 * (n - 232);
    return rgb(grey, grey, grey);
}

} // namespace AnsiSequence
