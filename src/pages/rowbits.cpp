/*
 * Keeps a growable set of row numbers in 64-bit words, row r being bit r % 64 of word r / 64. Rows
 * past the last word count as clear, so queries clip to the stored words. The count is updated
 * with each change, while ranks and nearest set rows are worked out from the words when asked.
 */
#include "rowbits.h"

#include <algorithm>
#include <bit>

namespace {

constexpr qsizetype WordBits = 64;

// The bits of a word at positions [from, end), 0 <= from <= end <= 64.
constexpr quint64 bitsBetween(qsizetype from, qsizetype end)
{
    // Shifting a 64-bit value by 64 is undefined, so a full word takes its own branch.
    const quint64 upTo = end >= WordBits ? ~quint64(0) : (quint64(1) << end) - 1;
    return upTo & ~((quint64(1) << from) - 1);
}

} // namespace

void RowBits::clear()
{
    m_words.clear();
    m_count = 0;
}

void RowBits::set(qsizetype row, bool on)
{
    if (row < 0)
        return;
    const auto word = size_t(row / WordBits);
    if (word >= m_words.size()) {
        // Clearing a row past the end needs no storage: it already reads as clear.
        if (!on)
            return;
        m_words.resize(word + 1);
    }
    const quint64 bit = quint64(1) << (row % WordBits);
    // An unchanged bit must stop here, or the flip below would invert it and the count would
    // drift.
    if (bool(m_words[word] & bit) == on)
        return;
    m_words[word] ^= bit;
    m_count += on ? 1 : -1;
}

bool RowBits::test(qsizetype row) const
{
    const auto word = size_t(row / WordBits);
    return row >= 0 && word < m_words.size() && (m_words[word] & (quint64(1) << (row % WordBits)));
}

qsizetype RowBits::rank(qsizetype row) const
{
    if (row <= 0)
        return 0;
    // Row 130 counts words 0 and 1 whole, then bits 0 and 1 of word 2.
    const auto whole = std::min(size_t(row / WordBits), m_words.size());
    qsizetype n = 0;
    for (size_t i = 0; i < whole; ++i)
        n += std::popcount(m_words[i]);
    if (whole < m_words.size())
        n += std::popcount(m_words[whole] & bitsBetween(0, row % WordBits));
    return n;
}

qsizetype RowBits::firstIn(qsizetype from, qsizetype end) const
{
    from = std::max<qsizetype>(from, 0);
    end = std::min(end, qsizetype(m_words.size()) * WordBits);
    while (from < end) {
        const qsizetype word = from / WordBits;
        const qsizetype stop = std::min(end - word * WordBits, WordBits);
        if (const quint64 bits = m_words[size_t(word)] & bitsBetween(from % WordBits, stop))
            return word * WordBits + std::countr_zero(bits);
        from = (word + 1) * WordBits;
    }
    return -1;
}

qsizetype RowBits::lastIn(qsizetype from, qsizetype end) const
{
    from = std::max<qsizetype>(from, 0);
    end = std::min(end, qsizetype(m_words.size()) * WordBits);
    while (from < end) {
        const qsizetype word = (end - 1) / WordBits;
        // For [70, 130) word 2 is tried first from bit 0, then word 1 from bit 6.
        const qsizetype start = std::max(from - word * WordBits, qsizetype(0));
        if (const quint64 bits = m_words[size_t(word)] & bitsBetween(start, end - word * WordBits))
            return word * WordBits + (WordBits - 1 - std::countl_zero(bits));
        end = word * WordBits;
    }
    return -1;
}
