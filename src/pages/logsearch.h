#pragma once

#include "linematcher.h"
#include "rowbits.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <vector>

class LogLines;

// Finding a text in a log, a piece at a time: rows are searched in order from the first, in
// steps of a bounded amount of text, so a log of millions of rows, or of rows of millions of
// characters, is searched in slices between which the window stays live. A row longer than a
// step is searched in pieces over several steps, a match across the place it was split
// included. Rows only ever come at the end: the rows to search can grow while the search runs,
// and the last row's text can grow too (recheck()).
class LogSearch
{
public:
    // What next() and previous() answer besides a row.
    static constexpr qsizetype NoMatch = -1;
    static constexpr qsizetype NotKnownYet = -2;
    static constexpr qsizetype RowsPerBlock = 1024;
    // The most places a step tries the needle at (more only when the needle is longer): about
    // a millisecond of searching at worst.
    static constexpr qsizetype CharsPerStep = 262'144;

    // Starts over on these lines (none: nothing to search) with this needle and no rows to search.
    void start(const LogLines *lines, const QString &needle, Qt::CaseSensitivity sensitivity);
    // Starts over with the same needle: the lines changed as a whole.
    void restart();
    // How many of the lines to search (the rows a list shows); more rows only add to the search.
    void setRowCount(qsizetype rows);
    qsizetype rowCount() const { return m_rowCount; }

    // Searches at most maxRows more rows, fewer when their text is longer than CharsPerStep;
    // returns how many rows it finished, 0 while it is inside a long row.
    qsizetype step(qsizetype maxRows = RowsPerBlock);
    // Steps until the budget is spent or nothing is left (at least one step).
    qsizetype runFor(std::chrono::nanoseconds budget);
    // Searches a row again whose text may have changed; rows not yet reached are left to the scan.
    void recheck(qsizetype row);

    bool isActive() const { return m_lines && !m_matcher.isNull(); }
    bool isComplete() const { return m_searched >= m_rowCount; }
    qsizetype searchedRows() const { return m_searched; }
    int percentDone() const;
    qsizetype matchCount() const { return m_matches.count(); }
    bool isMatch(qsizetype row) const { return m_matches.test(row); }
    // A matching row's place among the matches, from 1; 0 for another row.
    qsizetype matchNumber(qsizetype row) const;

    // The first match after row `from` (-1: from the start), wrapping round to the first;
    // previous(): the last match before `from` (rowCount(): from the end), wrapping round.
    // NotKnownYet while the rows that decide it have not been searched.
    qsizetype next(qsizetype from) const;
    qsizetype previous(qsizetype from) const;

private:
    void loadLines(qsizetype end, qsizetype budget);
    qsizetype searchLoaded(qsizetype end, qsizetype budget);
    // Which loaded line holds this place of m_text (the line count at its end).
    qsizetype loadedLineAt(qsizetype at) const;
    void dropLoaded();

    const LogLines *m_lines = nullptr;
    LineMatcher m_matcher;
    RowBits m_matches;
    // Lines from row m_loadedRow on, prepared, each ending in LF; the search goes on at m_at.
    // They outlive a step when it stops inside them, and are reused to spare an allocation.
    QByteArray m_text;
    std::vector<qsizetype> m_lineStarts; // where each loaded line begins, and m_text's end
    qsizetype m_loadedRow = 0;
    qsizetype m_at = 0;
    qsizetype m_rowCount = 0;
    qsizetype m_searched = 0;
};
