/*
 * Encodes and folds the needle once and leaves the search to a ByteSearcher. Text must go through
 * prepare() before indexIn(), so that both sides are folded alike.
 */
#include "linematcher.h"

#include <algorithm>
#include <utility>

namespace {

void foldAsciiCase(char *p, qsizetype n)
{
    // ASCII only: a locale's bytes in a timestamp must match exactly.
    std::transform(p, p + n, p, [](char c) { return quint8(c - 'A') < 26 ? char(c | 0x20) : c; });
}

} // namespace

LineMatcher::LineMatcher(const QString &needle, Qt::CaseSensitivity sensitivity)
    : m_foldCase(sensitivity == Qt::CaseInsensitive)
{
    QByteArray bytes = needle.toLocal8Bit();
    // Leaves the searcher empty, which makes isNull() true and every search return -1.
    if (bytes.contains('\t') || bytes.contains('\n') || bytes.contains('\r'))
        return;
    if (m_foldCase)
        foldAsciiCase(bytes.data(), bytes.size());
    m_searcher = ByteSearcher(std::move(bytes));
}

void LineMatcher::prepare(QByteArray &text) const
{
    if (m_foldCase)
        foldAsciiCase(text.data(), text.size());
}

// The searcher counts from the slice's start: a hit at 3 with from 10 is 13.
qsizetype LineMatcher::indexIn(QByteArrayView text, qsizetype from) const
{
    if (isNull() || from < 0 || from > text.size())
        return -1;
    const qsizetype at = m_searcher.indexIn(text.sliced(from));
    return at < 0 ? -1 : from + at;
}

// Folds a copy, so the caller's line stays as it was.
bool LineMatcher::matches(QByteArrayView line) const
{
    QByteArray text = line.toByteArray();
    prepare(text);
    return indexIn(text) >= 0;
}
