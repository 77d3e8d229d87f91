// TCP and UDP port numbers as the programs take them from their command lines, dialogs and
// settings files: 0 to 65535, and a number outside that range is refused, never cut to 16 bits.
#pragma once

#include "ini/IniFile.h"

#include <string>
#include <vector>

namespace pyx {

inline constexpr int kPortMax = 65535;

constexpr bool IsPortNumber(long long v) {
    return v >= 0 && v <= kPortMax;
}

// A port key of a settings file: its value when it is a port number; def when it is missing or
// not an integer; def and a line for the log in notes when it is a number outside 0..65535.
int ReadPortSetting(const IniFile& ini, const std::string& section, const std::string& key, int def,
                    std::vector<std::string>& notes);

} // namespace pyx
