#pragma once

#include "comdevice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// One open Windows serial device, read by the port's thread. Plain C++ like ComDevice: no Qt
// and no <windows.h> here; the Windows side lives in win32serialdevice_win.cpp.
//
// It only listens: nothing is ever written to the device. All calls but interrupt() belong to
// the one thread that reads.
class Win32SerialDevice
{
public:
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };
    enum class FlowControl { None, RtsCts, XonXoff };

    struct Settings
    {
        std::uint32_t baudRate = 9600;
        int dataBits = 8; // 5 to 8; anything else is left to the driver to refuse
        Parity parity = Parity::None;
        StopBits stopBits = StopBits::One;
        FlowControl flowControl = FlowControl::None;
        // The levels set at opening. Under RTS/CTS flow control the driver drives RTS.
        bool dtr = true;
        bool rts = true;
    };

    // The step of opening that failed. The settings are applied one at a time, so that a
    // refusal names the setting the driver refused.
    enum class Step {
        None,
        Open,
        ReadSettings,
        BaudRate,
        DataBits,
        Parity,
        StopBits,
        FlowControl,
        Timeouts,
        Queues,
        EventMask,
    };

    struct OpenResult
    {
        ComDevice::OpenResult device; // cause, system error and the message for the user
        Step failedStep = Step::None;

        bool ok() const { return device.cause == ComDevice::Cause::Opened; }
    };

    struct ReadResult
    {
        std::size_t count = 0; // bytes placed at the start of the buffer
        bool linesChanged = false; // a modem line event came: sample modemLines()
        bool errorsOccurred = false; // a line error or break came: call errors()
        bool interrupted = false; // interrupt() was called (and is answered by this read)
        // The device went away (unplugged, the far end hung up). Reported with the bytes
        // that came before it; the device stays lost and every later read says so again.
        bool lost = false;
        unsigned long error = 0; // with `lost`: the system's error code
        std::wstring message; // with `lost`: the system's text for it
    };

    // Windows reports each kind of line error as a flag, not a count: each is 1 when it
    // happened at least once since the previous call.
    struct Errors
    {
        unsigned overrun = 0; // the UART's own buffer overflowed
        unsigned queueOverflow = 0; // the driver's input queue overflowed
        unsigned framing = 0;
        unsigned parity = 0;
        unsigned breaks = 0;

        bool any() const { return overrun + queueOverflow + framing + parity + breaks != 0; }
        friend bool operator==(const Errors &, const Errors &) = default;
    };

    struct ModemLines
    {
        bool cts = false;
        bool dsr = false;
        bool ring = false;
        bool rlsd = false; // carrier detect (DCD)
    };

    Win32SerialDevice();
    ~Win32SerialDevice();
    Win32SerialDevice(Win32SerialDevice &&other) noexcept;
    Win32SerialDevice &operator=(Win32SerialDevice &&other) noexcept;
    Win32SerialDevice(const Win32SerialDevice &) = delete;
    Win32SerialDevice &operator=(const Win32SerialDevice &) = delete;

    // Opens COM<number> with `settings`, dropping whatever the driver queued before. An open
    // device is closed first; on failure the device is closed.
    OpenResult open(std::uint16_t number, const Settings &settings);
    void close();
    bool isOpen() const;

    // Waits up to `timeout` for bytes, a line or error event, the device going away or
    // interrupt(), then returns what is queued, as much as fits in `buffer`, in one go.
    ReadResult read(std::span<std::byte> buffer, std::chrono::milliseconds timeout);
    // Any thread: makes the read in progress, or else the next one, return at once.
    void interrupt();
    // Whether the driver's events (data, line changes, errors) wake the reads. False once it
    // refused or kept cutting them short (a pseudo-terminal under Wine): reads then wait on
    // the data alone, and line changes and errors are seen only when asked for.
    bool waitsForEvents() const;

    // The line errors since the previous call (see Errors).
    Errors errors();
    // The input lines, or none when the device has no modem lines (a pseudo-terminal under
    // Wine, some adapters).
    std::optional<ModemLines> modemLines();
    // Sets DTR and RTS; false when the device has no such lines.
    bool setOutputLines(bool dtr, bool rts);

    // The error flags of ClearCommError (CE_*) as counts.
    static Errors errorsFromFlags(unsigned long flags);

private:
    ReadResult waitAndRead(std::span<std::byte> buffer, std::chrono::milliseconds timeout);

    struct Private;
    std::unique_ptr<Private> m_private;
};
