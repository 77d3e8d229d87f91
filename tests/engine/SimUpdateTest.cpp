// The engine against the simulated R/W: whole updates in both modes, the ID-code paths, the
// search for the R/W, and the failures of each stage with the lines they leave in the log.
#include "SimFixture.h"

#include "BootFrames.h"
#include "HexDump.h"
#include "checksum/Checksums.h"

namespace {

using pyx::Bytes;
using pyx::RunStage;
using pyx::sim::Fault;
using pyx::sim::FaultKind;
using pyx::test::simConfig;
using pyx::test::SimFixture;

struct Label : pyx::TextLabel {
    void setText(const std::string& t) override {
        last = t;
        ++changes;
    }
    std::string last;
    int changes = 0;
};

std::uint16_t crcOf(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
    return pyx::Crc16X25(v.data() + from, n);
}

constexpr std::size_t kTop = 0x3C000; // offset of FFFFC000h in the 256 KiB area

TEST(SimUpdate, NormalModeWritesAllButTheTopAndReadsTheNewVersion) {
    SimFixture f;
    ASSERT_TRUE(f.engine->FindRW(false, true));
    ASSERT_EQ(f.engine->RomVersion, pyx::payload::kOldRomVersion);
    const std::vector<std::uint8_t> topBefore(f.rw.flash().begin() + kTop, f.rw.flash().end());

    Label label;
    const pyx::ControlUpdateResult result = f.update(RunStage::Restart, &label);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.romVersion, pyx::payload::kNewRomVersion);

    EXPECT_EQ(f.engine->RomVersion, pyx::payload::kNewRomVersion);
    EXPECT_TRUE(std::equal(topBefore.begin(), topBefore.end(), f.rw.flash().begin() + kTop));
    const auto rom = pyx::payload::controlFirmwareRom(pyx::payload::kNewRomVersion);
    EXPECT_TRUE(std::equal(rom.begin(), rom.begin() + kTop, f.rw.flash().begin()));

    // 120 erase blocks plus the end marker; 226 blocks plus the end form.
    EXPECT_EQ(f.countStarting("TX: 59 04 "), 121u);
    EXPECT_EQ(f.countStarting("TX: 59 04 FF FF FF FF"), 1u);
    EXPECT_EQ(f.countStarting("TX: 50 "), 227u);
    EXPECT_EQ(f.countStarting("TX: 50 FF FF FF FF"), 1u);
    EXPECT_TRUE(f.logged("TX: 59 04 FF FF B8 00 ED ")); // the first block below the top
    EXPECT_TRUE(f.logged("CRC Data: 0x" + pyx::HexDigits(f.engine->ImageCRC(), 4)));
    EXPECT_TRUE(f.logged("OK: 消去"));
    EXPECT_TRUE(f.logged("OK: Prog"));
    EXPECT_TRUE(f.logged("SPEED :115200"));
    EXPECT_EQ(label.changes, 960);
    EXPECT_EQ(label.last, "FFFFBF00");
    EXPECT_EQ(f.ui.gauge.back(), 100);
    EXPECT_EQ(f.rw.xportSpeedCode(), 4);
    EXPECT_EQ(f.engine->RS232CPara.teibai1, 2);
    EXPECT_EQ(f.engine->RS232CPara.teibai2, 1);
}

