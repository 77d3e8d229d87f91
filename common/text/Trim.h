// Blanks around a text field of a settings or keys file.
#pragma once

#include <string>
#include <string_view>

namespace pyx {

// The text without the blanks, tabs and carriage returns at its ends.
inline std::string TrimBlanks(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

} // namespace pyx
