#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

// One look at the modem lines of an open device.
struct LineSnapshot
{
    bool cts = false;
    bool dsr = false;
    bool ri = false;
    bool dcd = false;

    // The driver's running totals since the device was opened (Linux TIOCGICOUNT).
    // Transitions let a pulse shorter than the sampling interval be seen; the error
    // totals tell how many bytes the driver lost and why.
    struct Counters
    {
        quint64 cts = 0;
        quint64 dsr = 0;
        quint64 rng = 0; // ring (trailing edge of RI)
        quint64 dcd = 0;
        quint64 overrun = 0;
        quint64 bufOverrun = 0;
        quint64 frame = 0;
        quint64 parity = 0;
        quint64 brk = 0;
        friend bool operator==(const Counters &, const Counters &) = default;
    };
    std::optional<Counters> counters; // absent when the driver keeps none

    friend bool operator==(const LineSnapshot &, const LineSnapshot &) = default;
};

// Where the reader thread reads the modem lines and the driver's error totals from, and sets
// DTR and RTS: the operating-system boundary, replaced by tests. Called on the reader thread
// only; an implementation that a test drives from another thread guards itself.
class LineStateSource
{
public:
    virtual ~LineStateSource() = default;
    // Nothing when the device has no modem lines (a pseudo-terminal): that means "no
    // lines, no changes", never an error.
    virtual std::optional<LineSnapshot> sample() = 0;
    // Sets DTR, and RTS unless it is left to the driver (nothing); false when the device
    // refused (the system's error is then the last one). A device without modem lines has
    // nothing to set: true.
    virtual bool setOutputLines(bool dtr, std::optional<bool> rts) = 0;
};

// The system's source for an open device handle.
std::unique_ptr<LineStateSource> makeSystemLineStateSource(int fd);
// Whether the device has modem lines at all; DTR and RTS are set only where it has.
bool deviceHasModemLines(int fd);
// Whether the device has hung up (the far end of a pseudo-terminal closed, the carrier
// dropped on a line that hangs up): reads then give nothing, for good.
bool deviceHungUp(int fd);
