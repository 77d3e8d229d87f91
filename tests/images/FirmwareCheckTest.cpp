// The check a build makes of the firmware it is given (pyx-fwtool carry, run by the build): the
// generated pair passes and is carried with its versions and CRCs; each kind of fault stops it
// with what is wrong and where, and nothing is carried.
#include "RecordText.h"
#include "ToolRunner.h"

#include "payloadgen/Payloads.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>

namespace {

using pyx::test::image::hexRec;
using pyx::test::image::q;
using pyx::test::image::readFile;
using pyx::test::image::runTool;
using pyx::test::image::sRec;
using pyx::test::image::writeFile;
namespace pl = pyx::payload;

using Lines = std::vector<std::string>;

Lines split(const std::string& text) {
    Lines out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::string join(const Lines& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// 0-based index of the n-th (0-based) line that starts with prefix.
std::size_t nth(const Lines& lines, const std::string& prefix, int n = 0) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0 && n-- == 0) return i;
    ADD_FAILURE() << "no line " << prefix;
    return 0;
}

std::string lineNo(std::size_t index) { return "line " + std::to_string(index + 1) + ": "; }

struct Case {
    const char* what;
    std::function<void(Lines& control, Lines& chip)> fault;
    std::function<std::string(const Lines& control, const Lines& chip)> message;
    bool inChipFile = false;
};

class FirmwareCheck : public ::testing::Test {
protected:
    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
    pyx::test::image::ToolResult carry(const Lines& control, const Lines& chip) {
        writeFile(path("control.mot"), join(control));
        writeFile(path("chip.hex"), join(chip));
        return runTool(QStringLiteral(PYX_FWTOOL),
                       {"carry", q(path("control.mot")), q(path("chip.hex")), q(path("out"))});
    }
    QTemporaryDir dir;
    const Lines control = split(pl::controlFirmwareMot(pl::kNewRomVersion));
    const Lines chip = split(pl::chipFirmwareHex(pl::kNewChipVersion));
};

TEST_F(FirmwareCheck, GeneratedPairIsCarriedWithItsVersionsAndCrcs) {
    const auto r = carry(control, chip);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string carried = readFile(path("out/carried.txt"));
    EXPECT_NE(carried.find(std::string("rom_version: ") + pl::kNewRomVersion + "\n"),
              std::string::npos) << carried;
    EXPECT_NE(carried.find(std::string("chip_version: ") + pl::kNewChipVersion + "\n"),
              std::string::npos) << carried;
    // What the build prints names the same versions and CRCs.
    const auto value = [&](const std::string& key) {
        const auto at = carried.find(key + ": ");
        return at == std::string::npos ? std::string()
                                       : carried.substr(at + key.size() + 2, 4);
    };
    EXPECT_NE(r.out.find(std::string("version ") + pl::kNewRomVersion + ", CRC " +
                         value("rom_crc")),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("version ") + pl::kNewChipVersion + ", CRC " +
                         value("chip_crc")),
              std::string::npos) << r.out;
    EXPECT_EQ(readFile(path("out/control.mot")), join(control));
    EXPECT_EQ(readFile(path("out/chip.hex")), join(chip));
    // check prints the same lines without writing anything.
    const auto c = runTool(QStringLiteral(PYX_FWTOOL),
                           {"check", q(path("control.mot")), q(path("chip.hex"))});
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.out, carried);
}

