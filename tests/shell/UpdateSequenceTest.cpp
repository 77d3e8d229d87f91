#include "DeviceTiming.h"
#include "ShellFixture.h"
#include "Advice.h"

#include "Advice.h"
#include "ChipHandoff.h"
#include "ini/IniFile.h"

#include <QDir>
#include <QFile>

namespace {

using namespace pyx::test::shell;
using pyx::IniFile;
using pyx::updater::Sound;
using pyx::updater::Verdict;
using pyx::sim::Fault;
using pyx::sim::FaultKind;
namespace pl = pyx::payload;

// The chip updater's file in the work folder, as the program writes it on this system.
const QString kChipFile = "/PYXCHIPFWUpdateLAN" + pyx::updater::executableSuffix();

const std::vector<std::string> kAdviceWrite = {
    "ソフトを終了し、R/Wの電源を入れ直してください。",
    "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。",
    "［再書込み行う］は、TCP/IPの設定の［再書込み設定...］にある「再書き込みを行う」のチェックボックスです。"};
const std::vector<std::string> kAdviceRetry = {
    "ソフトを終了し、R/Wの電源を入れ直してください。",
    "再度ソフトを起動し、もう一度書き込みを行ってください。"};
const std::vector<std::string> kAdviceCheck = {
    "R/Wの接続、設定を確認してください。", "ソフトを終了し、R/Wの電源を入れ直してください。",
    "再度ソフトを起動し、もう一度書き込みを行ってください。"};

// A factory-fresh R/W: found, both parts written, chip updater started with the link settings,
// verdict OK; the commands stay enabled and the next command asks for the address again.
TEST(UpdateSequence, NormalRunUpdatesRomAndChip) {
    ShellRig r;
    ASSERT_TRUE(r.core->FormShow());
    ASSERT_TRUE(r.core->engine().Ready);
    r.core->TB_WriteClick();

    EXPECT_EQ(r.core->LastVerdict(), Verdict::Ok);
    EXPECT_EQ(r.rw.romVersion(), pl::kNewRomVersion);
    EXPECT_EQ(r.rw.chipVersion(), pl::kNewChipVersion);
    ASSERT_EQ(r.runner.calls.size(), 1u);
    EXPECT_EQ(r.runner.calls[0].path, r.core->WorkDir() + kChipFile);
    EXPECT_EQ(r.runner.calls[0].args, (QStringList{"-IP", "0", "9004", "9004", kRw}));
    EXPECT_EQ(r.core->WorkDir(), r.programDir() + "/PYXCHIPFWUpdateLAN");

    const std::vector<std::string> tail = {
        "書込設定   : OK",
        "ID照合     : OK",
        "初期化     : OK",
        "書き込み   : OK",
        "データ照合 : OK",
        std::string("ROM Version : ") + pl::kNewRomVersion,
        "",
        "制御マイコン用ファームの書き込みが正常に終了",
        "",
        "内蔵CHIP用ファームの書き込みを開始",
        std::string("Chip Version : ") + pl::kNewChipVersion,
        "",
        "内蔵CHIP用ファームの書き込みが正常に終了",
        "",
        "アップデートが正常に終了しました。",
        "",
    };
    EXPECT_EQ(r.linesFrom("書込設定   : OK"), tail);
    // Each stage names itself while it runs, up to the chip stage and the versions after it.
    EXPECT_EQ(r.window.titles,
              (std::vector<std::string>{"ID照合", "初期化", "書き込み", "データ照合",
                                        "バージョン確認", "内蔵CHIP用ファームの書き込み",
                                        "バージョン確認"}));
    EXPECT_TRUE(r.window.has("hide"));
    // The progress dialog comes back from the chip stage with the stage that runs then, and the
    // verdict size comes with the verdict only; the verdict line that stays comes with it.
    const std::string verdictLine = std::string("アップデート成功\nROM Version : ") +
                                    pl::kNewRomVersion + "\nChip Version : " +
                                    pl::kNewChipVersion;
    const std::vector<std::string> afterChip = {"label1:バージョン確認中...", "show",
                                                "verdict-size", "label1:OK",
                                                "verdict-line:" + verdictLine, "finish"};
    const auto hide = std::find(r.window.events.begin(), r.window.events.end(), "hide");
    EXPECT_EQ(std::vector<std::string>(hide + 1, r.window.events.end()), afterChip);
    EXPECT_EQ(r.window.label1, "OK");
    EXPECT_EQ(r.window.label2, "アップデートが正常に終了しました");
    EXPECT_EQ(r.window.sounds, (std::vector<Sound>{Sound::Ring5}));
    EXPECT_TRUE(r.window.writeEnabled);
    EXPECT_TRUE(r.window.mainEnabled);
    EXPECT_EQ(r.window.status, "アップデートが正常に終了しました"); // not the link's last text
    EXPECT_TRUE(r.core->UpdateDone());
    EXPECT_FALSE(r.core->engine().Ready); // rebuilt

    // The next command asks again; cancelling asks the window to close.
    r.window.confirmDialog = false;
    r.core->TB_WriteClick();
    EXPECT_EQ(r.window.dialogs, 2);
    EXPECT_EQ(r.window.closeRequests, 1);

    // Settings written at close: the run's speeds, link settings and mode.
    r.core->FormCloseQuery();
    const IniFile ini = IniFile::load(r.core->SettingsPath().toStdString());
    EXPECT_EQ(r.core->SettingsPath(), r.programDir() + "/PYXFWUpdateLAN.ini");
    const std::pair<const char*, int> keys[] = {{"BaudRate", 115200},
                                                {"BpsMode", 4},
                                                {"BPSspeed", 115200},
                                                {"fCpuProg", 1},
                                                {"TCPServPort", 9004}};
    for (const auto& [key, value] : keys)
        EXPECT_EQ(ini.readInteger("Option", key, -1), value) << key;
    EXPECT_EQ(ini.readString("Option", "TCPServAddr", ""), kRw); // the address confirmed
}

// The address confirmed for an update outlives the engine rebuilt after it: the next command
// offers the R/W just updated, and the close saves it, though the file named another one.
TEST(UpdateSequence, TheConfirmedAddressIsKeptAfterTheRunAndSavedAtClose) {
    ShellRig r;
    IniFile before;
    before.setValue("Option", "TCPServAddr", "192.168.0.77");
    before.setValue("Option", "TCPServPort", "9004");
    ASSERT_TRUE(before.save((r.programDir() + "/PYXFWUpdateLAN.ini").toStdString()));
    r.core->engine().TCPIPPara.TCPServAddr = "192.168.0.77"; // as read from it at start

    ASSERT_TRUE(r.core->FormShow()); // the dialog confirms kRw
    r.core->TB_WriteClick();
    ASSERT_EQ(r.core->LastVerdict(), Verdict::Ok);
    EXPECT_EQ(r.core->engine().TCPIPPara.TCPServAddr, kRw);
    EXPECT_FALSE(r.core->engine().Ready); // a fresh engine all the same

    r.window.confirmDialog = false;
    r.core->TB_WriteClick();
    EXPECT_EQ(r.window.offered, (std::vector<std::string>{"192.168.0.77", kRw}));
    r.core->FormCloseQuery();
    const IniFile ini = IniFile::load(r.core->SettingsPath().toStdString());
    EXPECT_EQ(ini.readString("Option", "TCPServAddr", ""), kRw);
}

// At the ends of the device's ranges: an XPort that takes its longest to restart after each
// speed change, and a boot program whose bit-rate matching takes one 00h byte or all 30 a host
// sends. Both modes update the R/W.
TEST(UpdateSequence, UpdatesAtTheEndsOfTheDevicesRanges) {
    for (const bool rewrite : {false, true}) {
        for (const int zeros : {pyx::sim::kMatchZerosMin, pyx::sim::kMatchZerosMax}) {
            SCOPED_TRACE(std::string(rewrite ? "rewrite mode, " : "normal mode, ") +
                         std::to_string(zeros) + " zeros");
            pyx::sim::SimConfig cfg = ShellRig::config({}, rewrite);
            cfg.xportRestartMs = pyx::sim::kXPortRestartMaxMs;
            cfg.matchZeros = zeros;
            const std::vector<std::string> args =
                rewrite ? std::vector<std::string>{"-boot"} : std::vector<std::string>{};
            ShellRig r(cfg, args);
            ASSERT_TRUE(r.core->FormShow());
            r.core->TB_WriteClick();
            EXPECT_EQ(r.core->LastVerdict(), Verdict::Ok);
            EXPECT_EQ(r.rw.romVersion(), pl::kNewRomVersion);
            EXPECT_EQ(r.rw.chipVersion(), pl::kNewChipVersion);
            EXPECT_TRUE(r.rw.appIntact());
        }
    }
}

// The version texts are the R/W's bytes. The logs of both programs show them escaped, each on
// its own line; the verdict compares the first four bytes as they came.
TEST(UpdateSequence, VersionBytesAreLoggedEscapedAndJudgedRaw) {
    const auto hasControlByte = [](const std::vector<std::string>& lines) {
        for (const auto& l : lines)
            for (const char ch : l)
                if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return true;
        return false;
    };
    const struct {
        const char* what;
        std::string rom, chip;
        std::string romShown, chipShown;
        Verdict verdict;
    } cases[] = {
        // A terminal reset and a line end after the four characters that count.
        {"control bytes after the first four", "V2.40R101", "V2.4\x1B" "c\r\nX", "V2.40R101",
         "V2.4\\x1Bc\\x0D\\x0AX", Verdict::Ok},
        // The text of an escape against the byte it stands for: they differ, and so do the lines.
        {"escape text against escape byte", "\\x1BR1012", "\x1B" "C101234x", "\\\\x1BR1012",
         "\\x1BC101234x", Verdict::Ng},
    };
    for (const auto& c : cases) {
        ShellRig r(simConfig(), {}, true, c.rom);
        r.runner.chipImage = pl::chipFirmwareHex(c.chip);
        ASSERT_TRUE(r.core->FormShow()) << c.what;
        r.core->TB_WriteClick();

        EXPECT_EQ(r.core->LastVerdict(), c.verdict) << c.what;
        EXPECT_EQ(r.rw.romVersion(), c.rom) << c.what;
        EXPECT_TRUE(r.logged("ROM Version : " + c.romShown)) << c.what;
        EXPECT_TRUE(r.logged("Chip Version : " + c.chipShown)) << c.what;
        EXPECT_FALSE(hasControlByte(r.memo.history())) << c.what;
        const auto& chipLog = r.runner.chipLog;
        EXPECT_NE(std::find(chipLog.begin(), chipLog.end(),
                            "チップファームウェアバージョン : " + c.chipShown),
                  chipLog.end())
            << c.what;
        EXPECT_FALSE(hasControlByte(chipLog)) << c.what;
    }
}

// After a failed write the R/W waits in boot mode; the second attempt in rewrite mode sends no
// program-mode request, writes the whole ROM, and leaves the write commands disabled.
TEST(UpdateSequence, RewriteModeAfterAFailedWriteRecoversTheRW) {
    QTemporaryDir state;
    pyx::sim::SimConfig cfg = ShellRig::config({{FaultKind::Nak, "program", 100}});
    cfg.stateDir = state.path().toStdString();
    {
        ShellRig failed(cfg);
        ASSERT_TRUE(failed.core->FormShow());
        failed.core->TB_WriteClick();
        ASSERT_EQ(failed.core->FailedStage(), 3);
    }
    cfg.faults.clear();
    ShellRig r(cfg, {"-boot"});
    ASSERT_TRUE(r.rw.inBootMode());
    ASSERT_TRUE(r.core->FormShow());
    r.core->TB_WriteClick();
    EXPECT_EQ(r.core->LastVerdict(), Verdict::Ok);
    EXPECT_EQ(r.rw.romVersion(), pl::kNewRomVersion);
    EXPECT_EQ(r.rw.chipVersion(), pl::kNewChipVersion);
    EXPECT_FALSE(r.logged("NG: SetProgMode"));
    EXPECT_TRUE(r.logged("再書き込みモードで、ファームのアップデートを実行します。"));
    EXPECT_FALSE(r.window.writeEnabled);
    ASSERT_EQ(r.runner.calls.size(), 1u);
    EXPECT_EQ(r.runner.calls[0].args.front(), "-IP"); // rewrite mode counts the chip as answered
    r.core->FormCloseQuery();
    const IniFile ini = IniFile::load(r.core->SettingsPath().toStdString());
    EXPECT_EQ(ini.readInteger("Option", "fCpuProg", -1), 0);
}

struct FailureCase {
    const char* name;
    std::vector<Fault> faults;
    bool runChip;
    int failedStage;
    std::string ngLine; // empty: none expected
    std::vector<std::string> advice;
};

TEST(UpdateSequence, EachFailureGivesItsStageVerdictAndAdvice) {
    const FailureCase cases[] = {
        {"boot setup", {{FaultKind::Nak, "device", 1}}, true, 0, "書込設定   : NG", kAdviceCheck},
        {"ID check", {{FaultKind::Silence, "enter", 1}}, true, 1, "ID照合     : NG", kAdviceRetry},
        {"erase", {{FaultKind::Nak, "erase", 5}}, true, 2, "初期化     : NG", kAdviceRetry},
        {"write", {{FaultKind::Nak, "program", 100}}, true, 3, "書き込み   : NG", kAdviceWrite},
        // The verification names its failure in the normal log, not only among debug lines.
        {"verify", {{FaultKind::Corrupt, "crc", 1}}, true, 4, "データ照合 : NG", kAdviceRetry},
        {"ROM version",
         {{FaultKind::Silence, "rom-version", 3}},
         true,
         0,
         "NG : Get ROM Version",
         kAdviceCheck},
        {"chip not written", {}, false, 0, "NG : CHIPとバージョン番号が異っています", kAdviceCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRig r(ShellRig::config(c.faults));
        r.runner.runChip = c.runChip;
        ASSERT_TRUE(r.core->FormShow());
        r.core->TB_WriteClick();
        EXPECT_EQ(r.core->LastVerdict(), Verdict::Ng);
        EXPECT_EQ(r.core->FailedStage(), c.failedStage);
        EXPECT_TRUE(r.core->FailedRunStage().has_value());
        if (!c.ngLine.empty()) {
            EXPECT_TRUE(r.logged(c.ngLine));
        }
        if (c.failedStage != 4) {
            EXPECT_FALSE(r.logged("データ照合 : NG"));
        }
        // The verdict line stays, red, with the versions read in this run only.
        EXPECT_EQ(r.window.verdictLine.rfind("アップデート失敗", 0), 0u) << r.window.verdictLine;
        EXPECT_EQ(r.window.verdictLine.find("ROM Version") != std::string::npos,
                  r.logged(std::string("ROM Version : ") + pl::kNewRomVersion))
            << r.window.verdictLine;
        EXPECT_EQ(r.window.verdictColour, pyx::updater::VerdictColour::Red);
        EXPECT_EQ(r.window.status, "アップデートに失敗しました");
        std::vector<std::string> expected = {"アップデートに失敗しました。", ""};
        expected.insert(expected.end(), c.advice.begin(), c.advice.end());
        EXPECT_EQ(r.linesFrom("アップデートに失敗しました。"), expected);
        EXPECT_EQ(r.window.label1, "NG");
        EXPECT_EQ(r.window.colour, pyx::updater::VerdictColour::Red);
        EXPECT_EQ(r.window.sounds, (std::vector<Sound>{Sound::Alarm1}));
        EXPECT_FALSE(r.window.writeEnabled);
        EXPECT_TRUE(r.window.mainEnabled);
        EXPECT_TRUE(r.window.has("finish"));
    }
}

// The R/W stops answering the chip version after the one at start-up. After the 200 ms pause
// and the restart request that end the chip stage, the wait for the application gives it as long
// as one question with the whole 4000 ms reply time, then the final poll asks once more with its
// own 4000 ms: the verdict comes 8.2 s after the ROM version was read.
// An unattended run has no dialog with a rewrite setting: after a failed write its advice also
// names the command that writes again, with the R/W's address and port; other failures do not.
TEST(UpdateSequence, UnattendedAdviceNamesTheRewriteCommand) {
    const std::string command = "画面を使わない場合は PYXFWUpdateLAN -boot --auto --addr " +
                                std::string(kRw) + " --port 9004 で再書き込みを行ってください。";
    const struct {
        const char* name;
        Fault fault;
        bool named;
    } cases[] = {{"write", {FaultKind::Nak, "program", 100}, true},
                 {"erase", {FaultKind::Nak, "erase", 5}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRig r(ShellRig::config({c.fault}), {}, true, pl::kNewRomVersion, true);
        ASSERT_TRUE(r.core->FormShow());
        r.core->TB_WriteClick();
        std::vector<std::string> expected = {"アップデートに失敗しました。", ""};
        const auto advice = c.named ? kAdviceWrite : kAdviceRetry;
        expected.insert(expected.end(), advice.begin(), advice.end());
        if (c.named) expected.push_back(command);
        EXPECT_EQ(r.linesFrom("アップデートに失敗しました。"), expected);
        // The verdict a program reads carries the same advice lines.
        expected.erase(expected.begin(), expected.begin() + 2);
        EXPECT_EQ(r.core->RunAdvice(), expected);
    }
}

// The R/W loses its power during the chip write: the chip updater gives up and ends. The log and
// the step title say at once that the chip was not written, and the title keeps saying so while
// the versions are checked as after any chip stage.
TEST(UpdateSequence, AFailedChipWriteIsNamedAtOnceAndTheVersionCheckStillRuns) {
    ShellRig r(ShellRig::config({{FaultKind::PowerCut, "chip-block", 300}}));
    ASSERT_TRUE(r.core->FormShow());
    r.timeLogLines();
    r.core->TB_WriteClick();
    EXPECT_EQ(r.core->LastVerdict(), Verdict::Ng);
    const std::string failed = "内蔵CHIP用ファームの書き込み : NG";
    const std::uint64_t named = r.timeOf(failed);
    ASSERT_NE(named, ~std::uint64_t(0));
    EXPECT_GE(named, r.runner.endedAt);
    EXPECT_LT(named - r.runner.endedAt, 3000u);
    EXPECT_EQ(r.window.titles.back(), failed);
    EXPECT_EQ(r.linesFrom("内蔵CHIP用ファームの書き込みを開始"),
              (std::vector<std::string>{"内蔵CHIP用ファームの書き込みを開始", failed,
                                        "NG : CHIPバージョンが取得出来ません",
                                        "アップデートに失敗しました。", "", kAdviceCheck[0],
                                        kAdviceCheck[1], kAdviceCheck[2]}));
    EXPECT_TRUE(r.window.has("show")); // the dialog is back for the version check
    // The run failed in the chip stage, although the version check ran after it.
    EXPECT_EQ(r.core->FailedRunStage(), pyx::updater::RunStage::Chip);
}

// After its update the window builds a new engine for the next R/W and writes the chip updater
// out again; an unattended run ends after its one update, keeps the engine it ran with and leaves
// the file as it was. Both keep the address the run was given (what is saved at the end).
TEST(UpdateSequence, AnUnattendedRunWritesNoChipUpdaterForANextRW) {
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "window");
        ShellRig r(ShellRig::config(), {}, true, pl::kNewRomVersion, unattended);
        ASSERT_TRUE(r.core->FormShow());
        const QString extracted = r.programDir() + "/PYXCHIPFWUpdateLAN" + kChipFile;
        {
            QFile f(extracted);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("a chip updater left by the start");
        }
        ASSERT_EQ(r.core->engine().TCPIPPara.TCPServAddr, kRw); // as the dialog set it
        r.core->TB_WriteClick();
        EXPECT_EQ(r.core->LastVerdict(), Verdict::Ok);
        EXPECT_TRUE(r.core->UpdateDone());
        QFile f(extracted);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), unattended ? QByteArray("a chip updater left by the start")
                                          : QByteArray("chip updater program"));
        EXPECT_EQ(r.core->engine().TCPIPPara.TCPServAddr, kRw);
        EXPECT_EQ(r.core->engine().Ready, unattended);
    }
}

