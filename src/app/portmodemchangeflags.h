#pragma once

#include "modemchangeflags.h"

#include <QtGlobal>

// The capture session's view of a port's modem-status notice: the port's change flags and
// carrier level, and SetStatusTrigger(handle, mask, armed) to arm the notice again.
template <typename Port> class PortModemChangeFlags final : public ModemChangeFlags
{
public:
    PortModemChangeFlags(Port &port, quint16 trigger, quint8 mask)
        : m_port(port)
        , m_trigger(trigger)
        , m_mask(mask)
    { }
    bool takeCtsChanged() override { return m_port.GetDeltaCTS(); }
    bool takeDsrChanged() override { return m_port.GetDeltaDSR(); }
    bool takeDcdChanged() override { return m_port.GetDeltaDCD(); }
    bool takeRiChanged() override { return m_port.GetDeltaRI(); }
    bool carrierOn() override { return m_port.GetDCD(); }
    void rearm() override { m_port.SetStatusTrigger(m_trigger, m_mask, true); }

private:
    Port &m_port;
    quint16 m_trigger;
    quint8 m_mask;
};
