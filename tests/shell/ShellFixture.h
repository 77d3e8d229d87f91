// The updater's core on a PC node, the simulated R/W on its own node, in virtual time. The
// chip updater runs in-process on a third node when the fixture is asked to, otherwise the
// chip stage is only recorded.
#pragma once

#include "FlashWriteMain.h"
#include "SimulatedRW.h"
#include "UpdaterCore.h"
#include "image/ProgramImage.h"
#include "keys/DeploymentKeys.h"
#include "payloadgen/Payloads.h"
#include "platform/VirtualWorld.h"
#include "UpdaterInWorld.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pyx::test::shell {

inline const char* const kRw = "192.168.0.200";

inline pyx::sim::SimConfig simConfig(std::vector<pyx::sim::Fault> faults = {}, bool boot = false) {
    pyx::sim::SimConfig c;
    c.address = kRw;
    c.fast = true;
    c.boot = boot;
    c.faults = std::move(faults);
    return c;
}

class NoWaitDialog : public pyx::WaitDialog {
public:
    void prepare(const std::string&, const std::string&) override {}
    void show() override {}
    void hide() override {}
};

// The main window as the core sees it: what it was told, in order.
class RecordingWindow : public pyx::EngineUi,
                        public pyx::updater::SequenceUi,
                        public pyx::TextLabel {
public:
    // EngineUi
    void setStatusText(const std::string& t) override { status = t; }
    void setGauge(int p) override { gauge = p; }
    std::unique_ptr<pyx::WaitDialog> createWaitDialog() override {
        return std::make_unique<NoWaitDialog>();
    }
    void showErrorBox(const std::string& t) override { errorBoxes.push_back(t); }
    bool runTcpIpDialog(pyx::TcpIpDialogData& data) override {
        ++dialogs;
        offered.push_back(data.para.TCPServAddr);
        if (!confirmDialog) return false;
        data.para.TCPServAddr = kRw;
        return true;
    }
    void requestClose() override { ++closeRequests; }
    int cpuProg() const override { return cpuProgSource ? *cpuProgSource : 1; }

    // SequenceUi
    void openConfirm() override { events.push_back("open"); }
    void setConfirmLabel1(const std::string& t) override {
        label1 = t;
        events.push_back("label1:" + t);
    }
    void setConfirmLabel2(const std::string& t) override { label2 = t; }
    void setConfirmVerdictSize() override { events.push_back("verdict-size"); }
    void setConfirmLabel1Colour(pyx::updater::VerdictColour c) override { colour = c; }
    void hideConfirm() override { events.push_back("hide"); }
    void showConfirm() override { events.push_back("show"); }
    void finishConfirm() override { events.push_back("finish"); }
    void setMainEnabled(bool e) override { mainEnabled = e; }
    void setWriteCommandsEnabled(bool e) override { writeEnabled = e; }
    void setTitle(const std::string& t) override {
        if (!t.empty()) titles.push_back(t);
    }
    void setVerdictLine(const std::string& t, pyx::updater::VerdictColour c) override {
        verdictLine = t;
        verdictColour = c;
        events.push_back("verdict-line:" + t);
    }
    pyx::TextLabel& addressLabel() override { return *this; }
    void playSound(pyx::updater::Sound s) override { sounds.push_back(s); }
    void setText(const std::string& t) override { address = t; }

    bool has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    const int* cpuProgSource = nullptr;
    bool confirmDialog = true;
    int dialogs = 0, closeRequests = 0, gauge = 0;
    std::string status, label1, label2, address, verdictLine;
    pyx::updater::VerdictColour verdictColour = pyx::updater::VerdictColour::Blue;
    std::vector<std::string> errorBoxes, events, titles;
    std::vector<std::string> offered; // the address each TCP/IP dialog opened with
    pyx::updater::VerdictColour colour = pyx::updater::VerdictColour::Blue;
    std::vector<pyx::updater::Sound> sounds;
    bool mainEnabled = true, writeEnabled = true;
};

using ChipWindow = pyx::swarm::QuietChipWindow;
using InProcessChipRunner = pyx::swarm::InProcessChipRunner;

struct ShellRig {
    explicit ShellRig(pyx::sim::SimConfig cfg = simConfig(), std::vector<std::string> args = {},
                      bool embedChipUpdater = true,
                      const std::string& romVersion = pyx::payload::kNewRomVersion,
                      bool unattended = false)
        : rw(dev, std::move(cfg)) {
        EXPECT_TRUE(rw.start()) << rw.lastError();
        QDir().mkpath(programDir());
        pyx::updater::Payloads payloads;
        if (embedChipUpdater) payloads.chipUpdater = "chip updater program";
        payloads.controlImage = pyx::payload::controlFirmwareMot(romVersion);
        payloads.signing = pyx::swarm::worldSigning(
            payloads.controlImage, std::string(pyx::firmware::generatedFirmware("chip.hex")));
        setup.programPath = programDir() + "/PYXFWUpdateLAN";
        setup.args = std::move(args);
        setup.versionDigits = "1100";
        setup.fallbackDataDir = root.path() + "/data";
        setup.fallbackConfigDir = root.path() + "/config";
        setup.unattended = unattended;
        setup.requireSigned = false; // as a default build; a test that needs it says so
        useCore(std::move(payloads));
        if (qEnvironmentVariableIsSet("PYX_ECHO_LOG"))
            memo.setListener([](const std::string& l) { std::printf("memo: %s\n", l.c_str()); });
    }

    // A new start of the program, carrying payloads.
    void useCore(pyx::updater::Payloads payloads) {
        core.reset();
        core = std::make_unique<pyx::updater::UpdaterCore>(pc, memo, window, window, runner,
                                                           std::move(payloads), setup);
        window.cpuProgSource = &core->window().fCpuProg;
    }

    static pyx::sim::SimConfig config(std::vector<pyx::sim::Fault> faults = {}, bool boot = false) {
        return simConfig(std::move(faults), boot);
    }

    // A folder with a blank in its path, as a user's might be.
    QString programDir() const { return root.path() + "/my programs/PYX"; }

    // Records the virtual time of each log line from now on.
    void timeLogLines() {
        memo.setListener([this](const std::string& l) { lineTimes.push_back({l, world.now()}); });
    }
    // The virtual time of the first line logged so (timeLogLines), or ~0 when none was.
    std::uint64_t timeOf(const std::string& line) const {
        for (const auto& [l, t] : lineTimes)
            if (l == line) return t;
        return ~std::uint64_t(0);
    }

    bool logged(const std::string& line) const {
        const auto& h = memo.history();
        return std::find(h.begin(), h.end(), line) != h.end();
    }
    // The log lines from the first one equal to `from` on.
    std::vector<std::string> linesFrom(const std::string& from) const {
        const auto& h = memo.history();
        auto it = std::find(h.begin(), h.end(), from);
        return {it, h.end()};
    }

    QTemporaryDir root;
    pyx::VirtualWorld world{23};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("rw", kRw);
    pyx::VirtualNode& chipNode = world.createNode("chip", "192.168.0.11");
    pyx::sim::SimulatedRW rw;
    pyx::MemoRecorder memo;
    RecordingWindow window;
    InProcessChipRunner runner{pc, chipNode, root.path() + "/chipdata"};
    pyx::updater::CoreSetup setup;
    std::unique_ptr<pyx::updater::UpdaterCore> core;
    std::vector<std::pair<std::string, std::uint64_t>> lineTimes;
};

} // namespace pyx::test::shell