TEST(SimUpdate, RewriteModeFromBootWritesTheWholeArea) {
    SimFixture f;
    // A run that stopped after the erasure: after a power cycle the loader finds no application
    // and the microcontroller waits in boot mode.
    ASSERT_TRUE(f.engine->FindRW(false, true));
    ASSERT_TRUE(f.update(RunStage::Erase).ok());
    ASSERT_TRUE(f.rw.powerCycle());
    ASSERT_TRUE(f.rw.inBootMode());
    f.rebuild({" -BOOT "});
    ASSERT_EQ(f.engine->RewriteMode, 1);
    const std::size_t logStart = f.memo.history().size();

    // The search opens nothing in rewrite mode.
    const int xportBefore = f.rw.count("xport");
    ASSERT_TRUE(f.engine->ConnectRW());
    EXPECT_TRUE(f.engine->Ready);
    EXPECT_TRUE(f.engine->ChipAnswered);
    EXPECT_FALSE(f.engine->IsLinkOpen());
    EXPECT_EQ(f.rw.count("xport"), xportBefore);
    EXPECT_TRUE(f.logged("再書き込みモードで、ファームのアップデートを実行します。"));

    Label label;
    ASSERT_TRUE(f.update(RunStage::Restart, &label).ok());

    EXPECT_EQ(f.engine->RomVersion, pyx::payload::kNewRomVersion);
    const std::vector<std::string> run(f.memo.history().begin() + std::ptrdiff_t(logStart),
                                       f.memo.history().end());
    const auto count = [&run](const std::string& prefix) {
        return std::count_if(run.begin(), run.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("TX: 59 04 "), 129);
    EXPECT_EQ(count("TX: 50 "), 257);
    // The blocks of the top 16 KiB (FFFFC000h on), without the end form.
    EXPECT_EQ(count("TX: 50 FF FF C") + count("TX: 50 FF FF D") + count("TX: 50 FF FF E") +
                  count("TX: 50 FF FF F") - count("TX: 50 FF FF FF FF"),
              30);
    EXPECT_EQ(count("TX: 00 "), 10); // matching bytes until the microcontroller answered
    EXPECT_EQ(label.changes, 1024);
    EXPECT_EQ(label.last, "FFFFFF00");
    const auto rom = pyx::payload::controlFirmwareRom(pyx::payload::kNewRomVersion);
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), f.rw.flash().begin()));
    EXPECT_EQ(f.rw.romTopCrc(), crcOf(rom, kTop, 0x4000));
}

TEST(SimUpdate, IdCodesAreTriedInTheOrderOfTheMode) {
    const std::string wrong(16, 'W');
    struct Case {
        const char* what;
        bool demand;
        bool normal;
        bool code1Right, code2Right;
        std::size_t requests;
        bool ok;
    } cases[] = {
        {"no demand", false, true, false, false, 0, true},
        {"normal, first right", true, true, true, false, 1, true},
        {"normal, second right", true, true, false, true, 2, true},
        {"rewrite, IdCode2 first", true, false, false, true, 1, true},
        {"rewrite, IdCode1 second", true, false, true, false, 2, true},
        {"normal, both wrong", true, true, false, false, 2, false},
        {"rewrite, both wrong", true, false, false, false, 2, false},
    };
    for (const auto& c : cases) {
        pyx::sim::SimConfig cfg = simConfig();
        cfg.requireIdCode = c.demand;
        cfg.boot = !c.normal;
        SimFixture f(cfg, c.normal ? std::vector<std::string>{} : std::vector<std::string>{"boot"});
        if (c.normal) {
            ASSERT_TRUE(f.engine->FindRW(false, true)) << c.what;
        }
        if (!c.code1Right) f.engine->IdCode1 = wrong;
        if (!c.code2Right) f.engine->IdCode2 = wrong;
        const pyx::ControlUpdateResult r = f.update(RunStage::IdCheck);
        ASSERT_NE(r.failed, RunStage::Setup) << c.what;
        EXPECT_EQ(r.ok(), c.ok) << c.what;
        EXPECT_EQ(f.countStarting("TX: 60 10 "), c.requests) << c.what;
        EXPECT_EQ(f.logged("NG: ID コードチェック"), !c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(f.countStarting("エラーコード: "), 2u) << c.what;
        }
    }
}