// The folder carry writes into may hold what someone planted: a link in a file's place is
// replaced, not written through, and a FIFO is neither read nor opened; each file ends up
// regular and whole.
TEST_F(FirmwareCheck, CarryReplacesPlantedLinksAndFifosWithoutFollowingThem) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("out"))));
    const std::string victim = path("victim.txt");
    writeFile(victim, "keep me\n");
    ASSERT_EQ(::symlink(victim.c_str(), path("out/control.mot").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("out/chip.hex").c_str(), 0644), 0);

    const auto r = carry(control, chip);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(victim), "keep me\n");
    for (const char* name : {"out/control.mot", "out/chip.hex"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path(name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }
    EXPECT_EQ(readFile(path("out/control.mot")), join(control));
    EXPECT_EQ(readFile(path("out/chip.hex")), join(chip));
}

TEST_F(FirmwareCheck, EachFaultStopsTheBuildWithWhatAndWhere) {
    const std::vector<std::uint8_t> zeros(16, 0);
    const std::vector<Case> cases = {
        {"record checksum",
         [](Lines& c, Lines&) { c[nth(c, "S3", 2)].back() ^= 1; },
         [](const Lines& c, const Lines&) { return lineNo(nth(c, "S3", 2)) + "checksum error"; }},
        {"record outside the ROM area",
         [](Lines& c, Lines&) { c.insert(c.begin() + 1, sRec(3, 0x00001000, pyx::test::image::seq(16))); },
         [](const Lines&, const Lines&) {
             return lineNo(1) + "address 00001000 outside the ROM area";
         }},
        {"one module only",
         [](Lines& c, Lines&) { c.erase(c.begin() + nth(c, "S0", 1), c.end()); },
         [](const Lines&, const Lines&) {
             return "end of file: 1 module(s); the control firmware has two: "
                    "FFFFC000h-FFFFFFFFh, then FFFC0000h-FFFFBFFFh";
         }},
        {"main module first",
         [](Lines& c, Lines&) { c.erase(c.begin(), c.begin() + nth(c, "S7") + 1); },
         [](const Lines&, const Lines&) {
             return lineNo(1) + "address FFFC0000h outside the first module (top 16 KiB), "
                                "FFFFC000h-FFFFFFFFh";
         }},
        {"top module's data in the main module",
         [](Lines& c, Lines&) {
             c.insert(c.begin() + nth(c, "S0", 1) + 1, sRec(3, 0xFFFFC100, pyx::test::image::seq(16)));
         },
         [](const Lines& c, const Lines&) {
             return lineNo(nth(c, "S0", 1) + 1) +
                    "address FFFFC100h outside the second module (main), FFFC0000h-FFFFBFFFh";
         }},
        {"entry address",
         [](Lines& c, Lines&) { c[nth(c, "S7")] = sRec(7, 0xFFFC0000, {}); },
         [](const Lines& c, const Lines&) {
             return lineNo(nth(c, "S7")) + "entry address FFFC0000h of the first module (top "
                                           "16 KiB), not FFFFC000h";
         }},
        {"no end record",
         [](Lines& c, Lines&) { c.erase(c.begin() + nth(c, "S7", 1)); },
         [](const Lines&, const Lines&) {
             return std::string("end of file: the second module (main) has no S7 end record");
         }},
        {"no version marker",
         [zeros](Lines& c, Lines&) { c[nth(c, "S315FFFFBF00")] = sRec(3, 0xFFFFBF00, zeros); },
         [](const Lines&, const Lines&) {
             return std::string("address FFFFBF00h: no version marker \"") + pl::kRomInfoMarker;
         }},
        {"version text not printable",
         [](Lines& c, Lines&) { c = split(pl::controlFirmwareMot("V2.40\x01R10")); },
         [](const Lines&, const Lines&) {
             return std::string("address FFFFBF20h: the version text after the marker is not 9 "
                                "printable characters");
         }},
        {"record that gives bytes an earlier one gave",
         [](Lines& c, Lines&) {
             c.insert(c.begin() + nth(c, "S7", 1), sRec(3, 0xFFFC0008, pyx::test::image::seq(16)));
         },
         [](const Lines& c, const Lines&) {
             return lineNo(nth(c, "S7", 1) - 1) +
                    "address FFFC0008h-FFFC0017h overlaps bytes that line ";
         }},
        {"chip record that gives bytes an earlier one gave",
         [](Lines&, Lines& h) { h.insert(h.begin() + 2, hexRec(0, 0x0004, pyx::test::image::seq(8))); },
         [](const Lines&, const Lines&) {
             return lineNo(2) + "address 0004h-000Bh overlaps bytes that line ";
         },
         true},
        {"chip record checksum",
         [](Lines&, Lines& h) { h[nth(h, ":10", 4)].back() ^= 1; },
         [](const Lines&, const Lines& h) { return lineNo(nth(h, ":10", 4)) + "checksum error"; },
         true},
        {"chip record the chip write skips",
         [](Lines&, Lines& h) { h.insert(h.begin() + 2, hexRec(0, 0x0100, pyx::test::image::seq(4))); },
         [](const Lines&, const Lines&) {
             return lineNo(2) + "data record of 4 bytes; the chip write takes records of 8 to 16 "
                                "bytes only";
         },
         true},
        {"chip record beyond the chip's memory",
         [](Lines&, Lines& h) { h.insert(h.begin() + 2, hexRec(0, 0xF570, pyx::test::image::seq(16))); },
         [](const Lines&, const Lines&) {
             return lineNo(2) + "address F570h-F57Fh beyond the chip's memory, 0000h-F577h";
         },
         true},
        {"chip extended address",
         [](Lines&, Lines& h) { h.insert(h.begin() + 2, hexRec(4, 0, {0x00, 0x01})); },
         [](const Lines&, const Lines&) {
             return lineNo(2) + "extended address record; the chip takes 16-bit addresses only";
         },
         true},
        {"chip line that does not parse",
         [](Lines&, Lines& h) { h[3][12] = 'X'; },
         [](const Lines&, const Lines&) {
             return std::string("チップファームウェアデータの 4 行目が不正です");
         },
         true},
        {"chip version marker",
         [zeros](Lines&, Lines& h) { h[nth(h, ":1000F000")] = hexRec(0, 0x00F0, zeros); },
         [](const Lines&, const Lines&) {
             return std::string("address 000000F0h: no version marker \"") + pl::kChipInfoMarker;
         },
         true},
        {"versions that the verdict would find different",
         [](Lines&, Lines& h) { h = split(pl::chipFirmwareHex("V2.52C110")); },
         [](const Lines&, const Lines&) {
             return std::string("chip version V2.52C110 and ROM version ") + pl::kNewRomVersion +
                    " differ in their first four characters";
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Lines c = control, h = chip;
        k.fault(c, h);
        QDir(q(path("out"))).removeRecursively();
        const auto r = carry(c, h);
        EXPECT_EQ(r.exitCode, 1);
        const std::string file = path(k.inChipFile ? "chip.hex" : "control.mot");
        EXPECT_NE(r.err.find("pyx-fwtool: " + file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(k.message(c, h)), std::string::npos) << r.err;
        EXPECT_FALSE(QFile::exists(q(path("out/carried.txt")))) << "carried after: " << r.err;
    }
}

} // namespace
