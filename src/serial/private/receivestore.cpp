#include "receivestore.h"

#include <algorithm>

void ReceiveStore::append(const QByteArray &bytes, std::span<const ComPort::ReadMark> marks)
{
    if (m_readPos == m_bytes.size()) {
        m_bytes = bytes;
        m_readPos = 0;
        m_toldEnd = 0;
        m_marks.assign(marks.begin(), marks.end());
        return;
    }
    // Read bytes are dropped only once they are at least half the store, so a store that
    // is announced a batch at a time is not moved for every batch.
    if (m_readPos > 0 && m_readPos >= m_bytes.size() - m_readPos) {
        // The mark of the read holding the first unread byte stays, moved to its start.
        const auto covering = std::upper_bound(m_marks.begin(), m_marks.end(), m_readPos,
            [](qsizetype position, const ComPort::ReadMark &mark) { return position < mark.offset; });
        if (covering != m_marks.begin())
            m_marks.erase(m_marks.begin(), covering - 1);
        for (ComPort::ReadMark &mark : m_marks)
            mark.offset = std::max<qsizetype>(mark.offset - m_readPos, 0);
        m_bytes.remove(0, m_readPos);
        m_toldEnd = std::max<qsizetype>(m_toldEnd - m_readPos, 0);
        m_readPos = 0;
    }
    const qsizetype base = m_bytes.size();
    for (const ComPort::ReadMark &mark : marks)
        m_marks.push_back({ base + mark.offset, mark.time });
    m_bytes.append(bytes);
}

void ReceiveStore::clear()
{
    m_bytes = QByteArray();
    m_readPos = 0;
    m_toldEnd = 0;
    m_marks.clear();
    m_toldMarks.clear();
}

qsizetype ReceiveStore::announce(qsizetype limit)
{
    if (m_toldEnd >= m_bytes.size() || unreadCount() <= 0)
        return 0;
    const qsizetype count = std::min(unreadCount(), limit);
    m_toldEnd = m_readPos + count;
    // The read holding the first told byte, and every read that begins among the told ones.
    m_toldMarks.clear();
    auto mark = std::upper_bound(m_marks.begin(), m_marks.end(), m_readPos,
        [](qsizetype position, const ComPort::ReadMark &m) { return position < m.offset; });
    if (mark != m_marks.begin())
        --mark;
    for (; mark != m_marks.end() && mark->offset < m_toldEnd; ++mark)
        m_toldMarks.push_back({ std::max<qsizetype>(mark->offset - m_readPos, 0), mark->time });
    return count;
}

QByteArrayView ReceiveStore::read(qsizetype n, Reach reach)
{
    const qsizetype end = reach == Reach::Told ? std::max(m_toldEnd, m_readPos) : m_bytes.size();
    const qsizetype count = std::clamp<qsizetype>(n, 0, end - m_readPos);
    const QByteArrayView view(m_bytes.constData() + m_readPos, count);
    m_readPos += count;
    return view;
}

void ReceiveStore::releaseIfAllRead()
{
    // Bytes read to the end are not kept until the next ones come: after a burst the store
    // would otherwise hold its last batches (up to its bound) while the port is idle.
    if (m_readPos == m_bytes.size() && m_bytes.capacity() > 0)
        clear();
}
