// The simulated RX231 boot program as any boot-mode programmer meets it: the inquiry replies,
// the status codes, the new-bit-rate command and the data area, byte for byte, in virtual time.
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include <unistd.h>

namespace {

using namespace pyx::test::sim;

Bytes withSum(Bytes b) {
    b.push_back(pyx::BootSum(b));
    return b;
}

// Up to the device selection (the operating frequency selection wait), at 19200 bit/s.
std::string toFrequencySelect(Bench& b, const char* device = "8a02") {
    Bytes pm{0x9B};
    pm.insert(pm.end(), b.cfg.keys.progModeCode.begin(), b.cfg.keys.progModeCode.end());
    if (b.ask(rwFrame('N', pm), 7).size() < 7) return "setprogmode";
    b.sock->close();
    if (!b.setXPortSpeed(1) || !b.connect()) return "speed 19200";
    if (b.ask(Bytes(10, 0x00), 1, 200) != Bytes{0x00}) return "matching";
    if (b.ask({0x55}, 1) != Bytes{0xE6}) return "55h";
    if (b.ask(bootFrame(0x10, bytesOf(device)), 1) != Bytes{0x46}) return "device";
    return {};
}

Bytes status(Bench& b) {
    return b.ask({0x4F}, 5);
}

TEST(SimBootProtocol, InquiriesAnswerAsTheManualGivesThem) {
    Bench b;
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.climb(true, /*enter=*/false), "");
    struct Case {
        std::uint8_t cmd;
        Bytes reply;
    };
    Bytes devices = hexBytes("30 2E 02 17");
    for (char c : std::string("8a02RX231 Little Endian")) devices.push_back(std::uint8_t(c));
    devices.push_back(0x14);
    for (char c : std::string("8a03RX231 Big Endian")) devices.push_back(std::uint8_t(c));
    devices.push_back(0x60);
    const Case cases[] = {
        {0x20, devices},
        {0x2A, hexBytes("3A 01 1D A8")},
        {0x25, hexBytes("35 09 01 FF FC 00 00 FF FF FF FF CA")},
        {0x2B, hexBytes("3B 09 01 00 10 00 00 00 10 1F FF 7D")},
        {0x26, hexBytes("36 00 19 DD FF FC 00 00 00 00 08 00 00 00 00 80"
                        "   00 10 00 00 00 00 04 00 00 00 00 08 35")},
        {0x4F, hexBytes("5F 02 1F 00 80")},
    };
    for (const auto& c : cases) EXPECT_EQ(b.ask({c.cmd}, c.reply.size()), c.reply) << int(c.cmd);

    // In the program/erase state inquiries are commands it does not take; the status tells.
    ASSERT_EQ(b.ask({0x40}, 1), Bytes{0x06});
    EXPECT_EQ(b.ask({0x26}, 2), hexBytes("A6 80"));
    EXPECT_EQ(status(b), hexBytes("5F 02 3F 80 E0"));
    EXPECT_EQ(b.ask({0x20}, 2), hexBytes("A0 80"));
}

// Either entry of the device inquiry is a device code 10h takes; another is refused.
TEST(SimBootProtocol, DeviceSelectionTakesEitherEntry) {
    for (auto [code, reply] : {std::pair{"8a03", Bytes{0x46}}, {"8a02", Bytes{0x46}},
                               {"8a04", hexBytes("90 21")}}) {
        Bench b;
        ASSERT_TRUE(b.connect());
        EXPECT_EQ(toFrequencySelect(b, code), reply == Bytes{0x46} ? "" : "device") << code;
        EXPECT_EQ(b.rx, reply) << code;
    }
}