// The way into the boot link: the program-mode request only in normal mode, the XPort's channel
// set to 19200 bit/s unless the link is known to be at that speed already; a refused request
// leaves the link as it was. The boot link then takes the climb's first steps.
TEST(SimUpdate, EnterBootLinkAsksAndChangesTheSpeedOnlyWhereNeeded) {
    struct Case {
        const char* what;
        bool normal;
        int speedBefore; // LinkSpeedCode before the step: 4 (as the search finds it), 1 or -1
        bool refused;    // the application refuses the program-mode request
        int requests;    // program-mode requests sent
        bool speedSet;   // the XPort's configuration was written
    } cases[] = {
        {"normal, found at 115200", true, 4, false, 1, true},
        {"normal, request refused", true, 4, true, 1, false},
        {"rewrite, speed not known", false, -1, false, 0, true},
        {"rewrite, already at 19200", false, 1, false, 0, false},
    };
    for (const auto& c : cases) {
        pyx::sim::SimConfig cfg = simConfig();
        cfg.boot = !c.normal;
        if (c.refused) cfg.faults = {Fault{FaultKind::Nak, "setprogmode", 1}};
        SimFixture f(cfg, c.normal ? std::vector<std::string>{} : std::vector<std::string>{"boot"});
        if (c.normal) {
            ASSERT_TRUE(f.engine->FindRW(false, true)) << c.what;
        }
        if (c.speedBefore == 1) {
            ASSERT_TRUE(f.engine->SetLinkSpeed(1) && f.engine->OpenLink()) << c.what;
            f.engine->LinkSpeedCode = 1;
        }
        ASSERT_EQ(f.engine->LinkSpeedCode, c.speedBefore) << c.what;
        const int xportSpeedBefore = f.rw.xportSpeedCode();
        const int xportBefore = f.rw.count("xport");

        EXPECT_EQ(f.engine->EnterBootLink(c.normal), !c.refused) << c.what;
        EXPECT_EQ(f.rw.count("setprogmode"), c.requests) << c.what;
        EXPECT_EQ(f.rw.count("xport") > xportBefore, c.speedSet) << c.what;
        EXPECT_EQ(f.rw.xportSpeedCode(), c.refused ? xportSpeedBefore : 1) << c.what;
        EXPECT_EQ(f.engine->LinkSpeedCode, c.speedBefore) << c.what; // the speed found stays
        if (!c.refused) {
            EXPECT_TRUE(f.engine->BootSetup()) << c.what;
        }
    }
}

TEST(SimUpdate, TransmitDumpsNeverShowTheCodes) {
    pyx::sim::SimConfig cfg = simConfig();
    cfg.requireIdCode = true;
    SimFixture f(cfg);
    ASSERT_TRUE(f.engine->FindRW(false, true));
    f.engine->IdCode1 = std::string(16, 'W'); // so that both codes go out
    ASSERT_TRUE(f.climb());

    const std::string stars16 = [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "** ";
        return s;
    }();
    // The checksum of a frame with a key would give away the sum of the key's bytes: masked too.
    const auto idDumps = f.linesStarting("TX: 60 10 ");
    ASSERT_EQ(idDumps.size(), 2u);
    for (const auto& l : idDumps) EXPECT_EQ(l, "TX: 60 10 " + stars16 + "** ");
    const std::string progFrame = "02 00 4E 0A 9B " + stars16.substr(0, 27) + "03 ** 0D ";
    const auto progDumps = f.linesStarting("TX: 02 00 4E 0A 9B ");
    ASSERT_EQ(progDumps.size(), 1u);
    EXPECT_EQ(progDumps[0], "TX: " + progFrame);
    EXPECT_TRUE(f.logged("ST_PROG_MODE: "));
    EXPECT_EQ(f.countStarting(progFrame), 1u);

    // No line shows any of the codes, in hexadecimal or as text.
    for (const std::string& secret :
         {f.engine->IdCode1, f.engine->IdCode2, f.engine->ProgModeCode}) {
        const std::string hex =
            pyx::HexDump("", reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size());
        const std::string firstHalf = hex.substr(0, hex.size() / 2);
        for (const auto& l : f.memo.history()) {
            EXPECT_EQ(l.find(firstHalf), std::string::npos) << l;
            EXPECT_EQ(l.find(secret), std::string::npos) << l;
        }
    }
}

TEST(SimUpdate, FindRWAtThePresentSpeedOrAfterSettingTheXPort) {
    {
        SimFixture f;
        ASSERT_TRUE(f.engine->FindRW(true, false));
        EXPECT_EQ(f.rw.count("xport"), 0);
        EXPECT_EQ(f.engine->LinkSpeedCode, 4);
        EXPECT_TRUE(f.engine->IsLinkOpen());
        EXPECT_TRUE(f.logged("Find PYX R/W "));
        EXPECT_TRUE(f.logged("Speed  : 115200"));
        EXPECT_TRUE(f.logged("ROM Version : " + std::string(pyx::payload::kOldRomVersion)));
        EXPECT_EQ(f.ui.events.front(),
                  "dialog しばらくお待ちください / ------- Check PYX R/W ----------");
        EXPECT_EQ(f.ui.events.back(), "dialog released");
        EXPECT_EQ(f.ui.status.back(), "");
    }
    {
        SimFixture f;
        // Someone left the XPort's channel at 19200 bit/s.
        f.engine->SetLinkSpeed(1);
        ASSERT_EQ(f.rw.xportSpeedCode(), 1);
        const int queries = f.rw.count("xport");
        ASSERT_TRUE(f.engine->FindRW(false, false));
        EXPECT_EQ(f.rw.count("xport") - queries, 2); // configuration read and write
        EXPECT_EQ(f.rw.xportSpeedCode(), 4);
        EXPECT_EQ(f.engine->RomVersion, pyx::payload::kOldRomVersion);
    }
}

