// The fault recovery matrix: for every exchange place of an update (and first, middle and last
// of the block-wise ones) and every fault kind, one update on a factory-fresh simulated R/W with
// that fault, the verdict and advice it ends with, then the recovery the advice names. Virtual
// time: the R/W, the updater and the chip updater each on a node of one world.
#include "ShellFixture.h"

#include "checksum/Checksums.h"

#include <cctype>
#include <iostream>
#include <set>

namespace {

using namespace pyx::test::shell;
using pyx::updater::Sound;
using pyx::updater::Verdict;
using pyx::sim::Fault;
using pyx::sim::FaultKind;
namespace pl = pyx::payload;

// A factory-fresh R/W on its node, keeping its memories in a state folder, with the PC and the
// chip updater's node beside it. A power cut stops its node at once, as it stops the program
// pyx-rw-sim: peers see their connections reset.
struct Bench {
    explicit Bench(std::vector<Fault> faults) {
        cfg = simConfig(std::move(faults));
        cfg.requireIdCode = true;
        cfg.stateDir = (root.path() + "/rw-state").toStdString();
        cfg.onPowerCut = [this] { dev->halt(); };
        rw = std::make_unique<pyx::sim::SimulatedRW>(*dev, cfg);
        EXPECT_TRUE(rw->start()) << rw->lastError();
    }
    QString programDir() const { return root.path() + "/PYX"; }

    // Power back after a cut: a new device on a new node, from the memories in the state folder.
    bool powerUpAfterCut() {
        rw.reset();
        dev = &world.createNode("rw after the cut", kRw);
        cfg.faults.clear();
        cfg.onPowerCut = nullptr;
        rw = std::make_unique<pyx::sim::SimulatedRW>(*dev, cfg);
        return rw->start();
    }

    QTemporaryDir root;
    pyx::VirtualWorld world{31};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode* dev = &world.createNode("rw", kRw);
    pyx::VirtualNode& chipNode = world.createNode("chip", "192.168.0.11");
    pyx::sim::SimConfig cfg;
    std::unique_ptr<pyx::sim::SimulatedRW> rw;
};

// One start of the updater program: its window, log, chip runner and core.
struct Session {
    Session(Bench& b, std::vector<std::string> args)
        : runner(b.pc, b.chipNode, b.root.path() + "/chipdata") {
        core = pyx::swarm::makeUpdaterCore(b.pc, memo, window, window, runner, b.programDir(),
                                         b.root.path() + "/data", std::move(args));
        window.cpuProgSource = &core->window().fCpuProg;
        if (qEnvironmentVariableIsSet("PYX_ECHO_LOG"))
            memo.setListener([](const std::string& l) { std::printf("memo: %s\n", l.c_str()); });
    }

