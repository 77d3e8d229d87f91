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
#include <memory>
#include <string>
#include <vector>

namespace pyx::test {

inline const char* const kRwAddress = "192.168.0.200";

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

    // What the update sequence does before the boot climb: the program-mode request in normal
    // mode, the channel at 19200 bit/s, the link reopened.
    bool prepare() {
        bool ok = true;
        if (ui.fCpuProg) ok = engine->SetProgMode();
        if (ok) engine->RxFlush();
        if (ok && engine->LinkSpeedCode != 1) {
            engine->SetLinkSpeed(1);
            engine->OpenLink();
        }
        engine->RxFlush();
        return ok;
    }
    // Up to the program/erase state.
    bool climb() { return prepare() && engine->BootSetup() && engine->EnterProgState(ui.fCpuProg); }
    // Restart and read the version back as the update sequence does.
    bool restartAndReadVersion() {
        engine->RestartTarget();
        pc.sleep(1000);
        if (engine->LinkSpeedCode != 4) {
            engine->LinkSpeedCode = 4;
            engine->SetLinkSpeed(4);
            engine->OpenLink();
        }
        engine->RxFlush();
        return engine->GetRomVersion(false);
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
