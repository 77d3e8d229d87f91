// The control-firmware part of an update as one operation: the way into the boot link and the
// bit-rate matching (Setup), the ID code check, the erase, the write and the CRC check of the
// user area, the restart into the written application with the read-back of its ROM version.
// The updater's sequence, the engine tests, the benchmark and the swarm all run this one
// operation, so the order of the stages is written here only. It tells an observer each stage as
// it starts and each result line as the updater's log shows it; the engine's own lines and the
// gauge go where the engine sends them.
#pragma once

#include "UpdateStage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pyx {

class TFlashWrRXCont;
class TextLabel;

class ControlUpdateObserver {
public:
    virtual ~ControlUpdateObserver() = default;
    // Each stage, before its first byte goes out.
    virtual void stageStarted(RunStage stage) { (void)stage; }
    // Within Setup: the boot link is up, its settings are matched next.
    virtual void bootSetupStarted() {}
    // A line of the update's own account (each stage's OK or NG, the version read).
    virtual void logLine(const std::string& text) { (void)text; }
    // The ROM version the written application reported, as the log line shows it.
    virtual void romVersionRead(const std::string& shown) { (void)shown; }
};

struct ControlUpdateOptions {
    bool normalMode = true;         // false: rewrite mode, the microcontroller waits in boot mode
    std::uint32_t resWaitMs = 1000; // the wait after the restart into the written application
    TextLabel* addressLabel = nullptr; // shows the address being written
    // The last stage to run (a test that stops earlier); Restart runs them all.
    RunStage through = RunStage::Restart;
};

struct ControlUpdateResult {
    // The stage that failed, or that was not begun because the run was asked to stop (the
    // engine's window said so); none when every stage asked for ended well.
    std::optional<RunStage> failed;
    bool ok() const { return !failed; }
    // The ROM version read after the restart (the R/W's bytes; empty when not read).
    std::string romVersion;
    // The version polls spent so far; the wait for the application after the chip stage goes on
    // counting from here.
    int pollAttempts = 0;
};

class ControlFirmwareUpdate {
public:
    explicit ControlFirmwareUpdate(TFlashWrRXCont& engine,
                                   ControlUpdateObserver* observer = nullptr);

    ControlUpdateResult run(const ControlUpdateOptions& options);

private:
    bool setUp(bool normalMode);
    bool restart(const ControlUpdateOptions& options, ControlUpdateResult& result);
    bool stopBefore(RunStage stage, ControlUpdateResult& result);
    void log(const std::string& text);

    TFlashWrRXCont& engine_;
    ControlUpdateObserver quiet_;
    ControlUpdateObserver& observer_;
};

} // namespace pyx