    pyx::MemoRecorder memo;
    RecordingWindow window;
    InProcessChipRunner runner;
    std::unique_ptr<pyx::updater::UpdaterCore> core;
};

// Where a fault can hit during an update: the k-th exchange of a place counted from the first one
// of the update (the R/W search before it has exchanges of its own).
struct Spot {
    std::string place;
    std::string label; // position in test names: the exchange number, or first/middle/last
    int n;             // the exchange number since power-up
};

// The exchanges of a clean update per place, from one fault-free run; every exchange of places
// with a few of them, the first, a middle and the last of the block-wise ones.
const std::vector<Spot>& spots() {
    static const std::vector<Spot> all = [] {
        Bench b({});
        Session s(b, {});
        std::vector<Spot> out;
        if (!s.core->FormShow()) return out;
        std::map<std::string, int> before;
        for (const auto& p : pyx::sim::faultPlaces()) before[p] = b.rw->count(p);
        s.core->TB_WriteClick();
        if (s.core->LastVerdict() != Verdict::Ok) return out;
        for (const auto& p : pyx::sim::faultPlaces()) {
            const int first = before[p] + 1, last = b.rw->count(p);
            if (last - first < 4) {
                for (int n = first; n <= last; ++n)
                    out.push_back({p, std::to_string(n - before[p]), n});
            } else {
                out.push_back({p, "first", first});
                out.push_back({p, "middle", (first + last) / 2});
                out.push_back({p, "last", last});
            }
        }
        return out;
    }();
    return all;
}

const FaultKind kKinds[] = {FaultKind::Silence, FaultKind::Nak,      FaultKind::Corrupt,
                            FaultKind::Drop,    FaultKind::PowerCut, FaultKind::Slow};

struct Case {
    Spot spot;
    FaultKind kind;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << pyx::sim::faultKindName(c.kind) << ":" << c.spot.place << ":" << c.spot.n;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const auto& s : spots())
        for (FaultKind k : kKinds) out.push_back({s, k});
    return out;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.spot.place + "_" + info.param.spot.label + "_" +
                       pyx::sim::faultKindName(info.param.kind);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// A clean update reaches every place a fault can be planned at, so the matrix leaves none out.
TEST(FaultMatrixSpots, CleanUpdateReachesEveryPlace) {
    std::set<std::string> reached;
    for (const auto& s : spots()) reached.insert(s.place);
    const auto& all = pyx::sim::faultPlaces();
    EXPECT_EQ(reached, std::set<std::string>(all.begin(), all.end()));
}

// How a run with one fault ends, and what its recovery takes.
enum class Recovery {
    None,       // the run survives the fault: OK, the R/W carries both new images
    Advised,    // power cycle, then the run the advice names (rewrite mode after a failed write)
    RewriteOnly // the advice names a plain run, but the application was erased: after the power
                // cycle the microcontroller waits in boot mode, the plain run does not find the
                // R/W but names rewrite mode, and only rewrite mode restores it
};

struct Outcome {
    int failedStage;    // -1: the run ends OK
    const char* ngLine; // the line that names the failure; empty when it is a debug line
    Recovery recovery;
};

const Outcome kOk{-1, "", Recovery::None};
const Outcome kProgMode{0, "NG: SetProgMode", Recovery::Advised};
const Outcome kBootSetup{0, "書込設定   : NG", Recovery::Advised};
const Outcome kIdCheck{1, "ID照合     : NG", Recovery::Advised};
const Outcome kErase{2, "初期化     : NG", Recovery::Advised};
const Outcome kEraseAppGone{2, "初期化     : NG", Recovery::RewriteOnly};
const Outcome kWrite{3, "書き込み   : NG", Recovery::Advised};
const Outcome kVerify{4, "", Recovery::Advised}; // its NG line shows only with debug display
const Outcome kRomVersion{0, "NG : Get ROM Version", Recovery::Advised};
const Outcome kChipDiffers{0, "NG : CHIPとバージョン番号が異っています", Recovery::Advised};
const Outcome kChipMissing{0, "NG : CHIPバージョンが取得出来ません", Recovery::Advised};

// Expected outcome per spot and kind, in the order of kKinds: silence, negative reply,
// corruption, dropped connection, power cut, slow reply.
struct Row {
    const char* place;
    const char* label;
    Outcome byKind[6];
};

// clang-format off
const Row kRows[] = {
    // A program-mode request without an answer counts as done: the boot setup fails instead.
    // Its reply is read by position, so a damaged one passes.
    {"setprogmode", "1", {kBootSetup, kProgMode, kOk, kBootSetup, kBootSetup, kOk}},
    {"match", "1", {kBootSetup, kBootSetup, kBootSetup, kBootSetup, kBootSetup, kOk}},
    {"device", "1", {kBootSetup, kBootSetup, kBootSetup, kBootSetup, kBootSetup, kOk}},
    {"bitrate", "1", {kBootSetup, kBootSetup, kBootSetup, kBootSetup, kBootSetup, kOk}},
    {"enter", "1", {kIdCheck, kIdCheck, kIdCheck, kIdCheck, kIdCheck, kOk}},
    // A refused or unanswered first ID code: the second configured code is accepted.
    {"idcode", "1", {kOk, kOk, kIdCheck, kIdCheck, kIdCheck, kOk}},
    // A blank check that fails only means "not blank": the area is erased anyway.
    {"blankcheck", "1", {kOk, kOk, kOk, kErase, kErase, kOk}},
    // The first erased block holds the application's product block: once it is gone the loader
    // starts the boot program.
    {"erase", "first", {kErase, kErase, kEraseAppGone, kErase, kErase, kOk}},
    {"erase", "middle",
     {kEraseAppGone, kEraseAppGone, kEraseAppGone, kEraseAppGone, kEraseAppGone, kOk}},
    // The end of the erasure: its reply is not judged, but an unanswered one leaves the boot
    // program behind, and the programming fails.
    {"erase", "last", {kWrite, kOk, kOk, kWrite, kWrite, kOk}},
    {"program", "first", {kWrite, kWrite, kWrite, kWrite, kWrite, kOk}},
    {"program", "middle", {kWrite, kWrite, kWrite, kWrite, kWrite, kOk}},
    // The end of the programming: the same, caught by the verification.
    {"program", "last", {kVerify, kOk, kOk, kVerify, kVerify, kOk}},
    {"crc", "1", {kVerify, kVerify, kVerify, kVerify, kVerify, kOk}},
    // The microcontroller's restart. Left in the boot program, the ROM version read by position
    // takes the boot program's replies; the chip write then fails, and the CHIP version request
    // after it goes into a frame the boot program is still reading (the chip updater's parameter
    // request carries 74h FFh, to the boot program an access window frame of 255 data bytes):
    // no CHIP version.
    {"restart", "1", {kChipMissing, kChipMissing, kOk, kRomVersion, kRomVersion, kOk}},
    // The chip updater's R/W restart, then the updater's.
    {"restart", "2", {kOk, kOk, kOk, kOk, kChipMissing, kOk}},
    {"restart", "3", {kOk, kOk, kOk, kChipMissing, kChipMissing, kOk}},
    // A version request waits for a whole version reply: a negative one costs the whole wait.
    {"rom-version", "1", {kRomVersion, kRomVersion, kOk, kRomVersion, kRomVersion, kOk}},
    // The chip updater's version query at start-up (a dropped connection ends it before it
    // writes), its query after the write, the updater's wait for the restarted application
    // (its first question meets the R/W while it restarts and is lost; the one answered here is
    // the next, and an unanswered or refused one is asked again), then the final CHIP version
    // check.
    {"chip-version", "1", {kOk, kOk, kOk, kChipDiffers, kChipMissing, kOk}},
    {"chip-version", "2", {kOk, kOk, kOk, kOk, kChipMissing, kOk}},
    {"chip-version", "3", {kOk, kOk, kOk, kChipMissing, kChipMissing, kOk}},
    {"chip-version", "4", {kChipMissing, kChipMissing, kOk, kChipMissing, kChipMissing, kOk}},
    {"unlock", "1", {kChipDiffers, kChipDiffers, kChipDiffers, kChipDiffers, kChipMissing, kOk}},
    {"unlock", "2", {kChipDiffers, kChipDiffers, kChipDiffers, kChipDiffers, kChipMissing, kOk}},
    // Chip blocks: unanswered and refused ones are sent again.
    {"chip-block", "first", {kOk, kOk, kOk, kChipMissing, kChipMissing, kOk}},
    {"chip-block", "middle", {kOk, kOk, kOk, kChipMissing, kChipMissing, kOk}},
    {"chip-block", "last", {kOk, kOk, kOk, kChipMissing, kChipMissing, kOk}},
    // XPort: reading and setting the record for 19200 bit/s, then for 115200 bit/s. A request
    // left unanswered, or answered with a datagram that does not answer it, is sent again (the
    // next one is answered); a short acknowledgement of a setting passes; another code answers
    // the setting, and the channel, never restarted, fails the boot setup.
    {"xport", "1", {kOk, kOk, kOk, kOk, kBootSetup, kOk}},
    {"xport", "2", {kOk, kBootSetup, kOk, kOk, kBootSetup, kOk}},
    {"xport", "3", {kOk, kOk, kOk, kOk, kBootSetup, kOk}},
    {"xport", "4", {kOk, kBootSetup, kOk, kOk, kBootSetup, kOk}},
};
// clang-format on

const Outcome* expectedOutcome(const Case& c) {
    for (const auto& r : kRows)
        if (c.spot.place == r.place && c.spot.label == r.label)
            for (std::size_t k = 0; k < std::size(kKinds); ++k)
                if (kKinds[k] == c.kind) return &r.byKind[k];
    return nullptr;
}

const std::vector<std::string> kAdviceCheck = {
    "R/Wの接続、設定を確認してください。", "ソフトを終了し、R/Wの電源を入れ直してください。",
    "再度ソフトを起動し、もう一度書き込みを行ってください。"};
const std::vector<std::string> kAdviceRetry = {
    "ソフトを終了し、R/Wの電源を入れ直してください。",
    "再度ソフトを起動し、もう一度書き込みを行ってください。"};
const std::vector<std::string> kAdviceRewrite = {
    "ソフトを終了し、R/Wの電源を入れ直してください。",
    "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。",
    "［再書込み行う］は、TCP/IPの設定の［再書込み設定...］にある「再書き込みを行う」のチェックボックスです。"};

const std::vector<std::string>& adviceFor(int failedStage) {
    return failedStage == 0 ? kAdviceCheck : failedStage == 3 ? kAdviceRewrite : kAdviceRetry;
}

const char* const kNotFound = "R/Wモジュールが見つかりませんでした。";
const char* const kUseRewriteMode =
    "R/Wのマイコンはブートプログラムで書き込みを待っています。再書込みモード（起動時の -boot、"
    "またはTCP/IP設定の［再書込み設定...］）でもう一度書き込みを行ってください。";

std::uint16_t crcOf(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t n) {
    return pyx::Crc16X25(bytes.data() + from, n);
}

constexpr std::size_t kMainSize = 0x3C000; // FFFC0000h-FFFFBFFFh, below the loader's 16 KiB
constexpr std::size_t kTopSize = 0x4000;

// What differs between the R/W and the new images (the ROM's normal area and the chip by CRC,
// the top 16 KiB against topCrc); empty when the R/W carries both whole and starts them.
std::string differences(const pyx::sim::SimulatedRW& rw, std::uint16_t topCrc) {
    static const auto rom = pl::controlFirmwareRom(pl::kNewRomVersion);
    static const auto chip = pl::chipFirmwareMemory(pl::kNewChipVersion);
    std::string out;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) out += what + "; ";
    };
    check(rw.romCrc() == crcOf(rom, 0, kMainSize), "ROM normal area");
    check(rw.romTopCrc() == topCrc, "ROM top 16 KiB");
    check(rw.chipCrc() == crcOf(chip, 0, chip.size()), "chip memory");
    check(rw.appIntact(), "application not startable");
    check(rw.chipIntact(), "chip not intact");
    check(rw.romVersion() == pl::kNewRomVersion, "ROM version " + rw.romVersion());
    check(rw.chipVersion() == pl::kNewChipVersion, "chip version " + rw.chipVersion());
    return out;
}

