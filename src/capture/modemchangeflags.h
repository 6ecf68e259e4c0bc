#pragma once

// What recording modem-line changes needs of the port: the change flags (each take clears
// its flag), the carrier level, and re-arming the port's modem-status notice.
class ModemChangeFlags
{
public:
    ModemChangeFlags() = default;
    virtual ~ModemChangeFlags() = default;
    ModemChangeFlags(const ModemChangeFlags &) = delete;
    ModemChangeFlags &operator=(const ModemChangeFlags &) = delete;

    virtual bool takeCtsChanged() = 0;
    virtual bool takeDsrChanged() = 0;
    virtual bool takeDcdChanged() = 0;
    virtual bool takeRiChanged() = 0;
    virtual bool carrierOn() = 0;
    // Arms the notice again, for the lines the session watches.
    virtual void rearm() = 0;
};
