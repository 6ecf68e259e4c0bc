#include "win32commsetup.h"

#include <algorithm>

namespace Win32CommSetup {

namespace {

    using Step = Win32SerialDevice::Step;

    // A wish, not a demand: drivers may keep a queue of their own size.
    constexpr DWORD InputQueueSize = 1024 * 1024;
    constexpr DWORD OutputQueueSize = 512; // nothing is ever sent

    std::wstring parityText(Win32SerialDevice::Parity parity)
    {
        switch (parity) {
        case Win32SerialDevice::Parity::None:
            return L"no parity";
        case Win32SerialDevice::Parity::Even:
            return L"even parity";
        case Win32SerialDevice::Parity::Odd:
            return L"odd parity";
        case Win32SerialDevice::Parity::Mark:
            return L"mark parity";
        case Win32SerialDevice::Parity::Space:
            return L"space parity";
        }
        return {};
    }

    std::wstring stopBitsText(Win32SerialDevice::StopBits stopBits)
    {
        switch (stopBits) {
        case Win32SerialDevice::StopBits::One:
            return L"1 stop bit";
        case Win32SerialDevice::StopBits::OneAndHalf:
            return L"1.5 stop bits";
        case Win32SerialDevice::StopBits::Two:
            return L"2 stop bits";
        }
        return {};
    }

    std::wstring flowControlText(Win32SerialDevice::FlowControl flowControl)
    {
        switch (flowControl) {
        case Win32SerialDevice::FlowControl::None:
            return L"no flow control";
        case Win32SerialDevice::FlowControl::RtsCts:
            return L"RTS/CTS flow control";
        case Win32SerialDevice::FlowControl::XonXoff:
            return L"XON/XOFF flow control";
        }
        return {};
    }

    // What the user reads when step `step` of opening failed.
    std::wstring stepText(Win32SerialDevice::Step step, const Win32SerialDevice::Settings &settings)
    {
        switch (step) {
        case Step::BaudRate:
            return L"refused the baud rate " + std::to_wstring(settings.baudRate);
        case Step::DataBits:
            return L"refused " + std::to_wstring(settings.dataBits) + L" data bits";
        case Step::Parity:
            return L"refused " + parityText(settings.parity);
        case Step::StopBits:
            return L"refused " + stopBitsText(settings.stopBits);
        case Step::FlowControl:
            return L"refused " + flowControlText(settings.flowControl);
        case Step::ReadSettings:
            return L"cannot report its settings";
        case Step::Timeouts:
            return L"cannot set its read timeouts";
        case Step::Queues:
            return L"cannot empty its input queue";
        case Step::EventMask:
            return L"cannot report its events";
        case Step::None:
        case Step::Open:
            break;
        }
        return L"cannot be opened";
    }

    BYTE parityValue(Win32SerialDevice::Parity parity)
    {
        switch (parity) {
        case Win32SerialDevice::Parity::None:
            return NOPARITY;
        case Win32SerialDevice::Parity::Even:
            return EVENPARITY;
        case Win32SerialDevice::Parity::Odd:
            return ODDPARITY;
        case Win32SerialDevice::Parity::Mark:
            return MARKPARITY;
        case Win32SerialDevice::Parity::Space:
            return SPACEPARITY;
        }
        return NOPARITY;
    }

    BYTE stopBitsValue(Win32SerialDevice::StopBits stopBits)
    {
        switch (stopBits) {
        case Win32SerialDevice::StopBits::One:
            return ONESTOPBIT;
        case Win32SerialDevice::StopBits::OneAndHalf:
            return ONE5STOPBITS;
        case Win32SerialDevice::StopBits::Two:
            return TWOSTOPBITS;
        }
        return ONESTOPBIT;
    }

