#include "modemlines.h"

namespace {

using Bit = ComPort::ModemStatus;

// The level bit of each change flag.
quint8 linesThatMoved(quint8 changed)
{
    return quint8(((changed & Bit::CtsChanged) ? Bit::CtsOn : 0) | ((changed & Bit::DsrChanged) ? Bit::DsrOn : 0)
        | ((changed & Bit::RingEnded) ? Bit::RiOn : 0) | ((changed & Bit::DcdChanged) ? Bit::DcdOn : 0));
}

} // namespace

void ModemLines::open(quint8 levels)
{
    m_levels = levels & 0xF0;
    m_flags = 0;
    if (m_watch == Watch::ArmedAtOpening) {
        m_recorded = status() & m_mask;
        m_watch = Watch::Armed;
    }
}

void ModemLines::close()
{
    m_levels = 0;
    m_flags = 0;
}

bool ModemLines::apply(quint8 sample)
{
    const quint8 changed = sample & 0x0F;
    m_levels = sample & 0xF0;
    m_flags |= changed;
    if (m_watch != Watch::Armed)
        return false;
    // A pulse that was over by the next sample still counts as the line having stood at
    // another level: the driver's counters saw it, a look at that moment would have.
    if ((status() & m_mask) == m_recorded && !(linesThatMoved(changed) & m_mask))
        return false;
    m_watch = Watch::Off;
    return true;
}

void ModemLines::watch(quint8 mask, bool portOpen)
{
    m_mask = mask;
    m_recorded = status() & mask;
    m_watch = portOpen ? Watch::Armed : Watch::ArmedAtOpening;
}

ComPort::ModemLineChanges ModemLines::takeChanges()
{
    const ComPort::ModemLineChanges changes { bool(m_flags & Bit::CtsChanged), bool(m_flags & Bit::DsrChanged),
        bool(m_flags & Bit::DcdChanged), bool(m_flags & Bit::RingEnded) };
    m_flags = 0;
    return changes;
}