// The status inquiry names the state each step leads to and the error of the command just
// before it.
TEST(SimBootProtocol, StatusFollowsTheStatesAndTheLastError) {
    pyx::sim::SimConfig cfg;
    cfg.requireIdCode = true;
    Bench b(cfg);
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(toFrequencySelect(b), "");
    EXPECT_EQ(status(b), hexBytes("5F 02 12 00 8D"));
    EXPECT_EQ(b.ask(bootFrame(0x3F, hexBytes("24 00 00 00 02 01 01")), 2), hexBytes("BF 24"));
    EXPECT_EQ(status(b), withSum(hexBytes("5F 02 12 24")));
    ASSERT_EQ(b.ask(bootFrame(0x3F, hexBytes("04 80 00 00 02 01 01")), 1), Bytes{0x06});
    b.sock->close();
    ASSERT_TRUE(b.setXPortSpeed(8));
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.ask({0x06}, 1), Bytes{0x06});

    const auto& id = b.cfg.keys.idCode1;
    struct Step {
        const char* what;
        Bytes request, reply;
        std::uint8_t state, error;
    };
    const Step steps[] = {
        {"bit rate set", {}, {}, 0x1F, 0x00},
        {"ID code demanded", {0x40}, {0x16}, 0x31, 0x00},
        {"wrong ID code", bootFrame(0x60, bytesOf("WRONG-ID-CODE-16")), hexBytes("E0 61"), 0x31,
         0x61},
        {"ID code", bootFrame(0x60, Bytes(id.begin(), id.end())), {0x06}, 0x3F, 0x00},
        {"programming selected", {0x43}, {0x06}, 0x4F, 0x00},
        {"not a program command", {0x48}, hexBytes("C8 80"), 0x4F, 0x80},
        {"programming ended", hexBytes("50 FF FF FF FF B4"), {0x06}, 0x3F, 0x00},
        {"erasure selected", {0x48}, {0x06}, 0x5F, 0x00},
        {"not a block start", bootFrame(0x59, be32(0xFFFC0100u)), hexBytes("D9 29"), 0x5F, 0x29},
        {"erasure ended", bootFrame(0x59, be32(0xFFFFFFFFu)), {0x06}, 0x3F, 0x00},
    };
    for (const auto& s : steps) {
        if (!s.request.empty()) {
            EXPECT_EQ(b.ask(s.request, s.reply.size()), s.reply) << s.what;
        }
        EXPECT_EQ(status(b), withSum({0x5F, 0x02, s.state, s.error})) << s.what;
    }
}

// 3Fh: only the bit rate is judged; it is taken when the RX231 makes it within 4% from its
// 32 MHz clock, whatever the dummy fields hold, and the exchange goes on at the new rate.
TEST(SimBootProtocol, NewBitRateJudgesOnlyTheRate) {
    struct Case {
        int bps;
        const char* rest; // dummy bytes, clock count, multipliers
        int xportValue;   // the XPort's speed value for the confirmation; -1: refused
    };
    const Case cases[] = {
        {9600, "00 00 02 01 01", 0x2},    {19200, "FF FF 00 00 00", 0x1},
        {38400, "04 CC 02 04 02", 0x0},   {57600, "07 D0 05 08 08", 0x9},
        {115200, "00 00 02 02 01", 0x8},  {230400, "12 34 07 09 FF", 0xA},
        {460800, "00 00 02 01 01", 0xB},  {921600, "00 00 02 01 01", -1},
        {700000, "00 00 02 01 01", -1},   {0, "00 00 02 01 01", -1},
        {6553500, "00 00 02 01 01", -1},
    };
    for (const auto& c : cases) {
        Bench b;
        ASSERT_TRUE(b.connect());
        ASSERT_EQ(toFrequencySelect(b), "") << c.bps;
        Bytes data{std::uint8_t(c.bps / 100 >> 8), std::uint8_t(c.bps / 100)};
        const Bytes rest = hexBytes(c.rest);
        data.insert(data.end(), rest.begin(), rest.end());
        if (c.xportValue < 0) {
            EXPECT_EQ(b.ask(bootFrame(0x3F, data), 2), hexBytes("BF 24")) << c.bps;
            continue;
        }
        ASSERT_EQ(b.ask(bootFrame(0x3F, data), 1), Bytes{0x06}) << c.bps;
        b.sock->close();
        ASSERT_TRUE(b.setXPortSpeed(c.xportValue)) << c.bps;
        ASSERT_TRUE(b.connect()) << c.bps;
        EXPECT_EQ(b.ask({0x06}, 1), Bytes{0x06}) << c.bps;
        EXPECT_EQ(status(b), hexBytes("5F 02 1F 00 80")) << c.bps;
    }
}

