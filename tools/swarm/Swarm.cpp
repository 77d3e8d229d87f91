#include "Swarm.h"

#include "Advice.h"
#include "DeviceTiming.h"
#include "FirmwareMemory.h"
#include "SimulatedRW.h"
#include "UpdaterCore.h"
#include "checksum/Checksums.h"
#include "keys/DeploymentKeys.h"
#include "log/Memo.h"
#include "image/FirmwareFacts.h"
#include "platform/VirtualWorld.h"
#include "UpdaterInWorld.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>

namespace pyx::swarm {

namespace {

namespace fw = pyx::firmware;
using pyx::updater::Verdict;
using pyx::sim::FaultKind;

const char* const kPc = "192.168.0.10";
const char* const kChipPc = "192.168.0.11";
const char* const kRw = "192.168.0.200";

// Calm network and the usual device times, for the clean run and for the runs after the user
// has checked the connection as advised.
constexpr PathDelay kCalm{1, 1};

// How many runs the advice may take after the update itself: each of the two faults of a seed
// can spoil one, a stall of the network two (it may outlast a run), the drawn network one (until
// the user checks the connection as advised), the search that finds the microcontroller waiting
// in its boot program one, and a run in rewrite mode one more when the chip was left without
// its firmware: rewrite mode takes the chip to answer and starts the chip updater without its
// boot option, so only the plain run after it writes the chip again.
constexpr int kRecoveryRuns = 7;
// The advice line that has the user check the connection (and the search's own).
const char* const kCheckConnection = "R/Wの接続、設定を確認してください。";
const char* const kCheckConnectionNotFound = "R/Wの接続を確認してください。";

// The main window and its progress dialog, which nobody looks at: the TCP/IP dialog is confirmed
// with the R/W's address, everything else goes nowhere.
class QuietWindow : public pyx::EngineUi, public pyx::updater::SequenceUi, public pyx::TextLabel {
public:
    void setStatusText(const std::string&) override {}
    void setGauge(int) override {}
    std::unique_ptr<pyx::WaitDialog> createWaitDialog() override {
        struct Nothing : pyx::WaitDialog {
            void prepare(const std::string&, const std::string&) override {}
            void show() override {}
            void hide() override {}
        };
        return std::make_unique<Nothing>();
    }
    void showErrorBox(const std::string& t) override { errorBoxes.push_back(t); }
    bool runTcpIpDialog(pyx::TcpIpDialogData& data) override {
        data.para.TCPServAddr = kRw;
        return true;
    }
    void requestClose() override {}
    int cpuProg() const override { return cpuProgSource ? *cpuProgSource : 1; }

    void openConfirm() override {}
    void setConfirmLabel1(const std::string&) override {}
    void setConfirmLabel2(const std::string&) override {}
    void setConfirmVerdictSize() override {}
    void setConfirmLabel1Colour(pyx::updater::VerdictColour) override {}
    void hideConfirm() override {}
    void showConfirm() override {}
    void finishConfirm() override {}
    void setMainEnabled(bool) override {}
    void setWriteCommandsEnabled(bool) override {}
    void setTitle(const std::string&) override {}
    void setVerdictLine(const std::string&, pyx::updater::VerdictColour) override {}
    pyx::TextLabel& addressLabel() override { return *this; }
    void playSound(pyx::updater::Sound) override {}
    void setText(const std::string&) override {}

    const int* cpuProgSource = nullptr;
    std::vector<std::string> errorBoxes;
};

// The R/W on its node with its memories in a state folder, the PC and the chip updater's node.
struct Rig {
    Rig(const Scenario& s, bool calm, bool verbose) : scenario(s) {
        cfg.address = kRw;
        cfg.fast = false;
        cfg.stateDir = (root.path() + "/rw-state").toStdString();
        cfg.appStartMs = s.appStartMs;
        cfg.bootEntryMs = s.bootEntryMs;
        cfg.xportRestartMs = s.xportRestartMs;
        cfg.matchZeros = s.matchZeros;
        cfg.busyScale = s.busyScale;
        cfg.faults = s.faults;
        if (verbose)
            cfg.logSink = [this](const std::string& l) {
                std::fprintf(stderr, "%9.3f s  rw: %s\n", double(world.now()) / 1000, l.c_str());
            };
        setNetwork(calm);
        powerUp();
    }

