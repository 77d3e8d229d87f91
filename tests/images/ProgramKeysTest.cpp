// What the built programs carry of the deployment keys file: each the values of its own keys and
// no text of the file. The chip updater is written beside the updater on every R/W's PC, so it
// must not carry the RX ID codes or the program-mode code.
#include "ToolRunner.h"

#include "keys/DeploymentKeys.h"
#include "text/Trim.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The texts of the file that are not key values: its comments and its "Name = value" lines.
std::vector<std::string> fileTexts(const std::string& file) {
    std::vector<std::string> out;
    std::istringstream lines(file);
    std::string raw;
    while (std::getline(lines, raw)) {
        std::string line = pyx::TrimBlanks(raw);
        if (!line.empty() && line[0] == '#') line = pyx::TrimBlanks(line.substr(1));
        if (line.size() >= 12) out.push_back(line);
    }
    return out;
}

// Every run of 8 bytes of value (or the whole value when shorter) is absent from program.
bool carriesNoPartOf(const std::string& program, const std::string& value) {
    const std::size_t run = std::min<std::size_t>(8, value.size());
    for (std::size_t i = 0; i + run <= value.size(); ++i)
        if (program.find(value.substr(i, run)) != std::string::npos) return false;
    return true;
}

template <typename Array> std::string text(const Array& a) {
    return std::string(a.begin(), a.end());
}

struct Programs : ::testing::Test {
    void SetUp() override {
        file = pyx::test::image::readFile(PYX_KEYS_FILE);
        std::string error;
        ASSERT_TRUE(pyx::DeploymentKeys::parse(file, keys, error)) << error;
        ASSERT_FALSE(fileTexts(file).empty()); // the check below has something to look for
        updater = pyx::test::image::readFile(PYX_UPDATER_PROGRAM);
        chip = pyx::test::image::readFile(PYX_CHIP_PROGRAM);
        ASSERT_FALSE(updater.empty());
        ASSERT_FALSE(chip.empty());
    }
    std::string file, updater, chip;
    pyx::DeploymentKeys keys;
};

TEST_F(Programs, ChipUpdaterCarriesOnlyTheChipKeys) {
    EXPECT_NE(chip.find(keys.chipAccessCode), std::string::npos); // what it uses is there
    for (const std::string& secret :
         {text(keys.idCode1), text(keys.idCode2), text(keys.progModeCode)})
        EXPECT_TRUE(carriesNoPartOf(chip, secret));
    for (const std::string& t : fileTexts(file)) EXPECT_EQ(chip.find(t), std::string::npos) << t;
}

TEST_F(Programs, UpdaterCarriesItsKeysButNoTextOfTheFile) {
    EXPECT_NE(updater.find(text(keys.idCode1)), std::string::npos);
    EXPECT_NE(updater.find(text(keys.progModeCode)), std::string::npos);
    for (const std::string& t : fileTexts(file))
        EXPECT_EQ(updater.find(t), std::string::npos) << t;
}

} // namespace