// After a speed change the XPort restarts as a whole and takes no connection until it is back;
// the link is open again within 50 ms of that, however long the module takes, and the tries
// meanwhile come at a pace (no spinning on refused connections).
TEST(SimUpdate, TheLinkIsBackSoonAfterTheXPortIsBack) {
    for (const int restartMs : {1500, 2000, 2730, 4000}) {
        std::vector<std::pair<std::uint32_t, std::string>> events;
        const pyx::VirtualNode* node = nullptr;
        pyx::sim::SimConfig c = simConfig();
        c.xportRestartMs = restartMs;
        c.logSink = [&](const std::string& l) { events.emplace_back(node ? node->tick() : 0, l); };
        SimFixture f(c);
        node = &f.dev;
        ASSERT_TRUE(f.engine->SetLinkSpeed(1)) << restartMs;
        const std::uint32_t from = f.pc.tick();
        const std::size_t errors = f.countStarting("ClientSocket Error");
        ASSERT_TRUE(f.engine->OpenLink()) << restartMs;
        const std::uint32_t open = f.pc.tick();
        std::uint32_t back = 0;
        for (const auto& [tick, line] : events)
            if (line == "xport: restarted") back = tick;
        ASSERT_NE(back, 0u) << restartMs;
        EXPECT_GE(open, back) << restartMs;
        EXPECT_LE(open - back, 50u) << restartMs;
        // Each refused try logs one socket error; fewer than one every 10 ms of the wait.
        const std::size_t tries = f.countStarting("ClientSocket Error") - errors;
        EXPECT_GT(tries, 0u) << restartMs;
        EXPECT_LT(tries, (open - from) / 10 + 1) << restartMs;
    }
}

// An R/W that another program of this machine works on is left alone: nothing is sent to it,
// in normal or in rewrite mode, and the engine is not ready.
TEST(SimUpdate, ConnectRWLeavesAnRWClaimedElsewhereAlone) {
    for (const bool rewrite : {false, true}) {
        SimFixture f;
        f.ui.dialogAddress = pyx::test::kRwAddress;
        f.ui.claimAccepts = false;
        f.engine->RewriteMode = rewrite;
        EXPECT_FALSE(f.engine->ConnectRW());
        EXPECT_EQ(f.ui.claims, std::vector<std::string>{pyx::test::kRwAddress});
        EXPECT_FALSE(f.engine->Ready);
        EXPECT_TRUE(f.ui.errorBoxes.empty()); // the claim has told the user
        EXPECT_EQ(f.ui.closeRequests, 0);
        f.world.runFor(5000);
        for (const char* place : {"xport", "rom-version", "setprogmode", "match"})
            EXPECT_EQ(f.rw.count(place), 0) << place << (rewrite ? " rewrite" : "");
    }
}