    void setFlowControl(DCB &dcb, const Win32SerialDevice::Settings &settings)
    {
        using FlowControl = Win32SerialDevice::FlowControl;
        const bool rtsCts = settings.flowControl == FlowControl::RtsCts;
        const bool xonXoff = settings.flowControl == FlowControl::XonXoff;
        dcb.fOutxCtsFlow = rtsCts;
        dcb.fRtsControl = rtsCts ? RTS_CONTROL_HANDSHAKE : (settings.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
        dcb.fOutX = xonXoff;
        dcb.fInX = xonXoff;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.fDtrControl = settings.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
    }

    // Whether the driver kept field `Field` of a framing it took.
    template <auto Field> bool keeps(const DCB &wanted, const DCB &actual)
    {
        return wanted.*Field == actual.*Field;
    }

    bool keepsAnyFraming(const DCB & /*wanted*/, const DCB & /*actual*/)
    {
        return true;
    }

    // Makes one change to the framing and reads it back: a driver may also take a framing and keep
    // its own (a pseudo-terminal stays at 8 data bits without parity), which is a refusal too.
    // False when refused, with the system's error set.
    template <typename Change>
    bool applySetting(HANDLE device, DCB &dcb, Change change, bool (*kept)(const DCB &wanted, const DCB &actual))
    {
        change(dcb);
        SetLastError(ERROR_SUCCESS);
        if (!SetCommState(device, &dcb))
            return false;
        DCB actual {};
        actual.DCBlength = sizeof actual;
        if (GetCommState(device, &actual) && !kept(dcb, actual)) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        return true;
    }

    // One setting at a time, so that a refusal names the one refused. From a framing every driver
    // takes: data bits and stop bits are valid only in pairs (1.5 stop bits need 5 data bits), so
    // the last user's framing could refuse ours.
    Step applyLineSettings(HANDLE device, DCB &dcb, const Win32SerialDevice::Settings &settings)
    {
        const auto commonFraming = [&settings](DCB &changed) {
            changed.BaudRate = settings.baudRate;
            changed.ByteSize = 8;
            changed.Parity = NOPARITY;
            changed.fParity = FALSE;
            changed.StopBits = ONESTOPBIT;
        };
        if (!applySetting(device, dcb, commonFraming, keepsAnyFraming))
            return Step::BaudRate;
        const auto dataBits
            = [&settings](DCB &changed) { changed.ByteSize = BYTE(std::clamp(settings.dataBits, 0, 255)); };
        if (!applySetting(device, dcb, dataBits, keeps<&DCB::ByteSize>))
            return Step::DataBits;
        const auto parity = [&settings](DCB &changed) {
            changed.Parity = parityValue(settings.parity);
            changed.fParity = settings.parity != Win32SerialDevice::Parity::None;
        };
        if (!applySetting(device, dcb, parity, keeps<&DCB::Parity>))
            return Step::Parity;
        const auto stopBits = [&settings](DCB &changed) { changed.StopBits = stopBitsValue(settings.stopBits); };
        if (!applySetting(device, dcb, stopBits, keeps<&DCB::StopBits>))
            return Step::StopBits;
        const auto flowControl = [&settings](DCB &changed) { setFlowControl(changed, settings); };
        if (!applySetting(device, dcb, flowControl, keepsAnyFraming))
            return Step::FlowControl;
        return Step::None;
    }

    // Reads return at once with what is queued; Win32SerialDevice::read() waits for the events
    // instead. Drops what the driver queued before.
    Step prepareReading(HANDLE device)
    {
        COMMTIMEOUTS timeouts {};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        if (!SetCommTimeouts(device, &timeouts))
            return Step::Timeouts;
        SetupComm(device, InputQueueSize, OutputQueueSize);
        if (!PurgeComm(device, PURGE_RXCLEAR | PURGE_RXABORT))
            return Step::Queues;
        if (!SetCommMask(device, DataEvents | LineEvents))
            return Step::EventMask;
        return Step::None;
    }

} // namespace

Step configure(HANDLE device, const Win32SerialDevice::Settings &settings)
{
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(device, &dcb))
        return Step::ReadSettings;
    dcb.fBinary = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE; // an error must not stop the reads until someone clears it
    if (const Step refused = applyLineSettings(device, dcb, settings); refused != Step::None)
        return refused;
    return prepareReading(device);
}

ComDevice::OpenResult refusal(std::uint16_t number, const Win32SerialDevice::Settings &settings, Step step, DWORD error)
{
    std::wstring message = L"Serial port " + ComDevice::displayName(number) + L" (" + ComDevice::devicePath(number)
        + L") " + stepText(step, settings);
    // Some drivers refuse without saying why.
    if (error != ERROR_SUCCESS)
        message += L": " + ComDevice::systemErrorText(error);
    return { ComDevice::Cause::System, error, message };
}

} // namespace Win32CommSetup
