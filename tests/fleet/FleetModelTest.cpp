// pyx-fleet's decisions: the state of a scanned address, what an update does with it, what an
// updater run's output says, and the exit code and JSON a production line reads.
#include "FleetModel.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace pyx::fleet;

const Carried kCarried{"V2.40R101", "V2.40C101"};

DeviceScan scan(bool xport, std::optional<std::string> rom, std::optional<std::string> chip) {
    DeviceScan d;
    d.address = 0x0A000001;
    d.xport.answered = xport;
    if (xport) {
        d.xport.mac = "00-20-4A-9C-31-07";
        d.xport.firmware = "6.8";
    }
    d.rom = std::move(rom);
    d.chip = std::move(chip);
    return d;
}

// An R/W another program of this machine works on: not asked, so nothing is known of it.
DeviceScan busy() {
    DeviceScan d = scan(true, std::nullopt, std::nullopt);
    d.busy = "in use";
    return d;
}

TEST(FleetModel, StateOfAnAddressAndWhatAnUpdateDoesWithIt) {
    struct Case {
        DeviceScan device;
        ScanState state;
        Plan plan, forced;
    } const cases[] = {
        {scan(true, "V2.40R101", "V2.40C101"), ScanState::Current, Plan::Skip, Plan::Plain},
        {scan(true, "V2.31R097", "V2.31C097"), ScanState::Outdated, Plan::Plain, Plan::Plain},
        // only one of the two carried versions: still to be updated
        {scan(true, "V2.40R101", "V2.31C097"), ScanState::Outdated, Plan::Plain, Plan::Plain},
        {scan(true, "V2.31R097", "V2.40C101"), ScanState::Outdated, Plan::Plain, Plan::Plain},
        {scan(true, "V2.40R101", std::nullopt), ScanState::ChipNotAnswering, Plan::Plain,
         Plan::Plain},
        {scan(true, std::nullopt, std::nullopt), ScanState::NoApplication, Plan::Rewrite,
         Plan::Rewrite},
        {scan(false, std::nullopt, std::nullopt), ScanState::NoAnswer, Plan::NotFound,
         Plan::NotFound},
        {busy(), ScanState::Busy, Plan::Busy, Plan::Busy},
    };
    for (const Case& c : cases) {
        const ScanState s = classify(c.device, kCarried);
        EXPECT_EQ(s, c.state) << stateName(c.state);
        EXPECT_EQ(planFor(s, false), c.plan) << stateName(c.state);
        EXPECT_EQ(planFor(s, true), c.forced) << stateName(c.state);
    }
}

std::vector<std::string> feed(RunWatch& w, const std::vector<std::string>& lines) {
    std::vector<std::string> stages;
    for (const std::string& l : lines) {
        w.line(l);
        stages.push_back(w.stage() + " " + std::to_string(w.percent()));
    }
    return stages;
}

TEST(FleetModel, RunOutputGivesStageAndPercent) {
    RunWatch w;
    const auto stages = feed(w, {"ROM Version : V2.31R097",
                                 "Find PYX R/W ",
                                 "CHIP Version : V2.31C097",
                                 "",
                                 "",
                                 "書込設定   : OK",
                                 "ID照合     : OK",
                                 "初期化     : OK",
                                 "書き込み   : OK",
                                 "ROM Version : V2.40R101",
                                 "",
                                 "制御マイコン用ファームの書き込みが正常に終了",
                                 "",
                                 "内蔵CHIP用ファームの書き込みを開始",
                                 "Chip Version : V2.40C101",
                                 "",
                                 "内蔵CHIP用ファームの書き込みが正常に終了",
                                 "",
                                 "アップデートが正常に終了しました。",
                                 ""});
    EXPECT_EQ(stages[0], "接続 0");
    EXPECT_EQ(stages[1], "書込設定 3");
    EXPECT_EQ(stages[5], "ID照合 10");
    EXPECT_EQ(stages[8], "データ照合 55");
    EXPECT_EQ(stages[9], "データ照合 55"); // the ROM version read back is no milestone
    EXPECT_EQ(stages[13], "CHIP書き込み 65");
    EXPECT_EQ(stages.back(), "OK 100");
    EXPECT_TRUE(w.advice().empty());
}

TEST(FleetModel, NotFoundIsSeenInTheRunOutput) {
    RunWatch w;
    feed(w, {"R/Wモジュールが見つかりませんでした。", "R/Wの接続を確認してください。"});
    EXPECT_TRUE(w.notFound());
    EXPECT_TRUE(w.advice().empty());
}

TEST(FleetModel, AdviceIsTheLinesAfterTheFailureOnly) {
    RunWatch w;
    feed(
        w,
        {"再書き込みモードで、ファームのアップデートを実行します。", "書込設定   : OK",
         "ID照合     : OK", "初期化     : OK",
         // an advice text before the failure is not advice of this run
         "R/Wの接続、設定を確認してください。", "書き込み   : NG", "アップデートに失敗しました。",
         "", "ソフトを終了し、R/Wの電源を入れ直してください。",
         "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。",
         "Find PYX R/W "});
    EXPECT_EQ(w.stage(), "NG");
    EXPECT_EQ(w.percent(), 15);
    EXPECT_EQ(w.advice(),
              (std::vector<std::string>{
                  "ソフトを終了し、R/Wの電源を入れ直してください。",
                  "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行っ"
                  "てください。"}));
}

