// The result lines of the boot-command console: how each inquiry reply is printed. Every
// function takes the reply's data bytes (after the reply code and the size) and never reads past
// them; a reply that ends early simply gives fewer lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pyx::updater::console {

using Lines = std::vector<std::string>;
using Data = std::vector<std::uint8_t>;

Lines deviceLines(const Data& d);       // 30h: two device records, whatever the count says
Lines clockModeLines(const Data& d);    // 31h
Lines ratioLines(const Data& d);        // 32h
Lines frequencyLines(const Data& d);    // 33h
Lines areaLines(const Data& d);         // 34h, 35h
Lines progSizeLines(const Data& d);     // 37h
Lines dataPresenceLines(const Data& d); // 3Ah
Lines dataAreaLines(const Data& d);     // 3Bh: the first area only
Lines sumLines(const Data& d);          // 5Ah, 5Bh, 71h
Lines bootStatusLines(const Data& d);   // 5Fh
Lines lockBitLines(std::uint8_t status);

// A frequency in hundredths of a MHz as "###.00": 1234 gives "12.34", 50 gives ".50".
std::string frequencyText(unsigned hundredths);
std::string bootStatusText(std::uint8_t code);
std::string bootErrorText(std::uint8_t code);
std::string hex32(std::uint32_t v); // "0x" and 8 upper-case digits

} // namespace pyx::updater::console