// The figures over every case run by this process; a case that stops early counts as
// unrecoverable.
struct Figures {
    int injected = 0, survived = 0, recovered = 0, rewriteOnly = 0;
};
Figures figures;

class FiguresPrinter : public testing::Environment {
public:
    void TearDown() override {
        std::cout << "faults injected: " << figures.injected
                  << ", recovered: " << figures.survived + figures.recovered
                  << ", unrecoverable: " << figures.injected - figures.survived - figures.recovered
                  << "\n"
                  << "  (run OK despite the fault: " << figures.survived
                  << "; NG, then recovered: " << figures.recovered << ", of which "
                  << figures.rewriteOnly
                  << " only in rewrite mode, which the plain run that does not find the R/W names)"
                  << std::endl;
    }
};

// One update with the fault on a factory-fresh R/W: the verdict, the alarm and the advice of its
// stage; then the recovery: power cycle and the run the advice names; the R/W must end with
// both new images, the loader's 16 KiB as they were unless rewrite mode wrote them.
class FaultMatrix : public testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EndsWithItsVerdictAndRecovers) {
    const Case& c = GetParam();
    const Outcome* expected = expectedOutcome(c);
    ASSERT_NE(expected, nullptr) << "no expectation for this exchange";
    ++figures.injected;

    Bench b({{c.kind, c.spot.place, c.spot.n}});
    const std::uint16_t factoryTop = crcOf(b.rw->flash(), kMainSize, kTopSize);
    static const std::uint16_t imageTop =
        crcOf(pl::controlFirmwareRom(pl::kNewRomVersion), kMainSize, kTopSize);