TEST(FleetModel, VerdictRecoveryAndExitCode) {
    EXPECT_EQ(runVerdict(false, 0, false), Verdict::Ok);
    EXPECT_EQ(runVerdict(false, 1, false), Verdict::Ng);
    EXPECT_EQ(runVerdict(false, 2, true), Verdict::NotFound);
    // refused (another run holds the R/W, or its arguments): not an absent R/W
    EXPECT_EQ(runVerdict(false, 2, false), Verdict::Ng);
    EXPECT_EQ(runVerdict(false, 3, false), Verdict::Ng);
    EXPECT_EQ(runVerdict(true, 0, false), Verdict::Ng); // a crash is never OK
    EXPECT_EQ(errorLines("QStandardPaths: XDG_RUNTIME_DIR not set\nThis plugin does not support "
                         "raise()\r\n\nPYXFWUpdateLAN: busy\n"),
              std::vector<std::string>{"PYXFWUpdateLAN: busy"});

    // One automatic recovery, only when the application answers after the NG.
    EXPECT_TRUE(recoveryRun(Verdict::Ng, 1, true));
    EXPECT_FALSE(recoveryRun(Verdict::Ng, 1, false));
    EXPECT_FALSE(recoveryRun(Verdict::Ng, 2, true));
    EXPECT_FALSE(recoveryRun(Verdict::Ok, 1, true));
    EXPECT_FALSE(recoveryRun(Verdict::NotFound, 1, true));

    auto code = [](std::initializer_list<Verdict> vs) {
        std::vector<DeviceUpdate> ds(vs.size());
        std::size_t i = 0;
        for (Verdict v : vs) ds[i++].verdict = v;
        return updateExitCode(ds);
    };
    EXPECT_EQ(code({Verdict::Ok, Verdict::Skipped}), 0);
    EXPECT_EQ(code({Verdict::Ok, Verdict::Ng}), 1);
    EXPECT_EQ(code({Verdict::Ok, Verdict::NotStarted}), 1);
    EXPECT_EQ(code({Verdict::Ng, Verdict::NotFound, Verdict::Ok}), 2);
}

TEST(FleetModel, JsonHasTheKeysAndNullsWhereUnknown) {
    const QJsonArray s = scanJson(
        {scan(true, "V2.31R097", std::nullopt), scan(false, std::nullopt, std::nullopt)}, kCarried);
    ASSERT_EQ(s.size(), 2);
    const QJsonObject a = s[0].toObject(), b = s[1].toObject();
    EXPECT_EQ(a.keys(), (QStringList{"address", "chip_version", "mac", "rom_version", "state",
                                     "xport_firmware"}));
    EXPECT_EQ(a["address"].toString(), "10.0.0.1");
    EXPECT_EQ(a["state"].toString(), "chip-not-answering");
    EXPECT_EQ(a["rom_version"].toString(), "V2.31R097");
    EXPECT_TRUE(a["chip_version"].isNull());
    EXPECT_EQ(b["state"].toString(), "no-answer");
    EXPECT_TRUE(b["mac"].isNull());
    EXPECT_TRUE(b["xport_firmware"].isNull());

    DeviceUpdate ng{0x0A000002,
                    Verdict::Ng,
                    "V2.31R097",
                    "V2.31C097",
                    std::nullopt,
                    std::nullopt,
                    1,
                    12.34,
                    "/w/10.0.0.2/1/PYXFWUpdateLAN.log",
                    {"ソフトを終了し、R/Wの電源を入れ直してください。"}};
    const QJsonObject u = updateJson({ng})[0].toObject();
    EXPECT_EQ(u.keys(), (QStringList{"address", "advice", "attempts", "chip_after", "chip_before",
                                     "log", "rom_after", "rom_before", "seconds", "verdict"}));
    EXPECT_EQ(u["verdict"].toString(), "NG");
    EXPECT_TRUE(u["rom_after"].isNull());
    EXPECT_EQ(u["chip_before"].toString(), "V2.31C097");
    EXPECT_EQ(u["attempts"].toInt(), 1);
    EXPECT_DOUBLE_EQ(u["seconds"].toDouble(), 12.3);
    EXPECT_EQ(u["advice"].toArray().size(), 1);
    DeviceUpdate skip;
    skip.verdict = Verdict::Skipped;
    const QJsonObject skipped = updateJson({skip})[0].toObject();
    EXPECT_EQ(skipped["verdict"].toString(), "skipped");
    EXPECT_TRUE(skipped["advice"].toArray().isEmpty());
    EXPECT_TRUE(skipped["log"].isNull());
}

} // namespace