// The data area (00100000h-00101FFFh, 1 KiB blocks): programmed in 256-byte units by 50h and in
// 4-byte units by 51h onto erased flash only, blank-checked by 62h, summed by 61h, read by 52h
// and erased by block.
TEST(SimBootProtocol, DataAreaIsErasedProgrammedCheckedAndRead) {
    Bench b;
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(b.climb(), "");
    EXPECT_EQ(b.ask({0x61}, 7), withSum(hexBytes("71 04 00 1F E0 00"))); // 8 KiB of FFh
    EXPECT_EQ(b.ask({0x62}, 1), Bytes{0x06});

    ASSERT_EQ(b.ask({0x43}, 1), Bytes{0x06});
    Bytes unit{0x50, 0x00, 0x10, 0x00, 0x00};
    for (int i = 0; i < 256; ++i) unit.push_back(std::uint8_t(i));
    unit.push_back(pyx::BootSum(unit));
    auto word = [](std::uint32_t a, const Bytes& d) {
        Bytes f{0x51};
        const Bytes ab = be32(a);
        f.insert(f.end(), ab.begin(), ab.end());
        f.push_back(std::uint8_t(d.size()));
        f.insert(f.end(), d.begin(), d.end());
        f.push_back(pyx::BootSum(f));
        return f;
    };
    struct Case {
        const char* what;
        Bytes request, reply;
    };
    const Case programming[] = {
        {"256 bytes", unit, {0x06}},
        {"4 bytes", word(0x00101FFCu, hexBytes("DE AD BE EF")), {0x06}},
        {"4 bytes onto programmed flash", word(0x00100004u, hexBytes("00 00 00 00")),
         hexBytes("D1 53")},
        {"256 bytes onto programmed flash", unit, hexBytes("D0 53")},
        {"unaligned", word(0x00100102u, hexBytes("01 02 03 04")), hexBytes("D1 2A")},
        {"not 4 bytes", word(0x00100100u, hexBytes("01 02 03 04 05 06 07 08")),
         hexBytes("D1 2B")},
        {"outside the data area", word(0xFFFC0000u, hexBytes("01 02 03 04")), hexBytes("D1 2A")},
        {"past the data area", word(0x00102000u, hexBytes("01 02 03 04")), hexBytes("D1 2A")},
        {"end", hexBytes("51 FF FF FF FF 00 B3"), {0x06}},
    };
    for (const auto& c : programming) EXPECT_EQ(b.ask(c.request, c.reply.size()), c.reply) << c.what;

    EXPECT_EQ(b.ask({0x62}, 2), hexBytes("E2 52"));
    std::uint32_t sum = 0x2000u * 0xFF;
    for (int i = 0; i < 256; ++i) sum += std::uint32_t(i) - 0xFF;
    for (std::uint8_t x : {0xDE, 0xAD, 0xBE, 0xEF}) sum += std::uint32_t(x) - 0xFF;
    EXPECT_EQ(b.ask({0x61}, 7), withSum(Bytes{0x71, 0x04, std::uint8_t(sum >> 24),
                                              std::uint8_t(sum >> 16), std::uint8_t(sum >> 8),
                                              std::uint8_t(sum)}));
    const Bytes rd = b.ask(bootFrame(0x52, hexBytes("01 00 10 00 FE 00 00 00 04")), 4 + 6);
    EXPECT_EQ(rd, withSum(hexBytes("52 00 00 00 04 FE FF FF FF")));
    const Bytes top = b.ask(bootFrame(0x52, hexBytes("01 00 10 1F FC 00 00 00 04")), 4 + 6);
    EXPECT_EQ(top, withSum(hexBytes("52 00 00 00 04 DE AD BE EF")));
    const Case reads[] = {
        {"past the end", bootFrame(0x52, hexBytes("01 00 10 1F F0 00 00 00 20")),
         hexBytes("D2 2B")},
        {"size 0", bootFrame(0x52, hexBytes("01 00 10 00 00 00 00 00 00")), hexBytes("D2 2B")},
        {"another area code", bootFrame(0x52, hexBytes("02 00 10 00 00 00 00 00 04")),
         hexBytes("D2 2A")},
        {"between the areas", bootFrame(0x52, hexBytes("01 00 10 20 00 00 00 00 04")),
         hexBytes("D2 2A")},
    };
    for (const auto& c : reads) EXPECT_EQ(b.ask(c.request, c.reply.size()), c.reply) << c.what;

    // Erasure by block start address: the first block holds the 256 bytes, the last the word.
    ASSERT_EQ(b.ask({0x48}, 1), Bytes{0x06});
    EXPECT_EQ(b.ask(bootFrame(0x59, be32(0x00100200u)), 2), hexBytes("D9 29"));
    EXPECT_EQ(b.ask(bootFrame(0x59, be32(0x00100000u)), 1), Bytes{0x06});
    EXPECT_EQ(b.ask(bootFrame(0x59, be32(0x00101C00u)), 1), Bytes{0x06});
    EXPECT_EQ(b.ask(bootFrame(0x59, be32(0xFFFFFFFFu)), 1), Bytes{0x06});
    EXPECT_EQ(b.ask({0x62}, 1), Bytes{0x06});
    EXPECT_EQ(b.ask({0x4D}, 2), hexBytes("CD 52"));
}