TEST(SimUpdate, ConnectRWChecksTheRWOrReportsItMissing) {
    {
        SimFixture f;
        f.ui.dialogAddress = pyx::test::kRwAddress;
        f.engine->TCPIPPara.TCPServAddr = "192.168.0.99";
        ASSERT_TRUE(f.engine->ConnectRW());
        EXPECT_TRUE(f.engine->Ready);
        EXPECT_TRUE(f.engine->ChipAnswered);
        EXPECT_EQ(f.engine->ChipVersion, pyx::payload::kOldChipVersion);
        EXPECT_EQ(f.engine->TCPIPPara.TCPServAddr, pyx::test::kRwAddress);
        EXPECT_EQ(f.ui.shownToDialog.para.TCPServAddr, "192.168.0.99");
        EXPECT_EQ(f.ui.shownToDialog.RGRSSpeed, 3);
        EXPECT_FALSE(f.ui.shownToDialog.RGIPModeEnabled);
        EXPECT_TRUE(f.ui.errorBoxes.empty());
        EXPECT_EQ(f.memo.history().back(), "");
    }
    // Only an R/W whose microcontroller waits in its boot program is named so, with rewrite mode.
    const std::string rewriteLine =
        "R/Wのマイコンはブートプログラムで書き込みを待っています。再書込みモード（起動時の -boot、"
        "またはTCP/IP設定の［再書込み設定...］）でもう一度書き込みを行ってください。";
    struct Case {
        const char* what;
        bool accept;
        int closeRequests;
        const char* address;
        bool boot;
    } cases[] = {{"nobody there", true, 0, "192.168.0.201", false},
                 {"dialog cancelled", false, 1, "192.168.0.201", false},
                 {"waiting in its boot program", true, 0, pyx::test::kRwAddress, true},
                 {"dialog cancelled, boot program", false, 1, pyx::test::kRwAddress, true}};
    for (const auto& c : cases) {
        pyx::sim::SimConfig config = simConfig();
        config.boot = c.boot;
        SimFixture f(config);
        f.ui.dialogAccepts = c.accept;
        f.ui.dialogAddress = c.address;
        f.engine->TCPIPPara.TCPServAddr = c.address;
        EXPECT_FALSE(f.engine->ConnectRW()) << c.what;
        EXPECT_FALSE(f.engine->Ready) << c.what;
        EXPECT_EQ(f.ui.closeRequests, c.closeRequests) << c.what;
        // The box gives the advice the log gives, under the given text.
        std::string box = "R/Wモジュールが見つかりませんでした。\n\nR/Wの接続を確認してください。";
        if (c.boot && c.accept) box += "\n" + rewriteLine;
        EXPECT_EQ(f.ui.errorBoxes, std::vector<std::string>{box}) << c.what;
        EXPECT_TRUE(f.logged("R/Wの接続を確認してください。")) << c.what;
        EXPECT_EQ(f.logged(rewriteLine), c.boot && c.accept) << c.what;
        // A search that runs says which of its two tries runs and how long that one can take.
        if (c.accept) {
            ASSERT_EQ(f.ui.attempts.size(), 2u) << c.what;
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(f.ui.attempts[i].attempt, i + 1);
                EXPECT_EQ(f.ui.attempts[i].attempts, 2);
                EXPECT_EQ(f.ui.attempts[i].msAtMost, 22000u);
            }
        } else {
            EXPECT_TRUE(f.ui.attempts.empty()) << c.what;
        }
    }
}

TEST(SimUpdate, CheckRWWithoutAChipVersionStillMakesTheRWReady) {
    pyx::sim::SimConfig c = simConfig();
    c.faults = {Fault{FaultKind::Silence, "chip-version", 1}};
    SimFixture f(c);
    ASSERT_TRUE(f.engine->FindRW(false, true));
    f.engine->CheckRW();
    EXPECT_TRUE(f.engine->Ready);
    EXPECT_FALSE(f.engine->ChipAnswered);
    EXPECT_TRUE(f.logged("Time Over(10)"));
}

