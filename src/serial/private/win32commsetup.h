#pragma once

#include "comdevice.h"
#include "win32serialdevice.h"

#include <cstdint>
#include <windows.h>

// The part of Win32SerialDevice::open() after the device opened: the settings given to the
// driver one at a time and read back, the queues and events prepared for reading, and the
// message for a step that failed. For win32serialdevice_win.cpp only.
namespace Win32CommSetup {

// The events a read waits for: the modem lines, and the data with its errors and breaks.
constexpr DWORD LineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD DataEvents = EV_RXCHAR | EV_ERR | EV_BREAK;

// The steps of opening after the device opened, in order, dropping what the driver queued
// before. Step::None when all were taken, else the step that failed, with the system's
// error set.
Win32SerialDevice::Step configure(HANDLE device, const Win32SerialDevice::Settings &settings);

// What the user reads when step `step` of opening port `number` failed with the system error
// `error` (ERROR_SUCCESS when the driver gave none).
ComDevice::OpenResult refusal(
    std::uint16_t number, const Win32SerialDevice::Settings &settings, Win32SerialDevice::Step step, DWORD error);

} // namespace Win32CommSetup
