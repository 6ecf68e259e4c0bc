#include "logsearch.h"

#include "loglines.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

void LogSearch::start(const LogLines *lines, const QString &needle, Qt::CaseSensitivity sensitivity)
{
    m_lines = lines;
    m_matcher = LineMatcher(needle, sensitivity);
    m_rowCount = 0;
    restart();
}

void LogSearch::restart()
{
    m_matches.clear();
    m_searched = 0;
    m_rowCount = 0;
    m_text = QByteArray();
}

void LogSearch::setRowCount(qsizetype rows)
{
    if (rows < m_searched)
        restart();
    m_rowCount = m_lines ? std::min(rows, m_lines->lineCount()) : 0;
}

qsizetype LogSearch::step(qsizetype maxRows)
{
    if (!isActive()) {
        m_searched = m_rowCount;
        return 0;
    }
    const qsizetype first = m_searched;
    const qsizetype end = std::min(m_rowCount, first + std::max<qsizetype>(maxRows, 1));
    for (qsizetype block = first; block < end; block += RowsPerBlock)
        searchRows(block, std::min(block + RowsPerBlock, end) - 1);
    m_searched = std::max(m_searched, end);
    return end - first;
}

qsizetype LogSearch::runFor(std::chrono::nanoseconds budget)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype searched = 0;
    do
        searched += step();
    while (!isComplete() && std::chrono::nanoseconds(clock.nsecsElapsed()) < budget);
    return searched;
}

void LogSearch::searchRows(qsizetype first, qsizetype last)
{
    // The whole block as one text, LF between lines: a needle never holds an LF, so it never
    // matches across two lines, and one search over the block beats one per line.
    m_text.resize(0);
    m_lines->appendLines(m_text, first, last, "\n");
    m_matcher.prepare(m_text);
    const char *const text = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype row = first;
    qsizetype at = 0;
    for (qsizetype hit; (hit = m_matcher.indexIn(m_text, at)) >= 0;) {
        row += std::count(text + at, text + hit, '\n');
        if (row > last)
            break;
        m_matches.set(row, true);
        const auto *lineEnd = static_cast<const char *>(std::memchr(text + hit, '\n', size_t(size - hit)));
        if (!lineEnd)
            break;
        at = lineEnd - text + 1;
        ++row;
    }
}

void LogSearch::recheck(qsizetype row)
{
    if (!isActive() || row < 0 || row >= m_searched)
        return;
    QByteArray line;
    m_lines->appendLines(line, row, row, {});
    m_matches.set(row, m_matcher.matches(line));
}

int LogSearch::percentDone() const
{
    if (m_rowCount == 0)
        return 100;
    return int(std::min<qsizetype>(m_searched, m_rowCount) * 100 / m_rowCount);
}

qsizetype LogSearch::matchNumber(qsizetype row) const
{
    return isMatch(row) ? m_matches.rank(row) + 1 : 0;
}

qsizetype LogSearch::next(qsizetype from) const
{
    from = std::max<qsizetype>(from, -1);
    if (const qsizetype found = m_matches.firstIn(from + 1, m_searched); found >= 0)
        return found;
    if (!isComplete())
        return NotKnownYet;
    const qsizetype wrapped = m_matches.firstIn(0, std::min(from + 1, m_searched));
    return wrapped >= 0 ? wrapped : NoMatch;
}

qsizetype LogSearch::previous(qsizetype from) const
{
    from = std::min(from, m_rowCount);
    if (from > m_searched)
        return NotKnownYet; // rows between the searched ones and `from` may hold the nearest
    if (const qsizetype found = m_matches.lastIn(0, from); found >= 0)
        return found;
    if (!isComplete())
        return NotKnownYet;
    const qsizetype wrapped = m_matches.lastIn(std::max<qsizetype>(from, 0), m_searched);
    return wrapped >= 0 ? wrapped : NoMatch;
}
