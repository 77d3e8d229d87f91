// A scan of many addresses: one UDP sweep of every address at once (a silent address costs one
// reply time, however many there are), then the application's version requests to the R/Ws
// whose XPort answered, at most jobs at a time.
#pragma once

#include "FleetModel.h"
#include "platform/Platform.h"

#include <vector>

namespace pyx::fleet {

// False when the sweep could not get a UDP port; devices then holds nothing.
bool scanDevices(Platform& platform, const std::vector<Ipv4>& addresses, std::uint16_t tcpPort,
                 int jobs, std::vector<DeviceScan>& devices);

} // namespace pyx::fleet