TEST(UpdateSequence, MissingChipVersionAfterTheRunIsReported) {
    std::vector<Fault> silent;
    for (int n = 2; n <= 40; ++n) silent.push_back({FaultKind::Silence, "chip-version", n});
    ShellRig r(ShellRig::config(silent));
    r.runner.runChip = false;
    ASSERT_TRUE(r.core->FormShow());
    r.timeLogLines();
    r.core->TB_WriteClick();
    EXPECT_EQ(r.core->LastVerdict(), Verdict::Ng);
    EXPECT_EQ(r.core->FailedStage(), 0);
    const std::vector<std::string> tail = {"NG : CHIPバージョンが取得出来ません",
                                           "アップデートに失敗しました。", ""};
    std::vector<std::string> expected = tail;
    expected.insert(expected.end(), kAdviceCheck.begin(), kAdviceCheck.end());
    EXPECT_EQ(r.linesFrom("NG : CHIPバージョンが取得出来ません"), expected);
    EXPECT_EQ(r.window.sounds, (std::vector<Sound>{Sound::Alarm1}));
    const std::uint64_t romRead = r.timeOf("制御マイコン用ファームの書き込みが正常に終了");
    const std::uint64_t verdict = r.timeOf("NG : CHIPバージョンが取得出来ません");
    ASSERT_LT(romRead, verdict);
    EXPECT_GE(verdict - romRead, 8200u);
    EXPECT_LT(verdict - romRead, 8220u);
}

