// What the system tells of the sockets of this machine's processes: who else is bound to a UDP
// port, and how a holder is named for the user. Linux reads it from /proc; elsewhere nothing is
// known.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pyx {

// "プロセス 1234、ユーザー nobody"; pid 0 (not seen): "ユーザー nobody". A user without a name is
// shown by its number.
std::string HolderText(long pid, unsigned uid);

// See Platform::udpPortHolder.
std::optional<UdpPortHolder> FindUdpPortHolder(const std::string& peer, std::uint16_t port);

} // namespace pyx