    {
        Session s(b, {});
        ASSERT_TRUE(s.core->FormShow());
        s.core->TB_WriteClick();
        ASSERT_GE(b.rw->count(c.spot.place), c.spot.n) << "the fault was not reached";
        if (expected->failedStage < 0) {
            EXPECT_EQ(s.core->LastVerdict(), Verdict::Ok);
            const std::string diff = differences(*b.rw, factoryTop);
            EXPECT_EQ(diff, "");
            if (s.core->LastVerdict() == Verdict::Ok && diff.empty()) ++figures.survived;
            return;
        }
        EXPECT_EQ(s.core->LastVerdict(), Verdict::Ng);
        EXPECT_EQ(s.core->FailedStage(), expected->failedStage);
        if (*expected->ngLine) {
            const auto& h = s.memo.history();
            EXPECT_NE(std::find(h.begin(), h.end(), expected->ngLine), h.end()) << expected->ngLine;
        }
        std::vector<std::string> tail = {"アップデートに失敗しました。", ""};
        const auto& advice = adviceFor(expected->failedStage);
        tail.insert(tail.end(), advice.begin(), advice.end());
        const auto& h = s.memo.history();
        EXPECT_EQ(std::vector<std::string>(std::find(h.begin(), h.end(), tail.front()), h.end()),
                  tail);
        EXPECT_EQ(s.window.label1, "NG");
        EXPECT_EQ(s.window.colour, pyx::updater::VerdictColour::Red);
        EXPECT_EQ(s.window.sounds, (std::vector<Sound>{Sound::Alarm1}));
    }

