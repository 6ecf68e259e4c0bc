#include "receivestore.h"

#include <algorithm>

void ReceiveStore::append(const QByteArray &bytes)
{
    if (m_readPos == m_bytes.size()) {
        m_bytes = bytes;
        m_readPos = 0;
        m_toldEnd = 0;
        return;
    }
    // Read bytes are dropped only once they are at least half the store, so a store that
    // is announced a batch at a time is not moved for every batch.
    if (m_readPos > 0 && m_readPos >= m_bytes.size() - m_readPos) {
        m_bytes.remove(0, m_readPos);
        m_toldEnd = std::max<qsizetype>(m_toldEnd - m_readPos, 0);
        m_readPos = 0;
    }
    m_bytes.append(bytes);
}

void ReceiveStore::clear()
{
    m_bytes = QByteArray();
    m_readPos = 0;
    m_toldEnd = 0;
}

qsizetype ReceiveStore::announce(qsizetype limit)
{
    if (m_toldEnd >= m_bytes.size() || unreadCount() <= 0)
        return 0;
    const qsizetype count = std::min(unreadCount(), limit);
    m_toldEnd = m_readPos + count;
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