// After the chip stage the R/W restarts its application, which takes no request for a while; the
// first CHIP version question is lost. The wait asks again and ends soon after the application
// listens, not after the lost question's whole 4000 ms reply time; the completion stage then
// reads and judges the version as always.
TEST(UpdateSequence, AfterTheChipStageTheWaitEndsSoonAfterTheApplicationAnswers) {
    ShellRig r;
    ASSERT_TRUE(r.core->FormShow());
    r.timeLogLines();
    r.core->TB_WriteClick();
    ASSERT_EQ(r.core->LastVerdict(), Verdict::Ok);
    ASSERT_EQ(r.runner.calls.size(), 1u);
    const std::string chipLine = std::string("Chip Version : ") + pl::kNewChipVersion;
    EXPECT_EQ(r.linesFrom(chipLine),
              (std::vector<std::string>{chipLine, "", "内蔵CHIP用ファームの書き込みが正常に終了", "",
                                        "アップデートが正常に終了しました。", ""}));
    // From the chip updater's end: the 200 ms pause before the restart request, the R/W's own
    // restart until its application listens, then at most one short question more.
    const std::uint64_t restart = 200 + pyx::sim::kBootEntryMs + pyx::sim::kAppStartMs;
    const std::uint64_t answered = r.timeOf(chipLine);
    ASSERT_LT(r.runner.endedAt, answered);
    EXPECT_GE(answered - r.runner.endedAt, restart);
    EXPECT_LT(answered - r.runner.endedAt, restart + 300);
}