    // The advice: power cycle the R/W (after a cut: power it up again), start the program
    // again, in rewrite mode when it says so.
    if (c.kind == FaultKind::PowerCut) {
        ASSERT_TRUE(b.rw->poweredOff());
        ASSERT_TRUE(b.powerUpAfterCut()) << b.rw->lastError();
    } else {
        ASSERT_TRUE(b.rw->powerCycle()) << b.rw->lastError();
    }
    const bool advisedRewrite = expected->failedStage == 3;
    bool rewritten = advisedRewrite;
    bool ok = false;
    const bool chipLeftBroken = !b.rw->chipIntact();
    {
        Session s(b,
                  advisedRewrite ? std::vector<std::string>{"-boot"} : std::vector<std::string>{});
        const bool found = s.core->FormShow();
        if (found) s.core->TB_WriteClick();
        ok = found && s.core->LastVerdict() == Verdict::Ok;
        // A chip left half-written does not answer its version: the plain run starts the chip
        // updater in its rewrite mode.
        if (found && chipLeftBroken && !advisedRewrite) {
            ASSERT_EQ(s.runner.calls.size(), 1u);
            EXPECT_EQ(s.runner.calls[0].args.front(), "-BOOT");
        }
        // Not found, the R/W is named as waiting in its boot program, with the way back: the
        // lines of the search that failed, then the one that names rewrite mode.
        const auto& h = s.memo.history();
        const auto notFound = std::find(h.begin(), h.end(), kNotFound);
        const bool rewriteNamed = std::find(h.begin(), h.end(), kUseRewriteMode) != h.end();
        if (expected->recovery == Recovery::RewriteOnly) {
            EXPECT_FALSE(found);
            EXPECT_TRUE(b.rw->inBootMode());
            ASSERT_NE(notFound, h.end());
            EXPECT_EQ(std::vector<std::string>(notFound, std::min(notFound + 3, h.end())),
                      (std::vector<std::string>{kNotFound, "R/Wの接続を確認してください。",
                                                kUseRewriteMode}));
        } else {
            EXPECT_FALSE(rewriteNamed);
            EXPECT_TRUE(found);
            EXPECT_EQ(s.core->LastVerdict(), Verdict::Ok);
        }
    }
    if (!ok && expected->recovery == Recovery::RewriteOnly) {
        Session s(b, {"-boot"});
        ASSERT_TRUE(s.core->FormShow());
        s.core->TB_WriteClick();
        EXPECT_EQ(s.core->LastVerdict(), Verdict::Ok);
        ok = s.core->LastVerdict() == Verdict::Ok;
        rewritten = true;
        if (ok) ++figures.rewriteOnly;
    }
    const std::string diff = differences(*b.rw, rewritten ? imageTop : factoryTop);
    EXPECT_EQ(diff, "");
    if (ok && diff.empty()) ++figures.recovered;
}

INSTANTIATE_TEST_SUITE_P(Updates, FaultMatrix, testing::ValuesIn(cases()), caseName);

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FiguresPrinter);
    return RUN_ALL_TESTS();
}