// The data area is kept in the state folder; a file written before it was kept loads with the
// data area erased and grows by it.
TEST(SimBootProtocol, DataAreaIsKeptInTheStateFolder) {
    const auto dir = std::filesystem::path(::testing::TempDir()) /
                     ("pyx-sim-data-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const auto file = dir / pyx::sim::DeviceMemory::kFileName;
    pyx::sim::SimConfig cfg;
    cfg.stateDir = dir.string();
    {
        Bench b(cfg);
        ASSERT_TRUE(b.started) << b.rw->lastError();
    }
    const auto full = std::filesystem::file_size(file);
    std::filesystem::resize_file(file, full - pyx::sim::DeviceMemory::kDataFlashSize);
    {
        Bench b(cfg);
        ASSERT_TRUE(b.started) << b.rw->lastError();
        EXPECT_EQ(std::filesystem::file_size(file), full);
        ASSERT_TRUE(b.connect());
        ASSERT_EQ(b.climb(), "");
        EXPECT_EQ(b.ask({0x62}, 1), Bytes{0x06});
        ASSERT_EQ(b.ask({0x43}, 1), Bytes{0x06});
        ASSERT_EQ(b.ask(withSum(hexBytes("51 00 10 10 00 04 01 02 03 04")), 1), Bytes{0x06});
        ASSERT_EQ(b.ask(hexBytes("51 FF FF FF FF 00 B3"), 1), Bytes{0x06});
    } // the process ends without saving anything more
    pyx::sim::DeviceMemory mem;
    std::string err;
    ASSERT_TRUE(mem.loadReadOnly(dir.string(), err)) << err;
    Bytes want(pyx::sim::DeviceMemory::kDataFlashSize, 0xFF);
    for (std::size_t i = 0; i < 4; ++i) want[0x1000 + i] = std::uint8_t(i + 1);
    EXPECT_EQ(mem.dataFlash(), want);
    std::filesystem::remove_all(dir);
}

} // namespace

// Where the boot program stands for a probe: reached from the application, each with the
// status code the 4Fh reply gives there.
enum class At { FrequencySelect, Enter, IdCode, ProgErase, ProgData, EraseSelect };

std::string reach(Bench& b, At at) {
    if (at == At::FrequencySelect) return toFrequencySelect(b);
    if (const std::string failed = b.climb(true, /*enter=*/false); !failed.empty()) return failed;
    if (at == At::Enter) return {};
    if (at == At::IdCode) return b.ask({0x40}, 1) == Bytes{0x16} ? "" : "enter";
    if (b.ask({0x40}, 1) != Bytes{0x06}) return "enter";
    if (at == At::ProgData && b.ask({0x43}, 1) != Bytes{0x06}) return "43h";
    if (at == At::EraseSelect && b.ask({0x48}, 1) != Bytes{0x06}) return "48h";
    return {};
}

