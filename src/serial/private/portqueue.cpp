#include "portqueue.h"

#include <QMutexLocker>

qsizetype PortQueue::room()
{
    const QMutexLocker lock(&m_mutex);
    if (m_paused)
        return 0;
    const qsizetype room = m_limit - m_queued - m_held;
    if (room <= 0) {
        m_paused = true;
        return 0;
    }
    return room;
}

bool PortQueue::isPaused() const
{
    const QMutexLocker lock(&m_mutex);
    return m_paused;
}

bool PortQueue::appendBytes(QByteArray bytes, std::span<const ComPort::ReadMark> marks)
{
    if (bytes.isEmpty())
        return false;
    const QMutexLocker lock(&m_mutex);
    m_queued += bytes.size();
    // Small reads are joined, so a trickle does not become an event per byte; larger ones
    // stay as they came, so a fast stream is not copied once more on the way, and no event
    // grows so large that taking it in would stall the UI side. Each read keeps its time.
    if (!m_events.empty() && m_events.back().kind == PortEvent::Kind::Bytes
        && m_events.back().bytes.size() < JoinLimit) {
        PortEvent &joined = m_events.back();
        const qsizetype base = joined.bytes.size();
        joined.bytes.append(bytes);
        for (const ComPort::ReadMark &mark : marks)
            joined.marks.push_back({ base + mark.offset, mark.time });
    } else {
        m_events.push_back(PortEvent::read(std::move(bytes), marks));
    }
    if (m_queued + m_held >= m_limit)
        m_paused = true;
    // A poll that would find a batch or more, or a reader that has to wait, is not waited for.
    if (m_uiSide == UiSide::Polling && (m_paused || m_queued >= ComPort::AnnounceLimit))
        m_uiSide = UiSide::Untold;
    return tellUiSide();
}

bool PortQueue::append(PortEvent event)
{
    const QMutexLocker lock(&m_mutex);
    m_events.push_back(std::move(event));
    return tellUiSide();
}

std::deque<PortEvent> PortQueue::takeAll()
{
    const QMutexLocker lock(&m_mutex);
    std::deque<PortEvent> taken;
    taken.swap(m_events);
    m_held += m_queued;
    m_queued = 0;
    m_uiSide = UiSide::Told;
    return taken;
}

bool PortQueue::hasBytes() const
{
    const QMutexLocker lock(&m_mutex);
    return m_queued > 0;
}

bool PortQueue::setHeld(qsizetype held)
{
    const QMutexLocker lock(&m_mutex);
    m_held = held;
    if (m_paused && m_queued + m_held < m_limit) {
        m_paused = false;
        return true;
    }
    return false;
}

PortQueue::FollowUp PortQueue::finishDelivery(bool tookBytes)
{
    const QMutexLocker lock(&m_mutex);
    if (!m_events.empty()) {
        m_uiSide = UiSide::Told;
        return FollowUp::Soon;
    }
    m_uiSide = tookBytes ? UiSide::Polling : UiSide::Untold;
    return tookBytes ? FollowUp::Poll : FollowUp::None;
}

bool PortQueue::tellUiSide()
{
    if (m_uiSide != UiSide::Untold)
        return false;
    m_uiSide = UiSide::Told;
    return true;
}
