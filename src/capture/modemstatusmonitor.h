#pragma once

#include <QtGlobal>

#include <functional>

class RowAssembler;

// What the modem-status handler needs of the port: the change flags (each read clears its
// flag), the carrier level, and re-arming the status trigger.
class ModemChangeFlags
{
public:
    ModemChangeFlags() = default;
    virtual ~ModemChangeFlags() = default;
    ModemChangeFlags(const ModemChangeFlags &) = delete;
    ModemChangeFlags &operator=(const ModemChangeFlags &) = delete;

    virtual bool GetDeltaCTS() = 0;
    virtual bool GetDeltaDSR() = 0;
    virtual bool GetDeltaDCD() = 0;
    virtual bool GetDeltaRI() = 0;
    virtual bool GetDCD() = 0;
    // Arms the modem-status trigger again (the watch mask, armed).
    virtual void rearm() = 0;
};

// Adapts any port with those reads and SetStatusTrigger(handle, mask, armed).
template <typename Port> class PortModemChangeFlags final : public ModemChangeFlags
{
public:
    PortModemChangeFlags(Port &port, quint16 trigger, quint8 mask)
        : m_port(port)
        , m_trigger(trigger)
        , m_mask(mask)
    { }
    bool GetDeltaCTS() override { return m_port.GetDeltaCTS(); }
    bool GetDeltaDSR() override { return m_port.GetDeltaDSR(); }
    bool GetDeltaDCD() override { return m_port.GetDeltaDCD(); }
    bool GetDeltaRI() override { return m_port.GetDeltaRI(); }
    bool GetDCD() override { return m_port.GetDCD(); }
    void rearm() override { m_port.SetStatusTrigger(m_trigger, m_mask, true); }

private:
    Port &m_port;
    quint16 m_trigger;
    quint8 m_mask;
};

// Writes a marker row for every modem line that changed, and starts a fresh log when the
// carrier comes on: CTS, DSR, DCD, RI in that order, each flag read exactly once per notice,
// the carrier level only when DCD changed, NewPage before the DCD marker when the carrier
// is on, and the trigger re-armed last.
//
// The trigger is re-armed even when a step throws (the error still goes on to the caller):
// a trigger left disarmed would silence every later line change for the rest of the run.
class ModemStatusMonitor
{
public:
    // CTS, DSR and DCD levels and the RI change flag (16550 modem status layout).
    static constexpr quint8 WatchMask = 0xB4;

    ModemStatusMonitor(RowAssembler &assembler, std::function<void()> newPage);

    void ApdComPort1TriggerModemStatus(ModemChangeFlags &flags);

private:
    void writeMarkers(ModemChangeFlags &flags);

    RowAssembler &m_assembler;
    std::function<void()> m_newPage;
};