// Each stage's failure, brought on by a fault of the device, with the line it leaves.
TEST(SimUpdate, EachStageFailsWithItsLine) {
    struct Case {
        const char* what;
        Fault fault;
        RunStage stage;
        const char* account; // the update's own line for the stage that failed
        std::vector<std::string> lines;
        const char* absent = nullptr;
    } cases[] = {
        {"program-mode request refused",
         {FaultKind::Nak, "setprogmode", 1},
         RunStage::Setup,
         "NG: SetProgMode",
         {"Error"}},
        {"no answer to the matching bytes",
         {FaultKind::Silence, "match", 1},
         RunStage::Setup,
         "書込設定   : NG",
         {"NG: ビットレート合わせ込み"}},
        {"device selection refused",
         {FaultKind::Nak, "device", 1},
         RunStage::Setup,
         "書込設定   : NG",
         {"NG: デバイス選択", "エラーコード: 21"}},
        {"new bit rate refused",
         {FaultKind::Nak, "bitrate", 1},
         RunStage::Setup,
         "書込設定   : NG",
         {"NG: 新ビットレート選択", "エラーコード: 24"}},
        {"state transition unanswered",
         {FaultKind::Silence, "enter", 1},
         RunStage::IdCheck,
         "ID照合     : NG",
         {"NG: ID コードチェック"}},
        {"mute XPort",
         {FaultKind::XPortMute, "xport", 1},
         RunStage::Setup,
         "書込設定   : NG",
         {"レスポンス待ち　タイムオーバー", "NG: ビットレート合わせ込み"}},
        {"erase refused at the 5th block",
         {FaultKind::Nak, "erase", 5},
         RunStage::Erase,
         "初期化     : NG",
         {"4Erase 失敗 : 0x00000004", "NG: 消去", "エラーコード: 51"}},
        {"programming refused at the 100th block",
         {FaultKind::Nak, "program", 100},
         RunStage::Write,
         "書き込み   : NG",
         {"Write 失敗", "NG: Prog", "エラーコード: 53"},
         "TX: 50 FF FF FF FF B4 "},
        {"wrong CRC",
         {FaultKind::Corrupt, "crc", 1},
         RunStage::Verify,
         "データ照合 : NG",
         {"OK: Prog"}},
        {"no CRC", {FaultKind::Silence, "crc", 1}, RunStage::Verify, "データ照合 : NG", {}},
    };
    for (const auto& c : cases) {
        pyx::sim::SimConfig cfg = simConfig();
        cfg.faults = {c.fault};
        SimFixture f(cfg);
        ASSERT_TRUE(f.engine->FindRW(false, true)) << c.what;
        const pyx::ControlUpdateResult r = f.update();
        EXPECT_EQ(r.failed, c.stage) << c.what;
        ASSERT_FALSE(f.updateLines.empty()) << c.what;
        EXPECT_EQ(f.updateLines.back(), c.account) << c.what;
        for (const auto& l : c.lines) EXPECT_TRUE(f.logged(l)) << c.what << ": " << l;
        if (c.absent) {
            EXPECT_FALSE(f.logged(c.absent)) << c.what;
        }
    }
}

// A run asked to stop begins no further stage up to the write; a stop asked during the write
// stops it at its next block; once the write has ended the run goes on to the restart.
TEST(SimUpdate, AStopBeginsNoFurtherStageUpToTheWrite) {
    const std::string stopped = "停止の要求により、アップデートを中断しました";
    struct Case {
        std::optional<RunStage> askedIn; // none: before the run
        std::optional<RunStage> failed;
        std::string lastLine;
    } cases[] = {
        {std::nullopt, RunStage::Setup, stopped},
        {RunStage::Setup, RunStage::IdCheck, stopped},
        {RunStage::Erase, RunStage::Write, stopped},
        {RunStage::Write, RunStage::Write, "書き込み   : NG"},
        {RunStage::Verify, std::nullopt, "制御マイコン用ファームの書き込みが正常に終了"},
    };
    for (const auto& c : cases) {
        SimFixture f;
        ASSERT_TRUE(f.engine->FindRW(false, true));
        f.ui.stop = !c.askedIn;
        f.account.onStage = [&](RunStage s) {
            if (s == c.askedIn) f.ui.stop = true;
        };
        const std::size_t sentBefore = f.countStarting("TX: ");
        const pyx::ControlUpdateResult r = f.update();
        const std::string what =
            c.askedIn ? "stage " + std::to_string(int(*c.askedIn)) : "before the run";
        EXPECT_EQ(r.failed, c.failed) << what;
        ASSERT_FALSE(f.updateLines.empty()) << what;
        EXPECT_EQ(f.updateLines.back(), c.lastLine) << what;
        if (!c.askedIn) {
            EXPECT_EQ(f.countStarting("TX: "), sentBefore); // the R/W was not asked anything
            EXPECT_EQ(f.updateLines.size(), 1u);
        }
    }
}

TEST(SimUpdate, AWrongCrcIsReportedWithTheTargetsValue) {
    pyx::sim::SimConfig cfg = simConfig();
    cfg.faults = {Fault{FaultKind::Corrupt, "crc", 1}};
    SimFixture f(cfg);
    ASSERT_TRUE(f.engine->FindRW(false, true));
    EXPECT_EQ(f.update(RunStage::Verify).failed, RunStage::Verify);
    const auto crcLines = f.linesStarting("CRC Data: 0x");
    ASSERT_EQ(crcLines.size(), 1u);
    EXPECT_NE(crcLines[0], "CRC Data: 0x" + pyx::HexDigits(f.engine->ImageCRC(), 4));
    EXPECT_EQ(f.rw.romCrc(), f.engine->ImageCRC()); // the flash itself is right
}

} // namespace