    // The drawn network, or a calm one once the user has checked the connection; a stall
    // slows either down while it lasts.
    void setNetwork(bool calm) {
        calm_ = calm;
        const auto path = [&](const char* a, const char* b, PathDelay d, const PathDelay& slow) {
            if (calm) d = kCalm;
            if (stalled) d = slow;
            world.setPathDelay(a, b, d.baseMs, d.jitterMs);
        };
        const Stall& st = scenario.stall;
        path(kPc, kRw, scenario.pcToRw, st.toRw);
        path(kRw, kPc, scenario.rwToPc, st.fromRw);
        path(kChipPc, kRw, scenario.chipToRw, st.toRw);
        path(kRw, kChipPc, scenario.rwToChip, st.fromRw);
    }
    void setStalled(bool on) {
        stalled = on;
        setNetwork(calm_);
    }

    // A new device on a new node from the memories in the state folder (the first power-up, and
    // power back after a cut, which leaves its node dead). The faults still to come keep their
    // exchange numbers counted from the first power-up.
    bool powerUp() {
        if (rw) {
            for (auto& f : cfg.faults) f.n -= rw->count(f.place);
            std::erase_if(cfg.faults, [](const pyx::sim::Fault& f) { return f.n < 1; });
        }
        rw.reset();
        dev = &world.createNode("rw", kRw);
        cfg.onPowerCut = [node = dev] { node->halt(); };
        rw = std::make_unique<pyx::sim::SimulatedRW>(*dev, cfg);
        return rw->start();
    }
    // The user's power cycle; for rewrite mode the R/W is powered up in boot mode, as its
    // microcontroller may have nothing else to start after a rewrite that did not finish.
    bool powerCycle(bool bootMode) {
        cfg.boot = bootMode;
        return powerUp();
    }

    int exchanges() const {
        int n = 0;
        for (const auto& p : pyx::sim::faultPlaces()) n += rw->count(p);
        return n;
    }

    QString programDir() const { return root.path() + "/PYX"; }

    Scenario scenario;
    QTemporaryDir root;
    pyx::VirtualWorld world{scenario.seed};
    pyx::VirtualNode& pc = world.createNode("pc", kPc);
    pyx::VirtualNode& chipNode = world.createNode("chip", kChipPc);
    pyx::VirtualNode* dev = nullptr;
    pyx::sim::SimConfig cfg;
    std::unique_ptr<pyx::sim::SimulatedRW> rw;
    bool stalled = false;
    bool calm_ = false;
};

// One start of the updater program: its window, log, chip runner and core.
struct Session {
    Session(Rig& r, std::vector<std::string> args, bool verbose)
        : runner(r.pc, r.chipNode, r.root.path() + "/chipdata") {
        core = makeUpdaterCore(r.pc, memo, window, window, runner, r.programDir(),
                               r.root.path() + "/data", std::move(args));
        window.cpuProgSource = &core->window().fCpuProg;
        if (verbose)
            runner.chipLogSink = [&w = r.world](const std::string& l) {
                std::fprintf(stderr, "%9.3f s  chip updater: %s\n", double(w.now()) / 1000,
                             l.c_str());
            };
        if (verbose)
            memo.setListener([&w = r.world](const std::string& l) {
                std::fprintf(stderr, "%9.3f s  log: %s\n", double(w.now()) / 1000, l.c_str());
            });
    }

