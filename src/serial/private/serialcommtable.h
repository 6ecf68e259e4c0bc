#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The serial devices Windows lists: the values of HKLM "HARDWARE\DEVICEMAP\SERIALCOMM",
// whose data are device names such as "COM3". Plain C++ like comdevice.h; read() exists on
// Windows only.
namespace SerialCommTable {

struct Device
{
    std::wstring valueName; // the system's name for the device, e.g. "\Device\Serial0"
    std::wstring name; // the value's text, e.g. "COM3"
    std::uint16_t number = 0; // ComDevice::portNumber(name)
};

struct Result
{
    // Sorted by name, case-insensitively under the user's locale: COM10 before COM2.
    std::vector<Device> devices;
    // "Invalid data type for '<value name>'" when a value holds no text; devices is then
    // empty. Empty otherwise.
    std::wstring error;
};

// A key that is missing or cannot be read gives no devices and no error. The key is never
// created.
Result read();

} // namespace SerialCommTable
