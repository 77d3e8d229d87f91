// Files dropped on the updater's window that cannot be an image: huge, binary or cut short.
// Each is refused with "NG: Read ROM Data", leaves no half image behind, and the update command
// then refuses to run, so the R/W's flash is never touched by them.
#include "ShellFixture.h"

#include <fstream>
#include <random>

namespace {

using namespace pyx::test::shell;
namespace pl = pyx::payload;

std::string junk(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

void writeFile(const QString& path, const std::string& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The control firmware cut in the middle of a data record about halfway through.
std::string truncatedMot() {
    const std::string mot = pl::controlFirmwareMot(pl::kNewRomVersion);
    const std::size_t cut = mot.find("\nS3", mot.size() / 2);
    return mot.substr(0, cut + 20);
}

TEST(DroppedFile, AFileThatCannotBeAnImageIsRefusedAndNothingIsWritten) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
    } cases[] = {
        {"50 MB of junk", "huge.mot", junk(50u << 20, 1)},
        {"50 MB of line ends", "lines.hex", std::string(50u << 20, '\n')},
        {"8 MB of junk", "junk.mot", junk(8u << 20, 5)},
        {"binary junk as Intel HEX", "blob.HEX", junk(64u << 10, 2)},
        // Not named "nul.*": on Windows that is the null device, whatever follows the dot.
        {"S-records with NUL bytes and no line ends", "zeros.mot",
         std::string("S3150001000000112233", 20) + std::string(4096, '\0')},
        {"S-records cut in a record", "cut.mot", truncatedMot()},
        // No data record for the ROM area: an image of this would erase the R/W's program.
        {"a text file named .mot", "notes.mot", "just a note\r\nS0 header only\r\n"},
        {"an empty Intel HEX file", "empty.hex", ""},
        {"Intel HEX cut in a record", "cut.hex",
         ":020000020000FC\n:10000000000102030405060708090A0B0C0D0E0F78\n:1000100010111213"},
    };
    for (const auto& c : cases) {
        ShellRig r;
        ASSERT_TRUE(r.core->FormShow()) << c.what;
        const std::vector<std::uint8_t> flashBefore = r.rw.flash();
        const std::string romBefore = r.rw.romVersion();
        const std::uint16_t embeddedCrc = r.core->engine().ImageCRC();

        const QString path = r.root.path() + "/" + c.name;
        writeFile(path, c.bytes);
        r.core->DropFiles({path.toStdString()});
        EXPECT_TRUE(r.logged("NG: Read ROM Data")) << c.what;
        EXPECT_FALSE(r.core->engine().ImageLoaded()) << c.what;
        // No half image: the whole image holds one fill value.
        const auto& image = r.core->engine().image().bytes();
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [&](std::uint8_t b) {
            return b == image.front();
        })) << c.what;

        r.core->TB_WriteClick();
        EXPECT_TRUE(r.logged("ＲＯＭデータがありません。読み込んでから再実行してください"))
            << c.what;
        EXPECT_EQ(r.rw.flash(), flashBefore) << c.what;
        EXPECT_EQ(r.rw.romVersion(), romBefore) << c.what;

        // A good file dropped next is taken as usual.
        const QString good = r.root.path() + "/good.MOT";
        writeFile(good, pl::controlFirmwareMot(pl::kNewRomVersion));
        r.core->DropFiles({good.toStdString(), path.toStdString()});
        EXPECT_TRUE(r.logged("OK: Read ROM Data")) << c.what;
        EXPECT_TRUE(r.core->engine().ImageLoaded()) << c.what;
        EXPECT_EQ(r.core->engine().ImageCRC(), embeddedCrc) << c.what;
    }
}

} // namespace
