#include "linematcher.h"

#include <algorithm>
#include <string_view>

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
    // The standard search skips to the needle's first byte with memchr: over log text that
    // searches faster than a Boyer-Moore table for the short needles people type.
    const auto at = std::string_view(text.data(), size_t(text.size()))
                        .find(std::string_view(m_needle.constData(), size_t(m_needle.size())), size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

bool LineMatcher::matches(QByteArrayView line) const
{
    QByteArray text = line.toByteArray();
    prepare(text);
    return indexIn(text) >= 0;
}