// Without any chip updater file the run skips the chip stage silently and judges the chip only
// by its version, which here is already the new one.
TEST(UpdateSequence, WithoutChipUpdaterFileTheChipIsJudgedByItsVersion) {
    pyx::sim::SimConfig cfg = ShellRig::config();
    QTemporaryDir state;
    cfg.stateDir = state.path().toStdString();
    {
        ShellRig first(cfg);
        ASSERT_TRUE(first.core->FormShow());
        first.core->TB_WriteClick();
        ASSERT_EQ(first.core->LastVerdict(), Verdict::Ok);
    }
    ShellRig r(cfg, {}, /*embedChipUpdater=*/false);
    ASSERT_TRUE(r.core->FormShow());
    r.core->TB_WriteClick();
    EXPECT_EQ(r.core->LastVerdict(), Verdict::Ok);
    EXPECT_TRUE(r.runner.calls.empty());
    EXPECT_FALSE(r.logged("内蔵CHIP用ファームの書き込みを開始"));
}

// A chip updater that cannot be written (anywhere) or cannot be started: the run names what
// failed and where, and its advice is about that, not about the connection; a copy left from an
// older updater is not started in its place.
TEST(UpdateSequence, AChipUpdaterThatCannotBeWrittenOrStartedIsNamedWithAdviceThatHelps) {
    const std::vector<std::string> advice = pyx::updater::AdviceLines(pyx::updater::kChipUpdaterStage);
    {
        ShellRig r;
        r.runner.startError = 1;
        ASSERT_TRUE(r.core->FormShow());
        r.core->TB_WriteClick();
        EXPECT_EQ(r.core->LastVerdict(), Verdict::Ng);
        EXPECT_EQ(r.core->FailedStage(), pyx::updater::kChipUpdaterStage);
        EXPECT_TRUE(r.logged("内蔵CHIP用ファームの書き込みプログラムを起動できません（エラー 1）: " +
                             QDir::toNativeSeparators(r.core->WorkDir() + kChipFile).toStdString()));
        std::vector<std::string> expected = {"アップデートに失敗しました。", ""};
        expected.insert(expected.end(), advice.begin(), advice.end());
        EXPECT_EQ(r.linesFrom("アップデートに失敗しました。"), expected);
    }
    {
        ShellRig r;
        // Older copies beside the program; folders where the new file would go, both places.
        const QString beside = r.programDir() + "/PYXCHIPFWUpdateLAN" + kChipFile;
        const QString perUser = r.root.path() + "/data/OSKEVA/PYXFWUpdateLAN" + kChipFile;
        QFile::remove(beside);
        ASSERT_TRUE(QDir().mkpath(beside + "/blocked"));
        ASSERT_TRUE(QDir().mkpath(perUser + "/blocked"));
        r.core->BuildEngine();
        ASSERT_TRUE(r.core->FormShow());
        const std::string problem =
            "内蔵CHIP用ファームの書き込みプログラムを保存できません（フォルダです）: " +
            QDir::toNativeSeparators(beside).toStdString() +
            "、（フォルダです）: " + QDir::toNativeSeparators(perUser).toStdString();
        EXPECT_TRUE(r.logged(problem)); // told at the start already
        r.core->TB_WriteClick();
        EXPECT_TRUE(r.runner.calls.empty());
        EXPECT_EQ(r.core->LastVerdict(), Verdict::Ng);
        EXPECT_EQ(r.linesFrom("NG : CHIPとバージョン番号が異っています").back(), advice.back());
        EXPECT_FALSE(r.logged("R/Wの接続、設定を確認してください。"));
    }
}

