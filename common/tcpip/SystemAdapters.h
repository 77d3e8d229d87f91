// The PC's own IPv4 adapters as the operating system lists them, through Qt's network module.
#pragma once

#include "tcpip/Ipv4.h"

namespace pyx {

// The operating system's list (every IPv4 address entry of every interface).
class SystemAdapterSource : public AdapterSource {
public:
    std::vector<IpAdapter> adapters() const override;
};

} // namespace pyx
