/*
 * Classifies the lead byte to get the sequence's length and the range allowed for its second byte,
 * then checks the bytes that follow. ASCII, a stray continuation byte and an index outside the row
 * all give 0.
 */
#include "utf8sequence.h"

namespace Utf8Sequence {

namespace {

    constexpr bool isContinuation(quint8 b)
    {
        return (b & 0xC0) == 0x80;
    }

} // namespace

qsizetype validLength(QByteArrayView bytes, qsizetype at)
{
    if (at < 0 || at >= bytes.size())
        return 0;
    const auto lead = quint8(bytes[at]);
    qsizetype length = 0;
    // The second byte's range: narrower than 80..BF where it rules out overlong forms,
    // surrogates and code points past U+10FFFF.
    quint8 low = 0x80;
    quint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Checked before any following byte is read, so the accesses below stay inside the row.
    if (bytes.size() - at < length)
        return 0;
    const auto second = quint8(bytes[at + 1]);
    // E0 9F 80 stops here, as 9F is below A0; E0 A0 80 passes and gives 3.
    if (second < low || second > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(quint8(bytes[at + i])))
            return 0;
    }
    return length;
}

} // namespace Utf8Sequence
