#include "ControlFirmwareUpdate.h"

#include "FlashWrRx1.h"
#include "text/DeviceText.h"

namespace pyx {

namespace {

// The stages between the boot link and the restart, each with the lines its end leaves.
struct WriteStage {
    RunStage stage;
    const char* ok;
    const char* ng;
    bool (*run)(TFlashWrRXCont& engine, const ControlUpdateOptions& options);
};
const WriteStage kWriteStages[] = {
    {RunStage::IdCheck, "ID照合     : OK", "ID照合     : NG",
     [](TFlashWrRXCont& e, const ControlUpdateOptions& o) {
         return e.EnterProgState(o.normalMode);
     }},
    {RunStage::Erase, "初期化     : OK", "初期化     : NG",
     [](TFlashWrRXCont& e, const ControlUpdateOptions& o) {
         return e.EraseUserArea(o.normalMode);
     }},
    {RunStage::Write, "書き込み   : OK", "書き込み   : NG",
     [](TFlashWrRXCont& e, const ControlUpdateOptions& o) {
         return e.WriteUserArea(o.addressLabel, o.normalMode);
     }},
    {RunStage::Verify, "データ照合 : OK", "データ照合 : NG",
     [](TFlashWrRXCont& e, const ControlUpdateOptions&) { return e.VerifyCRC(); }},
};

// Logged when a stage is not begun because the run was asked to stop.
constexpr const char* kStoppedText = "停止の要求により、アップデートを中断しました";

} // namespace

ControlFirmwareUpdate::ControlFirmwareUpdate(TFlashWrRXCont& engine,
                                             ControlUpdateObserver* observer)
    : engine_(engine), observer_(observer ? *observer : quiet_) {}

void ControlFirmwareUpdate::log(const std::string& text) {
    observer_.logLine(text);
}

bool ControlFirmwareUpdate::setUp(bool normalMode) {
    // A normal run asks the application to restart into boot mode; in rewrite mode the
    // microcontroller already waits there. Then the boot link at 19200.
    observer_.stageStarted(RunStage::Setup);
    if (!engine_.EnterBootLink(normalMode)) {
        log("NG: SetProgMode");
        return false;
    }
    observer_.bootSetupStarted();
    const bool ok = engine_.BootSetup();
    log(ok ? "書込設定   : OK" : "書込設定   : NG");
    return ok;
}

bool ControlFirmwareUpdate::restart(const ControlUpdateOptions& options,
                                    ControlUpdateResult& result) {
    observer_.stageStarted(RunStage::Restart);
    engine_.RestartIntoApplication(options.resWaitMs);
    result.pollAttempts = 1;
    if (!engine_.PollRomVersion(result.pollAttempts)) {
        log("NG : Get ROM Version");
        return false;
    }
    result.romVersion = engine_.RomVersion;
    const std::string shown = EscapedDeviceText(result.romVersion);
    log("ROM Version : " + shown);
    observer_.romVersionRead(shown);
    log("");
    log("制御マイコン用ファームの書き込みが正常に終了");
    return true;
}

bool ControlFirmwareUpdate::stopBefore(RunStage stage, ControlUpdateResult& result) {
    if (!engine_.link().ui().stopRequested()) return false;
    result.failed = stage;
    log(kStoppedText);
    return true;
}

ControlUpdateResult ControlFirmwareUpdate::run(const ControlUpdateOptions& options) {
    // A run asked to stop begins no further stage up to the write; once the write has ended the
    // firmware is whole, and the run goes on to its verdict.
    ControlUpdateResult result;
    if (stopBefore(RunStage::Setup, result)) return result;
    if (!setUp(options.normalMode)) {
        result.failed = RunStage::Setup;
        return result;
    }
    for (const WriteStage& s : kWriteStages) {
        if (options.through < s.stage) return result;
        if (s.stage != RunStage::Verify && stopBefore(s.stage, result)) return result;
        observer_.stageStarted(s.stage);
        const bool ok = s.run(engine_, options);
        log(ok ? s.ok : s.ng);
        if (!ok) {
            result.failed = s.stage;
            return result;
        }
    }
    if (options.through < RunStage::Restart) return result;
    if (!restart(options, result)) result.failed = RunStage::Restart;
    return result;
}

} // namespace pyx
