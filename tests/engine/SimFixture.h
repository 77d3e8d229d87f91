// The engine on a PC node and the simulated R/W on its own node, in virtual time.
#pragma once

#include "ControlFirmwareUpdate.h"
#include "FlashWrRx1.h"
#include "RecordingUi.h"
#include "SimulatedRW.h"
#include "image/ProgramImage.h"
#include "log/Memo.h"
#include "payloadgen/Payloads.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pyx::test {

inline const char* const kRwAddress = "192.168.0.200";
// The updater's wait after the restart into the written application.
inline constexpr std::uint32_t kResWaitMs = 1000;

inline pyx::sim::SimConfig simConfig() {
    pyx::sim::SimConfig c;
    c.address = kRwAddress;
    c.fast = true;
    return c;
}

struct SimFixture {
    explicit SimFixture(pyx::sim::SimConfig config = simConfig(), std::vector<std::string> args = {})
        : rw(dev, std::move(config)) {
        EXPECT_TRUE(rw.start()) << rw.lastError();
        rebuild(args);
    }

    // A new engine, as the main window builds one after every run.
    void rebuild(const std::vector<std::string>& args) {
        engine.reset();
        engine = std::make_unique<pyx::TFlashWrRXCont>(pc, memo, ui, pyx::tagRS232CPara{}, args);
        engine->TCPIPPara.TCPServAddr = kRwAddress;
        engine->TCPIPPara.TCPServPort = 9004;
        engine->fDispDebugInfo = 1;
        EXPECT_TRUE(engine->ParseSRecords(pyx::ProgramImage::SplitLines(
            pyx::payload::controlFirmwareMot(pyx::payload::kNewRomVersion))));
        ui.fCpuProg = engine->RewriteMode ? 0 : 1;
    }

    // Lines of the log (across clears) that start with prefix.
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : memo.history())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    std::size_t countStarting(const std::string& prefix) const {
        return linesStarting(prefix).size();
    }
    bool logged(const std::string& line) const {
        const auto& h = memo.history();
        return std::find(h.begin(), h.end(), line) != h.end();
    }

    // The updater's control-firmware update, in the mode of the engine's window, through the
    // stage given (a test that looks at the R/W before the rest).
    pyx::ControlUpdateResult update(pyx::RunStage through = pyx::RunStage::Restart,
                                    pyx::TextLabel* addressLabel = nullptr) {
        pyx::ControlUpdateOptions options;
        options.normalMode = ui.fCpuProg != 0;
        options.resWaitMs = kResWaitMs;
        options.addressLabel = addressLabel;
        options.through = through;
        return pyx::ControlFirmwareUpdate(*engine, &account).run(options);
    }
    // Up to the program/erase state.
    bool climb() { return update(pyx::RunStage::IdCheck).ok(); }

    // The lines the update's own account gave, apart from the engine's log.
    struct Account : pyx::ControlUpdateObserver {
        explicit Account(std::vector<std::string>& lines) : lines_(lines) {}
        void stageStarted(pyx::RunStage stage) override {
            if (onStage) onStage(stage);
        }
        void logLine(const std::string& text) override { lines_.push_back(text); }
        std::vector<std::string>& lines_;
        std::function<void(pyx::RunStage)> onStage; // each stage as it starts
    };
    std::vector<std::string> updateLines;
    Account account{updateLines};

    pyx::VirtualWorld world{17};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("rw", kRwAddress);
    pyx::sim::SimulatedRW rw;
    pyx::MemoRecorder memo;
    RecordingUi ui;
    std::unique_ptr<pyx::TFlashWrRXCont> engine;
};

} // namespace pyx::test
