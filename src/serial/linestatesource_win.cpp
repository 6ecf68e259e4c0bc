#include "linestatesource.h"

#include <windows.h>

namespace {

// Windows keeps no transition totals: levels are compared, and the ring flag comes from
// the level change of RI.
class WinLineStateSource final : public LineStateSource
{
public:
    explicit WinLineStateSource(HANDLE handle)
        : m_handle(handle)
    { }

    std::optional<LineSnapshot> sample() override
    {
        DWORD status = 0;
        if (!GetCommModemStatus(m_handle, &status))
            return std::nullopt;
        LineSnapshot snapshot;
        snapshot.cts = status & MS_CTS_ON;
        snapshot.dsr = status & MS_DSR_ON;
        snapshot.ri = status & MS_RING_ON;
        snapshot.dcd = status & MS_RLSD_ON;
        return snapshot;
    }

    bool setOutputLines(bool dtr, std::optional<bool> rts) override
    {
        return EscapeCommFunction(m_handle, dtr ? SETDTR : CLRDTR)
            && (!rts || EscapeCommFunction(m_handle, *rts ? SETRTS : CLRRTS));
    }

private:
    HANDLE m_handle;
};

} // namespace

std::unique_ptr<LineStateSource> makeSystemLineStateSource(int fd)
{
    return std::make_unique<WinLineStateSource>(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)));
}

bool deviceHasModemLines(int)
{
    return true;
}

bool deviceHungUp(int)
{
    return false; // Windows reports a removed device as a resource error
}
