/*
 * Derives the time of the next announcement from the first and last unannounced change and the
 * last announcement.
 */
#include "publishpacer.h"

#include <algorithm>

void PublishPacer::rowsChanged(Clock::time_point now)
{
    if (!m_firstChange)
        m_firstChange = now;
    m_lastChange = now;
}

void PublishPacer::published(Clock::time_point now)
{
    m_firstChange.reset();
    m_lastPublished = now;
}

std::optional<PublishPacer::Clock::time_point> PublishPacer::due(bool moreComing) const
{
    if (!m_firstChange)
        return std::nullopt;
    if (moreComing)
        return *m_firstChange + MaxWait;
    // With a first change at 0 ms, the last at 10 and an announcement at 2, settling gives 13, the
    // gap raises it to 18, and the cap of 30 leaves 18.
    Clock::time_point settled = m_lastChange + Quiet;
    if (m_lastPublished)
        settled = std::max(settled, *m_lastPublished + MinGap);
    return std::min(*m_firstChange + MaxWait, settled);
}
