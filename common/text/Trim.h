// Blanks around a text field of a settings or keys file, or of typed or pasted text.
#pragma once

#include <string>
#include <string_view>

namespace pyx {

// The text without the characters of `blanks` at its ends.
inline std::string TrimAny(std::string_view s, std::string_view blanks) {
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(blanks);
    return std::string(s.substr(b, e - b + 1));
}

// The text without the blanks, tabs and carriage returns at its ends.
inline std::string TrimBlanks(std::string_view s) {
    return TrimAny(s, " \t\r");
}

// The same, also without line feeds: text typed, pasted or given as an argument.
inline std::string TrimSpace(std::string_view s) {
    return TrimAny(s, " \t\r\n");
}

} // namespace pyx
