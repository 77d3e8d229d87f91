// Bytes that came from the device (version texts, identity fields, reply data), made fit to show
// in a log line, a window or a log file. The device decides these bytes, so none of them may act
// on the terminal or the log: control characters such as ESC, CR and LF, and bytes from 80h up,
// are written out as escapes. Comparisons and verdicts keep using the raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pyx {

// Printable ASCII (20h to 7Eh) as it is, except the backslash, which shows as "\\" so that an
// escape cannot be forged; every other byte as "\x" and two upper-case hexadecimal digits
// ("\x1B", "\x0D", "\xFF").
std::string EscapedDeviceText(std::string_view raw);
std::string EscapedDeviceText(const std::uint8_t* data, std::size_t n);

} // namespace pyx
