// Byte dumps for the simulated R/W's exchange log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pyx::sim {

// Up to max bytes as upper-case hex pairs separated by blanks; longer runs end in "... (n bytes)".
inline std::string hexText(const std::uint8_t* p, std::size_t n, std::size_t max = 16) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n && i < max; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    if (n > max) s += " ... (" + std::to_string(n) + " bytes)";
    return s;
}

} // namespace pyx::sim
