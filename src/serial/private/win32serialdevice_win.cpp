#include "win32serialdevice.h"

#include "win32commsetup.h"

#include <algorithm>
#include <array>
#include <windows.h>

namespace {

using Win32CommSetup::DataEvents;
using Win32CommSetup::LineEvents;
using Deadline = std::chrono::steady_clock::time_point;

// The driver called the device readable this many times in a row and had nothing to give:
// the far end is gone (a hung-up pseudo-terminal, a disconnected adapter).
constexpr int EmptyReadsForLoss = 3;

// Event waits the driver ended with nothing, in a row, before the reads stop waiting on events.
constexpr int EventWaitsCutForGivingUp = 3;

bool hasNoSuchFunction(DWORD error)
{
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

class Event
{
public:
    explicit Event(bool manualReset)
        : m_handle(CreateEventW(nullptr, manualReset, FALSE, nullptr))
    { }
    ~Event()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    HANDLE handle() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace

struct Win32SerialDevice::Private
{
    HANDLE device = INVALID_HANDLE_VALUE;
    FlowControl flowControl = FlowControl::None;
    Event readDone { true };
    Event commDone { true };
    Event interruption { false }; // auto-reset: one interrupt() ends one read

    // The event wait outlives a read: events that come between reads are not missed.
    OVERLAPPED commOverlapped {};
    DWORD commMask = 0;
    bool commPending = false;
    bool lineEventsWatched = true; // a device without modem lines refuses to wait for them
    bool commEventsWork = true;

    DWORD heldErrors = 0; // CE_* flags a read took from ClearCommError, for errors()
    int emptyReads = 0;
    int eventWaitsCut = 0;
    bool lost = false;
    DWORD lostError = 0;

    ~Private() { close(); }

    void close()
    {
        if (device != INVALID_HANDLE_VALUE) {
            CancelIoEx(device, nullptr);
            if (commPending) {
                DWORD ignored = 0;
                GetOverlappedResult(device, &commOverlapped, &ignored, TRUE);
            }
            CloseHandle(device);
            device = INVALID_HANDLE_VALUE;
        }
        commPending = false;
        lineEventsWatched = true;
        commEventsWork = true;
        heldErrors = 0;
        emptyReads = 0;
        eventWaitsCut = 0;
        lost = false;
        lostError = 0;
    }

    ReadResult &lose(ReadResult &result, DWORD error)
    {
        lost = true;
        lostError = error;
        result.lost = true;
        result.error = error;
        result.message = ComDevice::systemErrorText(error);
        return result;
    }

    // Reads `size` bytes the driver already holds; false when the device failed.
    bool readQueued(std::byte *out, DWORD size, DWORD &got, DWORD &error)
    {
        OVERLAPPED overlapped {};
        overlapped.hEvent = readDone.handle();
        got = 0;
        if (!ReadFile(device, out, size, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
            error = GetLastError();
            return false;
        }
        // Queued bytes: the read completes at once.
        if (!GetOverlappedResult(device, &overlapped, &got, TRUE)) {
            error = GetLastError();
            return false;
        }
        return true;
    }

    // Takes what the driver holds into the buffer and notes line errors. False when the
    // device was lost (`result` says so).
    bool takeQueued(std::span<std::byte> buffer, ReadResult &result)
    {
        COMSTAT status {};
        DWORD flags = 0;
        if (!ClearCommError(device, &flags, &status)) {
            lose(result, GetLastError());
            return false;
        }
        heldErrors |= flags;
        if (flags != 0)
            result.errorsOccurred = true;
        const std::size_t room = buffer.size() - result.count;
        if (status.cbInQue == 0 || room == 0)
            return true;
        DWORD got = 0;
        DWORD error = 0;
        if (!readQueued(buffer.data() + result.count, DWORD(std::min<std::size_t>(status.cbInQue, room)), got, error)) {
            lose(result, error);
            return false;
        }
        result.count += got;
        if (got > 0)
            emptyReads = 0;
        return true;
    }

    // The driver called the device readable and gave nothing. False when that makes it lost.
    bool noteEmptyRead(ReadResult &result)
    {
        if (++emptyReads < EmptyReadsForLoss)
            return true;
        lose(result, ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }

    // Keeps a WaitCommEvent pending. True when it completed at once (commMask holds the
    // events); false when it waits or events cannot be waited for. Sets `failure` when the
    // device failed.
    bool armCommWait(DWORD &failure)
    {
        while (commEventsWork && !commPending) {
            ResetEvent(commDone.handle());
            commOverlapped = {};
            commOverlapped.hEvent = commDone.handle();
            commMask = 0;
            if (WaitCommEvent(device, &commMask, &commOverlapped))
                return true;
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                commPending = true;
                break;
            }
            if (!hasNoSuchFunction(error)) {
                failure = error;
                return false;
            }
            // No modem lines (a pseudo-terminal under Wine): wait for data and errors only.
            if (lineEventsWatched && SetCommMask(device, DataEvents))
                lineEventsWatched = false;
            else
                commEventsWork = false;
        }
        return false;
    }

    // An event wait ended with events (`completed`) or cut short by the driver. Wine on a
    // pseudo-terminal ends every wait after a few milliseconds with nothing: waking that
    // often for nothing is no use, so after a few the reads wait on the data alone. True
    // when the events are to be looked at.
    bool noteEventWaitEnded(bool completed)
    {
        if (completed) {
            eventWaitsCut = 0;
            return true;
        }
        if (++eventWaitsCut >= EventWaitsCutForGivingUp)
            commEventsWork = false;
        return false;
    }

    // The events of a completed wait into `result`. True when bytes came.
    static bool noteEvents(DWORD mask, ReadResult &result)
    {
        if (mask & LineEvents)
            result.linesChanged = true;
        if (mask & (EV_ERR | EV_BREAK))
            result.errorsOccurred = true;
        return (mask & EV_RXCHAR) != 0;
    }

    // One round of a read: what is queued, else a wait for the first byte or an event, then
    // what came. True when the read is over (`result` says how).
    bool readRound(std::span<std::byte> buffer, Deadline deadline, ReadResult &result)
    {
        if (!takeQueued(buffer, result) || result.count > 0)
            return true;
        DWORD failure = ERROR_SUCCESS;
        bool commCompleted = armCommWait(failure);
        if (failure != ERROR_SUCCESS) {
            lose(result, failure);
            return true;
        }
        if (!commCompleted && !waitForWake(buffer, deadline, result, commCompleted))
            return true;
        return finishRound(buffer, deadline, result, commCompleted);
    }

    // The one-byte read that waits beside the events.
    struct Probe
    {
        OVERLAPPED overlapped {};
        bool pending = false;
        DWORD got = 0;
    };

    // Nothing is queued and no event came: waits for the first byte (into the buffer's start),
    // an event (`commCompleted`), interrupt() or the deadline. False when the device was lost.
    bool waitForWake(std::span<std::byte> buffer, Deadline deadline, ReadResult &result, bool &commCompleted)
    {
        Probe probe;
        if (!startProbe(probe, buffer.data(), result))
            return false;
        const DWORD wait = probe.got > 0 ? WAIT_TIMEOUT : waitForHandles(probe.pending, deadline);
        if (wait == WAIT_OBJECT_0)
            result.interrupted = true;
        const DWORD waitError = wait == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
        if (probe.pending && !finishProbe(probe, result))
            return false;
        result.count = probe.got;
        if (waitError != ERROR_SUCCESS) {
            lose(result, waitError); // rather than spin
            return false;
        }
        return collectCommWait(result, commCompleted);
    }

    // One byte asked for with nothing queued: Windows answers at once with none and the events
    // wake us; Wine waits for the first byte or the hang-up. False when the device was lost.
    bool startProbe(Probe &probe, std::byte *into, ReadResult &result)
    {
        probe.overlapped.hEvent = readDone.handle();
        if (ReadFile(device, into, 1, nullptr, &probe.overlapped)) {
            GetOverlappedResult(device, &probe.overlapped, &probe.got, TRUE);
            return true;
        }
        if (GetLastError() == ERROR_IO_PENDING) {
            probe.pending = true;
            return true;
        }
        lose(result, GetLastError());
        return false;
    }

    // Waits for interrupt(), the pending event wait or the pending probe, until the deadline.
    DWORD waitForHandles(bool probePending, Deadline deadline)
    {
        std::array<HANDLE, 3> handles { interruption.handle() }; // first: WAIT_OBJECT_0 is an interrupt
        DWORD handleCount = 1;
        if (commPending)
            handles[handleCount++] = commDone.handle();
        if (probePending)
            handles[handleCount++] = readDone.handle();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return WaitForMultipleObjects(handleCount, handles.data(), FALSE,
            DWORD(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1)));
    }

    // Ends a pending probe: cancelled or not, what it took is kept. False when the device was lost.
    bool finishProbe(Probe &probe, ReadResult &result)
    {
        if (WaitForSingleObject(readDone.handle(), 0) != WAIT_OBJECT_0)
            CancelIoEx(device, &probe.overlapped);
        if (!GetOverlappedResult(device, &probe.overlapped, &probe.got, TRUE)
            && GetLastError() != ERROR_OPERATION_ABORTED) {
            lose(result, GetLastError());
            return false;
        }
        return true;
    }

    // Takes the end of an event wait that ended meanwhile: `commCompleted` when its events are
    // to be looked at. False when the device was lost.
    bool collectCommWait(ReadResult &result, bool &commCompleted)
    {
        if (!commPending || WaitForSingleObject(commDone.handle(), 0) != WAIT_OBJECT_0)
            return true;
        commPending = false;
        DWORD ignored = 0;
        if (GetOverlappedResult(device, &commOverlapped, &ignored, FALSE)) {
            commCompleted = noteEventWaitEnded(true);
            return true;
        }
        if (GetLastError() == ERROR_OPERATION_ABORTED) {
            noteEventWaitEnded(false);
            return true;
        }
        lose(result, GetLastError());
        return false;
    }

    // After the wait: the events that came and the bytes queued behind them. True when the
    // read is over.
    bool finishRound(std::span<std::byte> buffer, Deadline deadline, ReadResult &result, bool commCompleted)
    {
        const bool readable = commCompleted && noteEvents(commMask, result);
        if (result.count > 0) {
            emptyReads = 0;
            takeQueued(buffer, result); // the rest that came with the first byte
            return true;
        }
        if (readable) {
            if (!takeQueued(buffer, result))
                return true;
            if (result.count == 0 && !noteEmptyRead(result))
                return true;
        }
        return result.count > 0 || result.interrupted || result.linesChanged || result.errorsOccurred
            || std::chrono::steady_clock::now() >= deadline;
    }
};

Win32SerialDevice::Win32SerialDevice()
    : m_private(std::make_unique<Private>())
{ }

Win32SerialDevice::~Win32SerialDevice() = default;
Win32SerialDevice::Win32SerialDevice(Win32SerialDevice &&) noexcept = default;
Win32SerialDevice &Win32SerialDevice::operator=(Win32SerialDevice &&) noexcept = default;

Win32SerialDevice::OpenResult Win32SerialDevice::open(std::uint16_t number, const Settings &settings)
{
    if (!m_private)
        m_private = std::make_unique<Private>();
    Private &d = *m_private;
    d.close();

    const std::wstring path = ComDevice::devicePath(number);
    d.device = CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (d.device == INVALID_HANDLE_VALUE)
        return { ComDevice::describeOpenError(number, GetLastError()), Step::Open };
    d.flowControl = settings.flowControl;

    const Step failed = Win32CommSetup::configure(d.device, settings);
    if (failed == Step::None)
        return {};
    const DWORD error = GetLastError(); // before closing, which may set another
    d.close();
    return { Win32CommSetup::refusal(number, settings, failed, error), failed };
}

void Win32SerialDevice::close()
{
    if (m_private)
        m_private->close();
}

bool Win32SerialDevice::isOpen() const
{
    return m_private && m_private->device != INVALID_HANDLE_VALUE;
}

Win32SerialDevice::ReadResult Win32SerialDevice::read(std::span<std::byte> buffer, std::chrono::milliseconds timeout)
{
    ReadResult result = waitAndRead(buffer, timeout);
    // A read that returned anyway still takes the interrupt: it is answered, and must not cut
    // the next wait short.
    if (m_private && !result.interrupted && WaitForSingleObject(m_private->interruption.handle(), 0) == WAIT_OBJECT_0)
        result.interrupted = true;
    return result;
}

Win32SerialDevice::ReadResult Win32SerialDevice::waitAndRead(
    std::span<std::byte> buffer, std::chrono::milliseconds timeout)
{
    ReadResult result;
    if (!isOpen())
        return m_private ? m_private->lose(result, ERROR_INVALID_HANDLE) : result;
    Private &d = *m_private;
    if (d.lost)
        return d.lose(result, d.lostError);
    if (buffer.empty())
        return result;

    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    while (!d.readRound(buffer, deadline, result)) { }
    return result;
}

bool Win32SerialDevice::waitsForEvents() const
{
    return isOpen() && m_private->commEventsWork;
}

void Win32SerialDevice::interrupt()
{
    if (m_private)
        SetEvent(m_private->interruption.handle());
}

Win32SerialDevice::Errors Win32SerialDevice::errors()
{
    if (!isOpen())
        return {};
    Private &d = *m_private;
    COMSTAT status {};
    DWORD flags = 0;
    if (ClearCommError(d.device, &flags, &status))
        d.heldErrors |= flags;
    const Errors errors = errorsFromFlags(d.heldErrors);
    d.heldErrors = 0;
    return errors;
}

std::optional<Win32SerialDevice::ModemLines> Win32SerialDevice::modemLines()
{
    if (!isOpen())
        return std::nullopt;
    DWORD status = 0;
    // Failing with ERROR_NOT_SUPPORTED or ERROR_INVALID_FUNCTION means there are no lines;
    // any other failure leaves nothing to report either.
    if (!GetCommModemStatus(m_private->device, &status))
        return std::nullopt;
    return ModemLines { (status & MS_CTS_ON) != 0, (status & MS_DSR_ON) != 0, (status & MS_RING_ON) != 0,
        (status & MS_RLSD_ON) != 0 };
}

bool Win32SerialDevice::setOutputLines(bool dtr, bool rts)
{
    if (!isOpen())
        return false;
    bool ok = EscapeCommFunction(m_private->device, dtr ? SETDTR : CLRDTR);
    // Under RTS/CTS flow control the driver drives RTS.
    if (m_private->flowControl != FlowControl::RtsCts)
        ok = EscapeCommFunction(m_private->device, rts ? SETRTS : CLRRTS) && ok;
    return ok;
}

Win32SerialDevice::Errors Win32SerialDevice::errorsFromFlags(unsigned long flags)
{
    const auto count = [flags](unsigned long flag) { return (flags & flag) != 0 ? 1u : 0u; };
    return { count(CE_OVERRUN), count(CE_RXOVER), count(CE_FRAME), count(CE_RXPARITY), count(CE_BREAK) };
}
