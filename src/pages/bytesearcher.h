#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>

// Finds a byte string in texts in time linear in the text's length, whatever the text and the
// needle: the two-way search of Crochemore and Perrin. The plain search compares the whole
// needle at every place its first byte occurs, which over "aaa...a" with a needle "aaa...ab" is
// the text's length times the needle's. Between tries it skips with memchr to the next place the
// needle's rarest-looking byte lines up, so ordinary log text is searched at memchr's pace.
class ByteSearcher
{
public:
    ByteSearcher() = default;
    explicit ByteSearcher(QByteArray needle);

    qsizetype needleSize() const { return m_needle.size(); }
    // Where the needle first lies wholly in text; -1 if nowhere, 0 for an empty needle.
    qsizetype indexIn(QByteArrayView text) const;

private:
    QByteArray m_needle;
    // The critical factorization: the needle is split at m_split into a left and a right part.
    qsizetype m_split = 0;
    // How far to move after the right part matched but the left did not.
    qsizetype m_shift = 1;
    // Whether the needle repeats with period m_shift, so a match found so far can be remembered.
    bool m_periodic = false;
    // The byte memchr looks for, and its place in the needle.
    qsizetype m_anchor = 0;
};
