// Settings files with junk in them. Both programs start with the default of every value they
// cannot read, keep the values they can, and write their own keys back without losing the keys,
// sections and lines they do not know.
#include "ChipSettings.h"
#include "SettingsLines.h"
#include "ShellFixture.h"
#include "ini/IniFile.h"

#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace {

using namespace pyx::test::shell;
using pyx::IniFile;

std::string junk(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Case {
    const char* what;
    std::string text;
    // What the program starts with; no address: the program's default address.
    int TCPPort, fTCPServer, TCPServPort;
    std::optional<std::string> TCPServAddr;
};

// Junk before, inside and after the section, values that are not numbers, and keys and
// sections that belong to nobody.
std::vector<Case> junkCases() {
    const std::string tail = "\n[Option]\nTCPServAddr=10.1.2.3\nTCPPort=12x\nfTCPServer=\n"
                             "TCPServPort=99999999999\nMyKey=mine\n\n[Window]\nLeft=10\n";
    return {
        {"binary junk, then a section", junk(4096, 3) + tail, 9004, 0, 9004, "10.1.2.3"},
        {"numbers of other forms",
         "[Option]\nTCPPort=0x10\nfTCPServer=1.5\nTCPServPort= +8000 \nTCPServAddr=\n"
         "MyKey=mine\n[Window]\nLeft=10\n",
         9004, 0, 8000, ""},
        {"no section of its own", "[Window]\nLeft=10\n[Other]\nMyKey=mine\n", 9004, 0, 9004,
         std::nullopt},
        {"NUL bytes only", std::string(2048, '\0'), 9004, 0, 9004, std::nullopt},
    };
}

TEST(SettingsJunk, TheUpdaterStartsWithDefaultsForWhatItCannotReadAndKeepsTheRest) {
    for (const Case& c : junkCases()) {
        const std::string addr = c.TCPServAddr.value_or("192.168.0.1");
        ShellRig r;
        const std::string path = r.core->SettingsPath().toStdString();
        writeFile(path, c.text);
        r.core->BuildEngine(); // reads the link settings from the file again
        const auto& link = r.core->engine().TCPIPPara;
        EXPECT_EQ(link.TCPPort, c.TCPPort) << c.what;
        EXPECT_EQ(link.fTCPServer, c.fTCPServer) << c.what;
        EXPECT_EQ(link.TCPServPort, c.TCPServPort) << c.what;
        EXPECT_EQ(link.TCPServAddr, addr) << c.what;

        ASSERT_TRUE(r.core->FormCloseQuery()) << c.what;
        const IniFile saved = IniFile::load(path);
        EXPECT_EQ(saved.readInteger("Option", "TCPPort", -1), c.TCPPort) << c.what;
        EXPECT_EQ(saved.readString("Option", "TCPServAddr", "?"), addr) << c.what;
        EXPECT_EQ(saved.readInteger("Option", "fCPUType", -1), 5) << c.what;
        if (c.text.find("MyKey") != std::string::npos) {
            EXPECT_EQ(saved.readString("Window", "Left", ""), "10") << c.what;
            EXPECT_TRUE(saved.value("Option", "MyKey") || saved.value("Other", "MyKey")) << c.what;
        }
        // Lines that are not the updater's own stay as they were, junk included.
        EXPECT_TRUE(pyx::test::keepsOtherLines(c.text, readFile(path), pyx::test::kUpdaterKeys))
            << c.what;
    }
}

TEST(SettingsJunk, TheChipUpdaterStartsWithDefaultsForWhatItCannotReadAndKeepsTheRest) {
    for (const Case& c : junkCases()) {
        const std::string addr = c.TCPServAddr.value_or("10.16.77.232");
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/PYXCHIPFWUpdateLAN.ini";
        writeFile(path, c.text);
        pyx::chip::ChipSettings settings;
        settings.LoadSettings(path);
        EXPECT_EQ(settings.TCPPort, c.TCPPort) << c.what;
        EXPECT_EQ(settings.fTCPServer, c.fTCPServer) << c.what;
        EXPECT_EQ(settings.TCPServPort, c.TCPServPort) << c.what;
        EXPECT_EQ(settings.TCPServAddr, addr) << c.what;
        EXPECT_EQ(settings.ComPort, "1") << c.what;

        ASSERT_TRUE(settings.SaveSettings(path)) << c.what;
        const IniFile saved = IniFile::load(path);
        EXPECT_EQ(saved.readInteger("Option", "TCPPort", -1), c.TCPPort) << c.what;
        EXPECT_EQ(saved.readInteger("Option", "InterFaceType", -1), 2) << c.what;
        EXPECT_TRUE(pyx::test::keepsOtherLines(c.text, readFile(path), pyx::test::kChipKeys)) << c.what;
        pyx::chip::ChipSettings again;
        again.LoadSettings(path);
        EXPECT_EQ(again.TCPServAddr, addr) << c.what;
        EXPECT_EQ(again.TCPServPort, c.TCPServPort) << c.what;
    }
}

} // namespace