    pyx::MemoRecorder memo;
    QuietWindow window;
    InProcessChipRunner runner;
    std::unique_ptr<pyx::updater::UpdaterCore> core;
};

const char* const kRewriteAdvice =
    "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";
bool namesRewriteMode(const std::vector<std::string>& log) {
    for (const auto& l : log)
        if (l.rfind("R/Wのマイコンはブートプログラムで書き込みを待っています。", 0) == 0)
            return true;
    return false;
}

std::string hexDump(const std::uint8_t* p, std::size_t n) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The forms a key could take in a log line: its characters, and its bytes as the logs dump them.
std::vector<std::string> keyForms() {
    const auto& k = pyx::DeploymentKeys::current();
    std::vector<std::string> out;
    const auto add = [&](const std::uint8_t* p, std::size_t n) {
        out.emplace_back(reinterpret_cast<const char*>(p), n);
        out.push_back(hexDump(p, n));
    };
    add(k.idCode1.data(), k.idCode1.size());
    add(k.idCode2.data(), k.idCode2.size());
    add(k.progModeCode.data(), k.progModeCode.size());
    add(reinterpret_cast<const std::uint8_t*>(k.chipAccessCode.data()), k.chipAccessCode.size());
    return out;
}

// Whether the log names the failing stage with one of its NG lines and names no other writing
// stage as failed (stage 4's line shows only with the debug display on, so its run is not held
// to it; stage 0 stands for several).
bool namesFailingStage(int stage, const std::vector<std::string>& log) {
    static const std::vector<std::vector<std::string>> kLines = {
        {"NG: SetProgMode", "書込設定   : NG", "NG : Get ROM Version",
         "NG : CHIPバージョンが取得出来ません", "NG : CHIPとバージョン番号が異っています"},
        {"ID照合     : NG"},
        {"初期化     : NG"},
        {"書き込み   : NG"}};
    const auto logged = [&](int st) {
        for (const auto& l : kLines[std::size_t(st)])
            if (std::find(log.begin(), log.end(), l) != log.end()) return true;
        return false;
    };
    // And no other writing stage is named as failed.
    for (int other = 1; other < int(kLines.size()); ++other)
        if (other != stage && logged(other)) return false;
    return stage >= int(kLines.size()) || logged(stage);
}

// What differs between the R/W and the new firmware pair; empty when it carries both whole and
// starts them: the images by CRC, and what `pyx-rw-sim --inspect` shows of its state folder.
std::string differences(const pyx::sim::SimulatedRW& rw, const std::string& stateDir) {
    const auto& rom = pyx::sim::generatedFlash(false);
    const auto& chip = pyx::sim::generatedChip(false);
    constexpr std::size_t kMainSize = 0x3C000; // below the loader's 16 KiB
    std::string out;
    const auto check = [&](bool ok, const std::string& what) {
        if (!ok) out += (out.empty() ? "" : ", ") + what;
    };
    check(rw.romCrc() == pyx::Crc16X25(rom.data(), kMainSize), "ROM differs from the image");
    check(rw.chipCrc() == pyx::Crc16X25(chip.data(), chip.size()), "chip differs from the image");
    check(rw.loaderIntact(), "loader gone");
    std::string report, error;
    if (!pyx::sim::SimulatedRW::inspect(stateDir, report, error)) {
        check(false, "state folder not readable: " + error);
        return out;
    }
    for (const std::string& line :
         {std::string("rom_version: ") + fw::kNewRomVersion,
          std::string("chip_version: ") + fw::kNewChipVersion, std::string("app_intact: yes"),
          std::string("chip_intact: yes")})
        check(report.find(line + "\n") != std::string::npos, "--inspect lacks \"" + line + "\"");
    return out;
}

std::string ordinal(int n) {
    const int t = n % 100, u = n % 10;
    const char* suffix = (t >= 11 && t <= 13) ? "th"
                         : u == 1             ? "st"
                         : u == 2             ? "nd"
                         : u == 3             ? "rd"
                                              : "th";
    return std::to_string(n) + suffix;
}

std::string seconds(std::uint64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", double(ms) / 1000);
    return buf;
}

std::string describePath(const char* what, const PathDelay& d) {
    return std::string(what) + " " + std::to_string(d.baseMs) + " ms + up to " +
           std::to_string(d.jitterMs) + " ms jitter";
}

std::string timedKindName(FaultKind k) {
    switch (k) {
    case FaultKind::PowerCut:
        return "power cut";
    case FaultKind::Drop:
        return "TCP connection dropped by the XPort";
    case FaultKind::XPortMute:
        return "XPort stops answering UDP";
    default:
        return pyx::sim::faultKindName(k);
    }
}

// The network of one direction: mostly calm or busy; sometimes near the shortest reply window,
// the 100 ms in which the boot program must answer the bit-rate matching bytes (a round trip
// beyond it fails the matching), or near the XPort's 1 s; now and then beyond every window.
PathDelay drawPath(std::mt19937_64& rng) {
    const auto in = [&](std::uint64_t lo, std::uint64_t hi) { return lo + rng() % (hi - lo + 1); };
    const auto cls = in(0, 99);
    if (cls < 50) return {in(0, 5), in(0, 5)};
    if (cls < 75) return {in(5, 30), in(0, 20)};
    if (cls < 90) return {in(35, 50), in(0, 10)};
    if (cls < 97) return {in(350, 480), in(0, 40)};
    return {in(500, 2500), in(0, 500)};
}

} // namespace

std::string Scenario::describe() const {
    std::ostringstream o;
    o << "  network: " << describePath("PC to R/W", pcToRw) << "; "
      << describePath("R/W to PC", rwToPc) << "\n"
      << "           " << describePath("chip updater to R/W", chipToRw) << "; "
      << describePath("R/W to chip updater", rwToChip) << "\n";
    char scale[16];
    std::snprintf(scale, sizeof scale, "%.2f", busyScale);
    o << "  device: application listens " << appStartMs << " ms after a restart, boot program "
      << bootEntryMs << " ms, XPort restarts in " << xportRestartMs
      << " ms, flash and chip work times x" << scale << "\n"
      << "          the boot program matches the bit rate after " << matchZeros << " 00h bytes\n";
    if (faults.empty() && timed.empty()) o << "  faults: none\n";
    for (const auto& f : faults)
        o << "  fault: " << pyx::sim::faultKindName(f.kind) << " at the " << ordinal(f.n) << " "
          << f.place << " exchange since power-up (--fault " << pyx::sim::faultKindName(f.kind) << ":"
          << f.place << ":" << f.n << ")\n";
    for (const auto& t : timed)
        o << "  fault: " << timedKindName(t.kind) << " " << seconds(t.atMs)
          << " after the update command\n";
    if (stall.forMs)
        o << "  network stall: " << seconds(stall.atMs) << " after the update command for "
          << seconds(stall.forMs) << ", " << describePath("to the R/W", stall.toRw) << ", "
          << describePath("back", stall.fromRw) << "\n";
    return o.str();
}

const CleanRun& cleanRun() {
    static const CleanRun clean = [] {
        CleanRun c;
        Scenario s;
        s.seed = 1;
        s.appStartMs = pyx::sim::kAppStartMs;
        s.bootEntryMs = pyx::sim::kBootEntryMs;
        s.xportRestartMs = pyx::sim::kXPortRestartMs;
        s.matchZeros = pyx::sim::kMatchZeros;
        Rig rig(s, true, false);
        Session ses(rig, {}, false);
        if (!ses.core->FormShow()) return c;
        std::map<std::string, int> before;
        for (const auto& p : pyx::sim::faultPlaces()) before[p] = rig.rw->count(p);
        const std::uint64_t start = rig.world.now();
        ses.core->TB_WriteClick();
        c.updateMs = rig.world.now() - start;
        for (const auto& p : pyx::sim::faultPlaces()) c.exchanges[p] = rig.rw->count(p);
        return c;
    }();
    return clean;
}

Scenario drawScenario(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto in = [&](std::uint64_t lo, std::uint64_t hi) { return lo + rng() % (hi - lo + 1); };
    Scenario s;
    s.seed = seed;
    s.pcToRw = drawPath(rng);
    s.rwToPc = drawPath(rng);
    s.chipToRw = drawPath(rng);
    s.rwToChip = drawPath(rng);
    s.appStartMs = int(in(100, 400));
    s.bootEntryMs = int(in(20, 120));
    s.xportRestartMs = int(in(pyx::sim::kXPortRestartMinMs, pyx::sim::kXPortRestartMaxMs));
    s.busyScale = 0.7 + double(in(0, 80)) / 100;

    const CleanRun& clean = cleanRun();
    const auto& places = pyx::sim::faultPlaces();
    static const FaultKind kAtExchange[] = {
        FaultKind::Silence,  FaultKind::Nak,        FaultKind::Corrupt,   FaultKind::Drop,
        FaultKind::PowerCut, FaultKind::Slow,       FaultKind::XPortMute, FaultKind::DemandIdCode,
        FaultKind::LoseByte, FaultKind::CutMidReply};
    static const FaultKind kAtMoment[] = {FaultKind::PowerCut, FaultKind::PowerCut, FaultKind::Drop,
                                          FaultKind::Drop, FaultKind::XPortMute};
    const auto roll = in(0, 99);
    const int count = roll < 20 ? 0 : roll < 65 ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        if (in(0, 99) < 65) {
            pyx::sim::Fault f;
            f.kind = kAtExchange[in(0, std::size(kAtExchange) - 1)];
            f.place =
                f.kind == FaultKind::DemandIdCode ? "enter" : places[in(0, places.size() - 1)];
            // Mostly within the update, sometimes in the recovery after it; a second fault now
            // and then hits the same place again a few exchanges on (a fault during the
            // recovery from the first).
            const auto it = clean.exchanges.find(f.place);
            const int seen = std::max(1, it == clean.exchanges.end() ? 1 : it->second);
            f.n = int(in(1, std::uint64_t(seen) * 2));
            if (i == 1 && !s.faults.empty() && f.kind != FaultKind::DemandIdCode &&
                in(0, 99) < 30) {
                f.place = s.faults.front().place;
                f.n = s.faults.front().n + int(in(1, 3));
            }
            s.faults.push_back(f);
        } else {
            const std::uint64_t span = std::max<std::uint64_t>(clean.updateMs, 60'000) * 3 / 2;
            s.timed.push_back({kAtMoment[in(0, std::size(kAtMoment) - 1)], in(0, span)});
        }
    }
    // A quarter of the seeds meet a stall of the network, drawn apart from the rest so that
    // the scenarios above stay as they were drawn before stalls existed.
    std::mt19937_64 net(seed ^ 0x51A11u);
    const auto draw = [&](std::uint64_t lo, std::uint64_t hi) {
        return lo + net() % (hi - lo + 1);
    };
    // The boot program's bit-rate measurement, drawn apart too.
    std::mt19937_64 dev(seed ^ 0x2E805u);
    s.matchZeros =
        int(pyx::sim::kMatchZerosMin +
            dev() % std::uint64_t(pyx::sim::kMatchZerosMax - pyx::sim::kMatchZerosMin + 1));
    if (draw(0, 99) < 25) {
        const std::uint64_t span = std::max<std::uint64_t>(clean.updateMs, 60'000) * 3 / 2;
        s.stall.atMs = draw(0, span);
        s.stall.forMs = draw(2'000, 20'000);
        s.stall.toRw = {draw(500, 2'500), draw(0, 300)};
        s.stall.fromRw = draw(0, 1) ? PathDelay{draw(500, 2'500), draw(0, 300)} : kCalm;
    }
    return s;
}

std::string replayCommand(std::uint64_t seed) {
    return "pyx-swarm --seed " + std::to_string(seed) + " --verbose";
}

Outcome runScenario(const Scenario& s, bool verbose) {
    Outcome out;
    const auto violation = [&](const std::string& what) { out.violations.push_back(what); };
    Rig rig(s, false, verbose);
    if (!rig.rw->running()) {
        violation("the R/W does not power up: " + rig.rw->lastError());
        return out;
    }
    static const std::vector<std::string> keys = keyForms();
    // The longest a run may take: the sequence's own waits with two faults and a few repeated
    // questions, and every exchange at the network's worst round trip.
    const std::uint64_t worstRoundTrip = std::max(
        {s.pcToRw.worstMs() + s.rwToPc.worstMs(), s.chipToRw.worstMs() + s.rwToChip.worstMs(),
         s.stall.forMs ? s.stall.toRw.worstMs() + s.stall.fromRw.worstMs() : 0});

    // Moments are counted from the update command; they are armed when it is given.
    const auto armTimedFaults = [&] {
        for (const auto& t : s.timed)
            rig.world.schedule(nullptr, t.atMs, [&rig, kind = t.kind] {
                if (rig.rw) rig.rw->inject(kind);
            });
        if (s.stall.forMs) {
            rig.world.schedule(nullptr, s.stall.atMs, [&rig] { rig.setStalled(true); });
            rig.world.schedule(nullptr, s.stall.atMs + s.stall.forMs,
                               [&rig] { rig.setStalled(false); });
        }
    };

    std::vector<std::string> args;
    bool calm = false;
    bool pass = false;
    for (int run = 0; run <= kRecoveryRuns && !pass; ++run) {
        ++out.runs;
        rig.setNetwork(calm);
        const std::uint64_t startedAt = rig.world.now();
        const int exchangesBefore = rig.exchanges();
        Session ses(rig, args, verbose);
        std::string what = run == 0 ? "update" : "recovery " + std::to_string(run);
        if (!args.empty()) {
            what += " in rewrite mode";
            out.rewriteMode = true;
        }
        if (calm) what += " on a calm network";
        const bool found = ses.core->FormShow();
        if (run == 0) armTimedFaults();
        if (found) ses.core->TB_WriteClick();
        const std::uint64_t took = rig.world.now() - startedAt;
        const auto& log = ses.memo.history();
        const Verdict verdict = found ? ses.core->LastVerdict() : Verdict::None;
        const int stage = ses.core->FailedStage();
        std::string story = what + ": " +
                            (!found                   ? "R/W not found"
                             : verdict == Verdict::Ok ? "OK"
                             : verdict == Verdict::Ng ? "NG at stage " + std::to_string(stage)
                                                      : "no verdict") +
                            " after " + seconds(took);
        out.story.push_back(story);

        // Deadlines: every wait of a run is bounded, so a run is.
        const int exchanges = rig.exchanges() - exchangesBefore;
        const std::uint64_t carried = std::uint64_t(std::max(0, exchanges)) * (worstRoundTrip + 50);
        const std::uint64_t budget = kRunWaitsMs + carried;
        out.longestWaitsMs =
            std::max(out.longestWaitsMs, std::int64_t(took) - std::int64_t(carried));
        if (took > budget)
            violation(what + " took " + seconds(took) + ", past its deadlines (" + seconds(budget) +
                      " for " + std::to_string(exchanges) + " exchanges)");
        if (!ses.runner.ended) violation(what + ": the chip updater never ended");

        // No key in any output.
        std::vector<std::string> all = log;
        all.insert(all.end(), ses.runner.chipLog.begin(), ses.runner.chipLog.end());
        all.insert(all.end(), ses.window.errorBoxes.begin(), ses.window.errorBoxes.end());
        for (const auto& line : all)
            for (const auto& k : keys)
                if (!k.empty() && line.find(k) != std::string::npos)
                    violation(what + ": a deployment key in the output: \"" + line + "\"");

        if (verdict == Verdict::Ok) {
            const std::string diff = differences(*rig.rw, rig.cfg.stateDir);
            if (!diff.empty()) violation(what + ": verdict OK, but " + diff);
            pass = true;
            break;
        }
        std::vector<std::string> advice;
        if (verdict == Verdict::Ng) {
            if (!namesFailingStage(stage, log))
                violation(what + ": NG at stage " + std::to_string(stage) +
                          ", but no log line names the failing stage");
            advice = pyx::updater::AdviceLines(stage);
            const auto tail = std::search(log.begin(), log.end(), advice.begin(), advice.end());
            if (tail == log.end() || tail + std::ptrdiff_t(advice.size()) != log.end())
                violation(what + ": NG, but the log does not end with the advice of stage " +
                          std::to_string(stage));
        }
        // Follow the advice: power cycle, start again, in rewrite mode when it says so (after a
        // failed write, or when the search found the microcontroller waiting in its boot
        // program); when it says to check the connection, the network is calm from then on.
        const bool rewrite =
            std::find(advice.begin(), advice.end(), kRewriteAdvice) != advice.end() ||
            (!found && namesRewriteMode(log));
        args = rewrite ? std::vector<std::string>{"-boot"} : std::vector<std::string>{};
        if (std::find(advice.begin(), advice.end(), kCheckConnection) != advice.end() ||
            (!found && std::find(log.begin(), log.end(), kCheckConnectionNotFound) != log.end()))
            calm = true;
        if (!rig.powerCycle(rewrite)) {
            violation("the R/W does not power up again: " + rig.rw->lastError());
            break;
        }
    }
    if (!pass) {
        const std::string diff = differences(*rig.rw, rig.cfg.stateDir);
        violation("not recovered after " + std::to_string(out.runs) + " runs as advised" +
                  (diff.empty() ? std::string() : ": " + diff));
    }
    return out;
}

} // namespace pyx::swarm
