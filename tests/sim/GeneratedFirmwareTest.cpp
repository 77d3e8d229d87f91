// The generated firmware the simulated R/W and pyx-fwtool embed instead of linking the generator:
// the same files, and the same memory, as the generator makes.
#include "FirmwareMemory.h"
#include "image/GeneratedFirmware.h"
#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

namespace {

namespace pl = pyx::payload;

TEST(GeneratedFirmware, EmbeddedFilesAreTheGeneratorsFirmwareFiles) {
    const auto files = pl::firmwareFiles();
    const auto embedded = pyx::firmware::generatedFirmwareFiles();
    ASSERT_EQ(embedded.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, text] = files[i];
        EXPECT_EQ(embedded[i].name, name);
        // Compared whole, but not printed: each is some hundred thousand characters.
        EXPECT_TRUE(embedded[i].text == text) << name;
        EXPECT_TRUE(pyx::firmware::generatedFirmware(name) == text) << name;
    }
    EXPECT_TRUE(pyx::firmware::generatedFirmware("chip.qss").empty());
}

TEST(GeneratedFirmware, MemoryOfEachPairIsTheGeneratorsMemory) {
    const struct {
        bool older;
        const char* rom;
        const char* chip;
    } pairs[] = {{false, pl::kNewRomVersion, pl::kNewChipVersion},
                 {true, pl::kOldRomVersion, pl::kOldChipVersion}};
    for (const auto& p : pairs) {
        EXPECT_TRUE(pyx::sim::generatedFlash(p.older) == pl::controlFirmwareRom(p.rom)) << p.rom;
        EXPECT_TRUE(pyx::sim::generatedChip(p.older) == pl::chipFirmwareMemory(p.chip)) << p.chip;
    }
}

} // namespace