// The versioned chip updater in the work folder is started in preference to the extracted one.
TEST(UpdateSequence, VersionedChipUpdaterIsStartedFirst) {
    ShellRig r;
    const QString versioned =
        r.core->WorkDir() + "/PYXCHIPFWUpdateLAN1100" + pyx::updater::executableSuffix();
    QFile f(versioned);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(r.core->FormShow());
    r.core->TB_WriteClick();
    ASSERT_EQ(r.runner.calls.size(), 1u);
    EXPECT_EQ(r.runner.calls[0].path, versioned);
}

// The first command on an R/W that was not found shows the status text and does nothing else.
TEST(UpdateSequence, NotReadyShowsTheStatusMessageOnly) {
    ShellRig r(ShellRig::config({{FaultKind::Silence, "rom-version", 2}}));
    ASSERT_TRUE(r.core->FormShow()); // found, but the version check failed
    ASSERT_FALSE(r.core->engine().Ready);
    r.core->TB_WriteClick();
    EXPECT_EQ(r.window.errorBoxes,
              (std::vector<std::string>{"R/Wモジュールが見つかりませんでした。"}));
    EXPECT_FALSE(r.window.has("open"));
    EXPECT_EQ(r.core->LastVerdict(), Verdict::None);
}

TEST(UpdateSequence, ImageThatFailedToLoadStopsBeforeTheDialog) {
    ShellRig r;
    ASSERT_TRUE(r.core->FormShow());
    r.core->engine().image().setImageLoaded(false);
    r.core->RunFirmwareUpdate();
    EXPECT_TRUE(r.logged("ＲＯＭデータがありません。読み込んでから再実行してください"));
    EXPECT_TRUE(r.window.events.empty());
}

