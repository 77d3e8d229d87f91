// What the main window says of the R/W before the run: the carried versions as --carried gives
// them, and the three lines with the mode and the versions not read.
#include "RWInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace pyx::updater;

TEST(RWInfo, CarriedVersionsComeFromTheCarriedLines) {
    const CarriedVersions v = ParseCarried(
        "rom_version: V2.40R101\r\nrom_crc: A282\nchip_version:  V2.40C101 \nnoise\n");
    EXPECT_EQ(v.rom, "V2.40R101");
    EXPECT_EQ(v.chip, "V2.40C101");
    EXPECT_TRUE(ParseCarried("").rom.empty());
}

TEST(RWInfo, NamesTheRWItsModeAndEachVersionBeforeAndAfter) {
    const CarriedVersions carried{"V2.40R101", "V2.40C101"};
    LinkSettings link;
    link.TCPServAddr = "192.168.0.200";
    link.TCPServPort = 10777;
    const struct {
        const char* what;
        FoundRW rw;
        CarriedVersions carried;
        std::vector<std::string> lines;
    } cases[] = {
        {"found",
         {link, false, "V2.31R097", "V2.31C097"},
         carried,
         {"書き込み先 R/W : 192.168.0.200 : 10777", "ROM Version : V2.31R097 → V2.40R101",
          "Chip Version : V2.31C097 → V2.40C101"}},
        {"rewrite mode, nothing read",
         {link, true, "", ""},
         carried,
         {"書き込み先 R/W : 192.168.0.200 : 10777　(再書き込みモード)",
          "ROM Version : － → V2.40R101", "Chip Version : － → V2.40C101"}},
        {"nothing carried told", {link, false, "V2.31R097", ""}, {}, {
             "書き込み先 R/W : 192.168.0.200 : 10777", "ROM Version : V2.31R097 → －",
             "Chip Version : － → －"}},
    };
    for (const auto& c : cases) EXPECT_EQ(RWInfoLines(c.rw, c.carried), c.lines) << c.what;
}

} // namespace
