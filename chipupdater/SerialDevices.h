// The PC's serial devices as Qt's serial port module lists them (for ComPortDeviceName).
#pragma once

#include <string>
#include <vector>

namespace pyx::chip {

// The system's serial devices, in name order.
std::vector<std::string> SystemSerialDevices();

} // namespace pyx::chip
