#include "logsearch.h"

#include "loglines.h"

#include <QElapsedTimer>

#include <algorithm>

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
    m_lineStarts = {};
    m_loadedRow = 0;
    m_at = 0;
}

void LogSearch::setRowCount(qsizetype rows)
{
    if (rows < m_searched)
        restart();
    m_rowCount = m_lines ? std::min(rows, m_lines->lineCount()) : 0;
    // Loaded lines past the rows to search may be other rows by the time they are searched.
    if (m_loadedRow + loadedLineAt(m_text.size()) > m_rowCount)
        dropLoaded();
}

qsizetype LogSearch::step(qsizetype maxRows)
{
    if (!isActive()) {
        m_searched = m_rowCount;
        return 0;
    }
    const qsizetype first = m_searched;
    const qsizetype end = std::min(m_rowCount, first + std::max<qsizetype>(maxRows, 1));
    qsizetype budget = CharsPerStep;
    while (m_searched < end && budget > 0) {
        if (m_at == m_text.size())
            loadLines(end, budget);
        budget -= searchLoaded(end, budget);
    }
    return m_searched - first;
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

void LogSearch::loadLines(qsizetype end, qsizetype budget)
{
    // Lines one at a time until there is enough text for the step: the rows' lengths are not
    // known before, and a block of long rows could be hundreds of megabytes.
    m_text.resize(0);
    m_lineStarts.clear();
    m_loadedRow = m_searched;
    m_at = 0;
    for (qsizetype row = m_searched; row < end && m_text.size() < budget; ++row) {
        m_lineStarts.push_back(m_text.size());
        m_lines->appendLines(m_text, row, row, "\n");
    }
    m_lineStarts.push_back(m_text.size());
    m_matcher.prepare(m_text);
}

qsizetype LogSearch::searchLoaded(qsizetype end, qsizetype budget)
{
    // The places to try the needle at this time: up to the budget (a whole needle's length at
    // least, so a long row costs no more than twice its length), never past row `end`.
    const qsizetype from = m_at;
    const auto lines = qsizetype(m_lineStarts.size()) - 1;
    const qsizetype rowsEnd = m_lineStarts[size_t(std::min(end - m_loadedRow, lines))];
    const qsizetype tryEnd = std::min(rowsEnd, from + std::max(budget, m_matcher.needleSize()));
    // A match tried at tryEnd - 1 reads on to its line's end (the needle holds no LF), so one
    // that straddles the place a row is split is found before the split.
    const qsizetype lineEnd = m_lineStarts[size_t(loadedLineAt(tryEnd - 1) + 1)] - 1;
    const qsizetype textEnd = std::max(from, std::min(tryEnd + m_matcher.needleSize() - 1, lineEnd));
    const qsizetype hit = m_matcher.indexIn(QByteArrayView(m_text).first(textEnd), from);
    if (hit >= 0) {
        const qsizetype line = loadedLineAt(hit);
        m_matches.set(m_loadedRow + line, true);
        m_at = m_lineStarts[size_t(line + 1)];
    } else {
        m_at = tryEnd;
    }
    m_searched = m_loadedRow + loadedLineAt(m_at);
    return m_at - from;
}

qsizetype LogSearch::loadedLineAt(qsizetype at) const
{
    // The first line start past `at`, less one; m_text's end counts as the start of a line past the last.
    const auto next = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), at);
    return std::max<qsizetype>(next - m_lineStarts.begin() - 1, 0);
}

void LogSearch::dropLoaded()
{
    // The row in progress is searched again from its start.
    m_text.resize(0);
    m_lineStarts.clear();
    m_loadedRow = m_searched;
    m_at = 0;
}

void LogSearch::recheck(qsizetype row)
{
    if (!isActive() || row < 0)
        return;
    if (row < m_searched) {
        QByteArray line;
        m_lines->appendLines(line, row, row, {});
        m_matches.set(row, m_matcher.matches(line));
        return;
    }
    const qsizetype loaded = row - m_loadedRow;
    if (loaded >= qsizetype(m_lineStarts.size()) - 1)
        return; // not loaded yet: the scan reads it as it is then
    // Loaded and not searched through: load it anew. What was searched of it holds if the row
    // only grew, but for the last needle's length before m_at, where a match may now end in the
    // new text.
    const qsizetype begin = m_lineStarts[size_t(loaded)];
    const qsizetype oldEnd = m_lineStarts[size_t(loaded + 1)] - 1; // its LF
    QByteArray fresh;
    m_lines->appendLines(fresh, row, row, "\n");
    m_matcher.prepare(fresh);
    const QByteArrayView old = QByteArrayView(m_text).sliced(begin, oldEnd - begin);
    if (QByteArrayView(fresh).startsWith(old))
        m_at = std::min(m_at, std::max(begin, oldEnd - m_matcher.needleSize() + 1));
    else
        m_at = std::min(m_at, begin);
    m_text.resize(begin);
    m_text += fresh;
    m_lineStarts.resize(size_t(loaded + 1));
    m_lineStarts.push_back(m_text.size());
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