TEST(UpdateSequence, CancelledDialogAtFirstShowAsksToClose) {
    ShellRig r;
    r.window.confirmDialog = false;
    EXPECT_FALSE(r.core->FormShow());
    EXPECT_EQ(r.window.closeRequests, 1);
}

// Only the first dropped file is loaded; a file the engine rejects gives the NG line.
TEST(FileDrop, FirstFileOnly) {
    ShellRig r;
    const QString good = r.root.path() + "/new.mot";
    const QString bad = r.root.path() + "/notes.txt";
    for (const auto& [path, text] : {std::pair{good, pl::controlFirmwareMot(pl::kNewRomVersion)},
                                     std::pair{bad, std::string("x")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    struct Case {
        std::vector<std::string> files;
        const char* line;
    } cases[] = {
        {{good.toStdString(), bad.toStdString()}, "OK: Read ROM Data"},
        {{bad.toStdString(), good.toStdString()}, "NG: Read ROM Data"},
    };
    for (const auto& c : cases) {
        r.core->DropFiles(c.files);
        EXPECT_EQ(r.core->DroppedFile(), c.files.front());
        EXPECT_EQ(r.memo.history().back(), c.line);
    }
    const auto before = r.memo.history().size();
    r.core->DropFiles({});
    EXPECT_EQ(r.memo.history().size(), before);
}

} // namespace

namespace {

// Only the link settings come from the file; the writer settings start from fixed values and the
// fixed target goes back at close.
TEST(SettingsAtStart, OnlyTheLinkSettingsAreTakenFromTheFile) {
    QTemporaryDir dir;
    const QString program = dir.path() + "/PYXFWUpdateLAN";
    IniFile ini;
    for (const auto& [k, v] :
         std::vector<std::pair<std::string, std::string>>{{"fCPUType", "6"},
                                                          {"freq", "1000"},
                                                          {"teibai1", "8"},
                                                          {"TCPServAddr", "10.16.77.170"},
                                                          {"TCPServPort", "10777"},
                                                          {"TCPPort", "x"}})
        ini.setValue("Option", k, v);
    ASSERT_TRUE(ini.save((program + ".ini").toStdString()));

    pyx::VirtualWorld world;
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::MemoRecorder memo;
    RecordingWindow window;
    InProcessChipRunner runner{pc, pc, dir.path()};
    pyx::updater::Payloads payloads;
    pyx::updater::CoreSetup setup;
    setup.programPath = program;
    pyx::updater::UpdaterCore core(pc, memo, window, window, runner, payloads, setup);

    const auto& e = core.engine();
    EXPECT_EQ(e.RS232CPara.fCPUType, 5);
    EXPECT_FLOAT_EQ(e.RS232CPara.freq, 13.56f);
    EXPECT_EQ(e.RS232CPara.teibai1, 4);
    EXPECT_EQ(e.TCPIPPara.TCPServAddr, "10.16.77.170");
    EXPECT_EQ(e.TCPIPPara.TCPServPort, 10777);
    EXPECT_EQ(e.TCPIPPara.TCPPort, 9004); // not an integer: the default

    core.writer().fCPUType = 7; // RX63T chosen in the settings dialog
    core.ApplyWriterSettings();
    core.FormCloseQuery();
    const IniFile saved = IniFile::load((program + ".ini").toStdString());
    EXPECT_EQ(saved.readInteger("Option", "fCPUType", 0), 5);
    EXPECT_EQ(saved.readInteger("Option", "freq", 0), 1356);
    EXPECT_EQ(saved.readInteger("Option", "teibai1", 0), 4);
    EXPECT_EQ(saved.readInteger("Option", "TCPPort", 0), 9004);
}

} // namespace
