/*
 * Turns the text of a settings value into a signed 32-bit number, or nullopt when it is not one.
 * The prefix picks the parser: "$", "0x" and "0X" lead to the hexadecimal one, all else to the
 * decimal one, so "-0x10" fails there at the "x".
 */
#include "iniinteger.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<qint32> parseHex(QByteArrayView digits)
{
    // Eight digits fill the 32 bits exactly; a ninth would shift the first one out unnoticed.
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (const char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | quint32(digit);
    }
    return static_cast<qint32>(value); // eight digits wrap into the sign bit on purpose
}

std::optional<qint32> parseDecimal(QByteArrayView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // One more than the largest positive value: the loop lets 2147483648 through, and the sign
    // decides afterwards whether it counts.
    constexpr qint64 limit = qint64(1) << 31; // magnitude of the most negative value
    qint64 magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) // stop early: a long run of digits must not overflow
            return std::nullopt;
    }
    // Negated while still 64 bits wide, since 2147483648 itself does not fit a qint32.
    if (negative)
        return static_cast<qint32>(-magnitude);
    if (magnitude == limit)
        return std::nullopt;
    return static_cast<qint32>(magnitude);
}

} // namespace

std::optional<qint32> parseIniInteger(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    if (text.startsWith('$'))
        return parseHex(text.sliced(1));
    if (text.startsWith("0x") || text.startsWith("0X"))
        return parseHex(text.sliced(2));
    return parseDecimal(text);
}
