// pyx-fleet's decisions: the state of a scanned address, what an update does with it, what an
// updater run's output says, and the exit code and JSON a production line reads.
#include "FleetModel.h"
#include "ProgressView.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>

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
    std::vector<std::string> seen;
    for (const std::string& l : lines) {
        w.line(l);
        seen.push_back(w.stage() + " " + std::to_string(w.percent()));
    }
    return seen;
}

// The run's JSON lines as PYXFWUpdateLAN --auto --progress=json writes them (keys in any order);
// log lines, blank lines and anything that is no JSON object change nothing.
TEST(FleetModel, RunProgressLinesGiveStageAndPercent) {
    RunWatch w;
    const auto seen =
        feed(w, {R"({"event":"stage","stage":"search"})",
                 R"({"event":"version","part":"rom","stage":"search","version":"V2.31R097"})",
                 R"({"event":"stage","stage":"erase"})",
                 R"({"percent":40,"event":"percent","stage":"erase"})",
                 R"({"event":"log","text":"書き込み   : NG"})", "アップデートに失敗しました。",
                 "{not json", "", R"({"event":"stage","stage":"write"})",
                 R"({"event":"percent","stage":"write","percent":7})",
                 R"({"event":"stage","stage":"some-later-stage"})",
                 R"({"advice":null,"advice_lines":[],"chip":"V2.40C101","event":"verdict",)"
                 R"("exit_code":0,"rom":"V2.40R101","verdict":"OK"})"});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"接続 -1", "接続 -1", "初期化 -1", "初期化 40", "初期化 40",
                                        "初期化 40", "初期化 40", "初期化 40", "書き込み -1",
                                        "書き込み 7", "some-later-stage -1", "OK 100"}));
    EXPECT_EQ(w.verdict(), "OK");
    EXPECT_FALSE(w.notFound());
    EXPECT_TRUE(w.advice().empty());
    // The versions the run read at its end, which the fleet takes instead of asking again.
    ASSERT_TRUE(w.verdictEvent().has_value());
    EXPECT_EQ(w.verdictEvent()->rom, "V2.40R101");
    EXPECT_EQ(w.verdictEvent()->chip, "V2.40C101");
}

// The verdict as the updater writes it is the verdict the fleet reads, field by field.
TEST(FleetModel, VerdictEventReadsBackAsWritten) {
    pyx::updater::RunVerdict ok;
    ok.verdict = "OK";
    ok.exitCode = 0;
    ok.rom = "V2.40R101";
    ok.chip = "V2.40C101";
    pyx::updater::RunVerdict ng;
    ng.verdict = "NG";
    ng.exitCode = 1;
    ng.advice = "chip-updater-folder";
    ng.failedStage = "chip";
    ng.adviceLines = {"上記のフォルダ", "もう一度"};
    ng.rom = "V2.40R101";
    pyx::updater::RunVerdict refused;
    refused.verdict = "refused";
    refused.exitCode = 3;
    refused.reason = "署名が違います";
    for (const pyx::updater::RunVerdict& v : {ok, ng, refused}) {
        QJsonObject o = pyx::updater::VerdictFields(v);
        o.insert("event", "verdict");
        RunWatch w;
        w.line(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
        ASSERT_TRUE(w.verdictEvent().has_value()) << v.verdict;
        const pyx::updater::RunVerdict& got = *w.verdictEvent();
        EXPECT_EQ(got.verdict, v.verdict);
        EXPECT_EQ(got.exitCode, v.exitCode) << v.verdict;
        EXPECT_EQ(got.reason, v.reason) << v.verdict;
        EXPECT_EQ(got.advice, v.advice) << v.verdict;
        EXPECT_EQ(got.failedStage, v.failedStage) << v.verdict;
        EXPECT_EQ(got.adviceLines, v.adviceLines) << v.verdict;
        EXPECT_EQ(got.rom, v.rom) << v.verdict;
        EXPECT_EQ(got.chip, v.chip) << v.verdict;
    }
}

TEST(FleetModel, VerdictLineGivesNotFoundAndAdvice) {
    RunWatch notFound;
    feed(notFound, {R"({"event":"stage","stage":"search"})",
                    R"({"advice":"check-connection","advice_lines":[],"event":"verdict",)"
                    R"("exit_code":2,"verdict":"not-found"})"});
    EXPECT_TRUE(notFound.notFound());

    RunWatch ng;
    feed(ng, {R"({"event":"log","text":"R/Wの接続、設定を確認してください。"})",
              R"({"advice":"power-cycle-rewrite","advice_lines":["電源を入れ直す","-boot で"],)"
              R"("event":"verdict","exit_code":1,"verdict":"NG"})"});
    EXPECT_FALSE(ng.notFound());
    EXPECT_EQ(ng.stage(), "NG");
    EXPECT_EQ(ng.percent(), -1);
    EXPECT_EQ(ng.advice(), (std::vector<std::string>{"電源を入れ直す", "-boot で"}));

    RunWatch refused; // another program holds the R/W: exit code 2, but not an absent R/W
    feed(refused, {R"({"event":"verdict","exit_code":2,"verdict":"refused"})"});
    EXPECT_FALSE(refused.notFound());
    EXPECT_EQ(refused.verdict(), "refused");
}

// Written to a file or pipe, the progress is a plain line at each stage and at each quarter of a
// stage's percent, so that a log shows how far each R/W got.
TEST(FleetModel, PlainProgressShowsEachQuarterOfAStage) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ProgressView view(f, false);
    const Ipv4 a = 0x7F000002;
    for (int percent : {-1, 10, 30, 30, 49, 50, 99, 100}) view.set(0, a, "書き込み", percent, 1.0);
    view.set(0, a, "データ照合", -1, 2.0);
    std::rewind(f);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    EXPECT_EQ(text, progressLine(a, "書き込み", -1, 1.0) + "\n" +
                        progressLine(a, "書き込み", 30, 1.0) + "\n" +
                        progressLine(a, "書き込み", 50, 1.0) + "\n" +
                        progressLine(a, "書き込み", 99, 1.0) + "\n" +
                        progressLine(a, "書き込み", 100, 1.0) + "\n" +
                        progressLine(a, "データ照合", -1, 2.0) + "\n");
    // A stage without a percent leaves its column blank.
    const auto tail = [](const std::string& line) { return line.substr(line.size() - 13); };
    EXPECT_EQ(tail(progressLine(a, "書き込み", 30, 1.0)), " 30%     1.0s");
    EXPECT_EQ(tail(progressLine(a, "データ照合", -1, 2.0)), "         2.0s");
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
                    "00-20-4A-00-00-02",
                    Verdict::Ng,
                    "V2.31R097",
                    "V2.31C097",
                    std::nullopt,
                    std::nullopt,
                    1,
                    12.34,
                    "/w/10.0.0.2/1/PYXFWUpdateLAN.log",
                    {"ソフトを終了し、R/Wの電源を入れ直してください。"},
                    {}};
    const QJsonObject u = updateJson({ng})[0].toObject();
    EXPECT_EQ(u.keys(), (QStringList{"address", "advice", "attempts", "chip_after", "chip_before",
                                     "log", "mac", "reason", "rom_after", "rom_before", "seconds",
                                     "verdict"}));
    EXPECT_EQ(u["mac"].toString(), "00-20-4A-00-00-02");
    EXPECT_TRUE(u["reason"].isNull());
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