// A byte that starts no command of the state the boot program is in (one the RX231 does not have,
// or one of another state) is answered at once, with one command error; a whole command of the
// state that comes out of turn draws one after its frame. Either way the boot program stays
// where it was and takes the next command.
TEST(SimBootProtocol, UnexpectedAndUnknownBytesAreAnsweredOnceInEveryState) {
    struct Probe {
        const char* bytes;
        const char* reply;
    };
    struct Case {
        At at;
        std::uint8_t state;
        std::vector<Probe> probes;
    };
    const std::vector<Probe> unknown = {
        {"71", "F1 80"}, {"06", "86 80"}, {"FF", "7F 80"}, {"00", "80 80"}, {"55", "D5 80"},
        {"77", "F7 80"}, {"7A", "FA 80"}, {"75", "F5 80"}, {"11", "91 80"}, {"4A", "CA 80"},
        {"4C", "CC 80"}, {"42", "C2 80"}, {"21", "A1 80"}, {"22", "A2 80"}, {"23", "A3 80"},
        {"24", "A4 80"}, {"27", "A7 80"},
    };
    const Case cases[] = {
        {At::FrequencySelect,
         0x12,
         {{"73", "F3 80"}, {"50", "D0 80"}, {"10 04 38 61 30 32 F1", "90 80"}, {"40", "C0 80"}}},
        {At::Enter, 0x1F, {{"10 04 38 61 30 32 F1", "90 80"}, {"43", "C3 80"}, {"60", "E0 80"}}},
        {At::IdCode, 0x31, {{"20", "A0 80"}, {"4D", "CD 80"}, {"40", "C0 80"}}},
        {At::ProgErase, 0x3F, {{"26", "A6 80"}, {"51", "D1 80"}, {"58", "D8 80"}, {"10", "90 80"}}},
        {At::ProgData, 0x4F, {{"48", "C8 80"}, {"73", "F3 80"}, {"59", "D9 80"}}},
        {At::EraseSelect, 0x5F, {{"43", "C3 80"}, {"50", "D0 80"}, {"52", "D2 80"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        pyx::sim::SimConfig cfg;
        cfg.requireIdCode = c.at == At::IdCode;
        Bench b(cfg);
        ASSERT_TRUE(b.connect());
        ASSERT_EQ(reach(b, c.at), "");
        std::vector<Probe> probes = unknown;
        probes.insert(probes.end(), c.probes.begin(), c.probes.end());
        for (const auto& p : probes) {
            EXPECT_EQ(b.ask(hexBytes(p.bytes), 2), hexBytes(p.reply)) << p.bytes;
            EXPECT_EQ(status(b), withSum({0x5F, 0x02, c.state, 0x80})) << p.bytes;
        }
    }
}

// Programming ends with the framed end forms, and with the data area's end as the manual's text
// spells it (six bytes, no length); none of them takes the command after it.
TEST(SimBootProtocol, EveryEndOfProgrammingIsTakenWhole) {
    for (const char* end : {"50 FF FF FF FF B4", "51 FF FF FF FF 00 B3", "51 FF FF FF FF B4"}) {
        Bench b;
        ASSERT_TRUE(b.connect());
        ASSERT_EQ(reach(b, At::ProgData), "");
        EXPECT_EQ(b.ask(hexBytes(end), 1), Bytes{0x06}) << end;
        EXPECT_EQ(status(b), hexBytes("5F 02 3F 00 60")) << end;
    }
}

// The access window of the user area: read with 73h (start and end as bits 15-8 and 23-16,
// then FFh), set with 74h; erased, it reads all ones.
TEST(SimBootProtocol, AccessWindowIsReadAndSet) {
    Bench b;
    ASSERT_TRUE(b.connect());
    ASSERT_EQ(reach(b, At::ProgErase), "");
    const Bytes read = hexBytes("73 01 FF 8D");
    EXPECT_EQ(b.ask(read, 8), hexBytes("73 05 FF FF FF FF FF 8D"));
    struct Case {
        const char* what;
        Bytes request, reply;
    };
    const Case cases[] = {
        {"start below the user area", bootFrame(0x74, hexBytes("00 FB B8 FF FF")),
         hexBytes("F4 2A")},
        {"end outside", bootFrame(0x74, hexBytes("00 FC 00 10 FF")), hexBytes("F4 2A")},
        {"bad SUM", hexBytes("74 05 00 FC B8 FF FF 00"), hexBytes("F4 11")},
        {"FFFC0000h to FFFFB800h", bootFrame(0x74, hexBytes("00 FC B8 FF FF")), {0x06}},
    };
    for (const auto& c : cases) EXPECT_EQ(b.ask(c.request, c.reply.size()), c.reply) << c.what;
    EXPECT_EQ(b.ask(read, 8), withSum(hexBytes("73 05 00 FC B8 FF FF")));
    EXPECT_EQ(b.ask(hexBytes("73 01 FF 8E"), 2), hexBytes("F3 11"));
    EXPECT_EQ(status(b), hexBytes("5F 02 3F 11 4F"));
}

// The bit-rate matching takes as many 00h bytes as the device's measurement needs: one at a
// time, the answer comes after exactly that many, and 55h is then answered with E6h.
TEST(SimBootProtocol, MatchingAnswersAfterTheZerosItsMeasurementTakes) {
    for (int zeros : {1, 10, 30}) {
        SCOPED_TRACE(zeros);
        pyx::sim::SimConfig cfg;
        cfg.boot = true;
        cfg.matchZeros = zeros;
        Bench b(cfg);
        ASSERT_TRUE(b.setXPortSpeed(1));
        ASSERT_TRUE(b.connect());
        int answeredAt = 0;
        for (int i = 1; i <= 30 && !answeredAt; ++i)
            if (b.ask({0x00}, 1, 20) == Bytes{0x00}) answeredAt = i;
        EXPECT_EQ(answeredAt, zeros);
        EXPECT_TRUE(b.ask({0x00}, 1, 20).empty()); // more zeros: answered already
        EXPECT_EQ(b.ask({0x55}, 1), Bytes{0xE6});
        EXPECT_EQ(b.ask({0x4F}, 5), withSum(hexBytes("5F 02 11 00")));
    }
}

// After the new bit rate's 06h the boot program waits one bit time at the old rate before it
// takes the new one: a confirmation sent at the new rate once the 06h is in is answered, one
// sent on the heels of the command meets the old rate and draws the confirmation error (FFh);
// a confirmation at the new rate after it is still taken.
TEST(SimBootProtocol, NewBitRateConfirmationComesAtTheNewRate) {
    struct Host : pyx::sim::LineHost {
        Bytes heard;
        int baud = 19200;
        void fromMcu(const Bytes& bytes, int b) override {
            const Bytes got = pyx::sim::uartReceive(bytes, b, baud);
            heard.insert(heard.end(), got.begin(), got.end());
        }
    };
    for (bool early : {false, true}) {
        SCOPED_TRACE(early);
        pyx::sim::SimConfig cfg;
        cfg.boot = true;
        Bench b(cfg);
        Host host;
        b.rw->attachLineHost(&host);
        const auto say = [&](const Bytes& bytes, std::size_t n) {
            host.heard.clear();
            b.rw->lineHostSend(bytes, host.baud);
            b.pc.waitUntil([&] { return host.heard.size() >= n; }, 1000);
            return host.heard;
        };
        ASSERT_EQ(say(Bytes(10, 0x00), 1), Bytes{0x00});
        ASSERT_EQ(say({0x55}, 1), Bytes{0xE6});
        ASSERT_EQ(say(hexBytes("10 04 38 61 30 32 F1"), 1), Bytes{0x46});
        const Bytes bitRate = hexBytes("3F 07 04 80 00 00 02 02 01 31");
        if (early) {
            host.heard.clear();
            b.rw->lineHostSend(bitRate, host.baud);
            b.rw->lineHostSend({0x06}, 115200); // right behind the command
            b.pc.sleep(100);
            b.pc.pump();
            EXPECT_EQ(host.heard, (Bytes{0x06, 0xFF})); // both still at the old rate
            host.baud = 115200;
            EXPECT_EQ(say({0x06}, 1), Bytes{0x06});
            EXPECT_EQ(say({0x4F}, 5), hexBytes("5F 02 1F 00 80"));
            continue;
        }
        ASSERT_EQ(say(bitRate, 1), Bytes{0x06});
        host.baud = 115200;
        EXPECT_EQ(say({0x06}, 1), Bytes{0x06});
        EXPECT_EQ(say({0x4F}, 5), hexBytes("5F 02 1F 00 80"));
    }
}
