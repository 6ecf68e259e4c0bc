#pragma once

#include "bytesearcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What a find looks for in a log's 8-bit lines ("Timestamp<TAB>Data"). Without Match case
// the letters A-Z and a-z match either case; every other byte (a timestamp's locale text)
// only itself. A needle holding a TAB, CR or LF matches nothing: it could only match across
// the gap between Timestamp and Data, or across two lines. A search takes time linear in the
// text's length, whatever the text and the needle.
class LineMatcher
{
public:
    LineMatcher() = default;
    LineMatcher(const QString &needle, Qt::CaseSensitivity sensitivity);

    // True when it can match nothing at all (an empty needle, or a TAB in it).
    bool isNull() const { return m_searcher.needleSize() == 0; }
    qsizetype needleSize() const { return m_searcher.needleSize(); }
    // Makes text ready for indexIn(): folds its letters when case does not matter.
    void prepare(QByteArray &text) const;
    // Where the needle first occurs in prepared text at or after from; -1 if nowhere.
    qsizetype indexIn(QByteArrayView text, qsizetype from = 0) const;
    // One line, as given (not prepared).
    bool matches(QByteArrayView line) const;

private:
    ByteSearcher m_searcher;
    bool m_foldCase = false;
};
