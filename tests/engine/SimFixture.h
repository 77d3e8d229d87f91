// The engine on a PC node and the simulated R/W on its own node, in virtual time.
#pragma once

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

    // The updater's steps before the boot climb: the program-mode request in normal mode, the
    // boot link at 19200 bit/s.
    bool prepare() { return engine->EnterBootLink(ui.fCpuProg != 0); }
    // Up to the program/erase state.
    bool climb() { return prepare() && engine->BootSetup() && engine->EnterProgState(ui.fCpuProg); }
    // The updater's restart into the written application and its read-back of the ROM version.
    bool restartAndReadVersion() {
        engine->RestartIntoApplication(kResWaitMs);
        int attempts = 1;
        return engine->PollRomVersion(attempts);
    }

    pyx::VirtualWorld world{17};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("rw", kRwAddress);
    pyx::sim::SimulatedRW rw;
    pyx::MemoRecorder memo;
    RecordingUi ui;
    std::unique_ptr<pyx::TFlashWrRXCont> engine;
};

} // namespace pyx::test
