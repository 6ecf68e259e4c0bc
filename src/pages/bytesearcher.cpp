#include "bytesearcher.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct MaximalSuffix
{
    qsizetype start = 0; // where the suffix begins
    qsizetype period = 1; // the suffix's period
};

// The lexicographically greatest suffix of the needle, by byte order or by the reversed order.
MaximalSuffix maximalSuffix(const uchar *needle, qsizetype size, bool reversed)
{
    qsizetype before = -1; // the suffix begins after this
    qsizetype candidate = 0;
    qsizetype offset = 1;
    qsizetype period = 1;
    while (candidate + offset < size) {
        const uchar a = needle[candidate + offset];
        const uchar b = needle[before + offset];
        if (a == b) {
            if (offset == period) {
                candidate += period;
                offset = 1;
            } else {
                ++offset;
            }
        } else if (reversed ? a > b : a < b) {
            candidate += offset;
            offset = 1;
            period = candidate - before;
        } else {
            before = candidate;
            candidate = before + 1;
            offset = 1;
            period = 1;
        }
    }
    return { before + 1, period };
}

// How seldom a byte is in log text, roughly: blanks, small letters and digits are everywhere.
int rarity(uchar c)
{
    if (c == ' ')
        return 0;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return 1;
    if (c == ':' || c == '/' || c == '.' || c == ',') // in every timestamp
        return 1;
    if (c >= 'A' && c <= 'Z')
        return 2;
    return 3;
}

} // namespace

ByteSearcher::ByteSearcher(QByteArray needle)
    : m_needle(std::move(needle))
{
    const qsizetype size = m_needle.size();
    if (size == 0)
        return;
    const auto *x = reinterpret_cast<const uchar *>(m_needle.constData());
    const MaximalSuffix byOrder = maximalSuffix(x, size, false);
    const MaximalSuffix byReversed = maximalSuffix(x, size, true);
    // The later of the two maximal suffixes splits the needle where the left part is shorter
    // than the period, which is what lets a match be checked right part first.
    const MaximalSuffix &critical = byOrder.start > byReversed.start ? byOrder : byReversed;
    m_split = critical.start;
    m_periodic = std::memcmp(x, x + critical.period, size_t(m_split)) == 0;
    m_shift = m_periodic ? critical.period : std::max(m_split, size - m_split) + 1;
    for (qsizetype i = 1; i < size; ++i) {
        if (rarity(x[i]) >= rarity(x[m_anchor]))
            m_anchor = i;
    }
}

qsizetype ByteSearcher::indexIn(QByteArrayView text) const
{
    const qsizetype size = m_needle.size();
    const qsizetype length = text.size();
    if (size == 0)
        return 0;
    if (length < size)
        return -1;
    const auto *x = reinterpret_cast<const uchar *>(m_needle.constData());
    const auto *y = reinterpret_cast<const uchar *>(text.data());
    const qsizetype last = length - size; // the last place the needle can begin
    // In a periodic needle, x[0..known) is known to match at `at` after a shift by the period.
    qsizetype known = 0;
    for (qsizetype at = 0; at <= last;) {
        if (known == 0 && y[at + m_anchor] != x[m_anchor]) {
            // Any match has the anchor byte in its place: skip to the next such place at once.
            // Only while nothing is remembered, so no byte is compared twice more than the
            // two-way bound allows.
            const auto *found
                = static_cast<const uchar *>(std::memchr(y + at + m_anchor, x[m_anchor], size_t(last - at + 1)));
            if (!found)
                return -1;
            at = found - y - m_anchor;
        }
        qsizetype i = std::max(m_split, known);
        while (i < size && x[i] == y[at + i])
            ++i;
        if (i < size) {
            at += i - m_split + 1;
            known = 0;
            continue;
        }
        i = m_split;
        while (i > known && x[i - 1] == y[at + i - 1])
            --i;
        if (i <= known)
            return at;
        at += m_shift;
        known = m_periodic ? size - m_shift : 0;
    }
    return -1;
}
