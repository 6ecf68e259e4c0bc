#include "linematcher.h"

#include <algorithm>

namespace {

void foldAsciiCase(char *p, qsizetype n)
{
    // ASCII only: a locale's bytes in a timestamp must match exactly.
    std::transform(p, p + n, p, [](char c) { return quint8(c - 'A') < 26 ? char(c | 0x20) : c; });
}

} // namespace

LineMatcher::LineMatcher(const QString &needle, Qt::CaseSensitivity sensitivity)
    : m_needle(needle.toLocal8Bit())
    , m_foldCase(sensitivity == Qt::CaseInsensitive)
{
    if (m_needle.contains('\t') || m_needle.contains('\n') || m_needle.contains('\r'))
        m_needle.clear();
    if (m_foldCase)
        foldAsciiCase(m_needle.data(), m_needle.size());
    m_matcher.setPattern(m_needle);
}

void LineMatcher::prepare(QByteArray &text) const
{
    if (m_foldCase)
        foldAsciiCase(text.data(), text.size());
}

qsizetype LineMatcher::indexIn(QByteArrayView text, qsizetype from) const
{
    if (isNull())
        return -1;
    return m_matcher.indexIn(text.data(), text.size(), from);
}

bool LineMatcher::matches(QByteArrayView line) const
{
    QByteArray text = line.toByteArray();
    prepare(text);
    return indexIn(text) >= 0;
}
