#include "UpdaterCore.h"

#include "Advice.h"
#include "ControlFirmwareUpdate.h"
#include "fs/BoundedRead.h"
#include "image/ProgramImage.h"
#include "ini/IniFile.h"
#include "text/DeviceText.h"

#include <QDir>

namespace pyx::updater {

namespace {
constexpr std::uint32_t kRestartRwPauseMs = 200;
// The chip updater ended and said that it did not write the chip: the log and the step title say
// so at once, and the title stays while the versions are read.
constexpr const char* kChipStageFailed = "内蔵CHIP用ファームの書き込み : NG";

} // namespace

// What the window shows of the control-firmware update: each stage's title and dialog line as
// it starts, its account in the log, the ROM version for the verdict line.
class UpdaterCore::ControlView : public ControlUpdateObserver {
public:
    ControlView(UpdaterCore& core, bool normalMode) : core_(core), normal_(normalMode) {}

    void stageStarted(RunStage stage) override {
        core_.stageStarted(stage);
        if (stage == RunStage::Setup) {
            if (normal_) core_.ui_.setTitle("");
            return;
        }
        show(StageOf(stage));
    }
    void bootSetupStarted() override { show(StageOf(RunStage::Setup)); }
    void logLine(const std::string& text) override { core_.Log(text, true); }
    void romVersionRead(const std::string& shown) override {
        core_.runRom_ = shown;
        if (core_.observer_) core_.observer_->versionRead("rom", shown);
    }

private:
    void show(const StageRow& row) {
        SequenceUi& ui = core_.ui_;
        ui.setConfirmLabel1(row.label);
        ui.setTitle(row.title);
        // The address written last stays on while the R/W restarts.
        if (row.stage != RunStage::Restart) ui.addressLabel().setText("");
        core_.platform_.pump();
    }

    UpdaterCore& core_;
    const bool normal_;
};

UpdaterCore::UpdaterCore(Platform& platform, Memo& memo, EngineUi& engineUi, SequenceUi& ui,
                         ChipRunner& runner, Payloads payloads, CoreSetup setup)
    : platform_(platform), memo_(memo), engineUi_(engineUi), ui_(ui), runner_(runner),
      payloads_(std::move(payloads)), setup_(std::move(setup)), log_(memo) {
    // The writer and window settings start from fixed values, whatever the file holds.
    writer_ = StartWriterSettings();
    window_ = WindowSettings{};
    BuildEngine();
}

UpdaterCore::~UpdaterCore() = default;

void UpdaterCore::BuildEngine() {
    // The 1 ms timer resolution: the platform's timers are precise enough without a request.

    chipUpdaterProblem_.clear();
    if (payloads_.chipUpdater.isEmpty()) {
        workDir_ = chooseWorkDir(setup_.programPath, setup_.fallbackDataDir);
    } else {
        ChipUpdaterPlace place =
            placeChipUpdater(setup_.programPath, setup_.fallbackDataDir, payloads_.chipUpdater);
        workDir_ = place.workDir;
        chipUpdaterProblem_ = std::move(place.problem);
    }

    settingsPath_ = chooseSettingsPath(setup_.programPath, setup_.fallbackConfigDir);
    const IniFile ini = IniFile::load(settingsPath_.toStdString());
    settingsNotes_.clear();
    if (!chipUpdaterProblem_.empty()) settingsNotes_.push_back(chipUpdaterProblem_);
    if (!ini.readable())
        settingsNotes_.push_back(
            SettingsUnreadableText(settingsPath_.toStdString(), ini.readError()));
    // A rebuild keeps what the window holds (the last run's speeds and fCpuProg are written at
    // close); only the link settings come from the file again.
    log_.setDebugDisplay(window_.fDispDebugInfo != 0);

    engine_.reset(); // the old engine's link goes before the new one opens its own
    engine_ = std::make_unique<TFlashWrRXCont>(platform_, memo_, engineUi_, writer_, setup_.args);
    engine_->TCPIPPara = readLinkSettings(ini, settingsNotes_);

    engine_->fDispDebugInfo = window_.fDispDebugInfo;
    engine_->fDispTxInfo = window_.fDispTxInfo;
    engine_->fDispRecInfo = window_.fDispRecInfo;
    engine_->log().setDebugDisplay(engine_->fDispDebugInfo != 0);

    engine_->ParseSRecords(ProgramImage::SplitLines(payloads_.controlImage));
    engine_->image().setImageLoaded(true);
    image_ = ImageSource{};
    image_.text = payloads_.controlImage;
    if (shown_) logSettingsNotes();
}

void UpdaterCore::logSettingsNotes() {
    if (settingsNotes_ == notesLogged_) return;
    for (const std::string& note : settingsNotes_) Log(note, true);
    notesLogged_ = settingsNotes_;
}

void UpdaterCore::Log(const std::string& text, bool force) {
    log_.setDebugDisplay(window_.fDispDebugInfo != 0);
    log_.log(text, force);
}

bool UpdaterCore::FormShow() {
    shown_ = true;
    logSettingsNotes();
    platform_.pump();
    return engine_->ConnectRW();
}

void UpdaterCore::ApplyWriterSettings() {
    engine_->fDispDebugInfo = window_.fDispDebugInfo;
    engine_->fDispTxInfo = window_.fDispTxInfo;
    engine_->fDispRecInfo = window_.fDispRecInfo;
    engine_->log().setDebugDisplay(engine_->fDispDebugInfo != 0);
    engine_->SetSettings(writer_);
}

void UpdaterCore::TB_WriteClick() {
    if (!updateDone_) {
        if (!engine_->Ready) {
            engine_->ShowStatusMessage();
            return;
        }
    } else if (!engine_->ConnectRW()) {
        return;
    }
    updateDone_ = false;
    RunFirmwareUpdate();
    updateDone_ = true;
    // An unattended run ends after its one update: no engine is built for a next R/W, so the
    // chip updater is not written out again (on a busy disk that kept the run past its verdict
    // for a good part of a second) and the settings are not read again.
    if (setup_.unattended) return;
    // The file still holds what the last close saved: the link settings the user confirmed for
    // this run stay (the close saves them), so the next command offers the R/W just updated.
    const LinkSettings confirmed = engine_->TCPIPPara;
    BuildEngine();
    engine_->TCPIPPara = confirmed;
}

void UpdaterCore::RunFirmwareUpdate() {
    failedStage_ = 0;
    failedRunStage_.reset();
    verdict_ = Verdict::None;
    chipStageProblem_.clear();
    chipStageFailed_ = false;
    runRom_.clear();
    runChip_.clear();
    advice_.clear();
    refusal_.clear();
    TFlashWrRXCont& e = *engine_;
    if (!e.ImageLoaded()) {
        Log("ＲＯＭデータがありません。読み込んでから再実行してください", true);
        return;
    }
    if (!imageVouchedFor()) return;
    ui_.setVerdictLine("", VerdictColour::Blue); // the last run's verdict goes with its run

    // Preparation: the writer at 115200 and the confirmation window with its warning up first.
    Log("", true);
    window_.fCpuProg = e.RewriteMode ? 0 : 1;
    const bool normal = window_.fCpuProg == 1;
    writer_.BpsMode = 4;
    writer_.BPSspeed = 115200;
    writer_.BaudRate = 115200;
    ui_.setMainEnabled(false);
    ui_.openConfirm();
    ui_.setGauge(0); // the last run's end stays on the gauge until this one starts
    platform_.pump();
    ui_.setConfirmLabel2("書き込み中は、電源を切らないでください");
    ui_.setConfirmLabel1("書き込み開始...");
    platform_.pump();

    ui_.setTitle("");
    ControlView view(*this, normal);
    ControlUpdateOptions options;
    options.normalMode = normal;
    options.resWaitMs = std::uint32_t(window_.ResWaitTime);
    options.addressLabel = &ui_.addressLabel();
    const ControlUpdateResult control = ControlFirmwareUpdate(e, &view).run(options);
    if (control.failed) failedStage_ = StageFailureNumber(*control.failed);
    bool runResult = control.ok();

    // The new application answered with its ROM version: the chip updater takes over.
    if (runResult) runChipStage(control.pollAttempts);

    completion(runResult);
}

void UpdaterCore::runChipStage(int counter) {
    TFlashWrRXCont& e = *engine_;
    // Nothing is started in place of the program that could not be written: neither the
    // file an earlier run left nor a copy from an older updater, which would write
    // another chip firmware than this one's (or be another user's).
    std::optional<QString> path;
    if (chipUpdaterProblem_.empty())
        path = locateChipUpdater(workDir_, setup_.versionDigits, &chipStageProblem_);
    else
        chipStageProblem_ = chipUpdaterProblem_;
    if (!chipStageProblem_.empty()) Log(chipStageProblem_, true);
    if (path) {
        stageStarted(RunStage::Chip);
        Log("", true);
        Log("内蔵CHIP用ファームの書き込みを開始", true);
        ui_.hideConfirm();
        ui_.setTitle(StageOf(RunStage::Chip).title);
        ui_.setGauge(0); // the chip updater's percent where it reports one
        e.CloseLink();
        runner_.setProgressSink([this](int percent) { ui_.setGauge(percent); });
        const int error =
            runner_.runAndWait(*path, chipUpdaterArguments(e.ChipAnswered, e.TCPIPPara));
        runner_.setProgressSink({});
        const bool chipFailed = !error && runner_.lastOutcome() == ChipRunner::Outcome::Failed;
        if (chipFailed || error) chipStageFailed_ = true;
        if (chipFailed) {
            Log(kChipStageFailed, true);
            ui_.setTitle(kChipStageFailed);
        }
        if (error) {
            chipStageProblem_ = "内蔵CHIP用ファームの書き込みプログラムを起動できません（エラー " +
                                std::to_string(error) +
                                "）: " + QDir::toNativeSeparators(*path).toStdString();
            Log(chipStageProblem_, true);
        }
        e.OpenLink();
        e.RxFlush();
        platform_.sleep(kRestartRwPauseMs);
        e.RestartRW();
        ui_.setTitle(chipFailed ? kChipStageFailed : StageOf(RunStage::Restart).title);
    }
    // The dialog comes back with the stage that now runs, not the one it showed
    // before the chip stage.
    stageStarted(RunStage::VersionCheck);
    ui_.setConfirmLabel1(StageOf(RunStage::VersionCheck).label);
    e.WaitForApplication(counter);
    ui_.showConfirm();
}

void UpdaterCore::completion(bool& runResult) {
    TFlashWrRXCont& e = *engine_;
    ui_.setTitle("");
    // The verdict size comes with the verdict: the stage text stays at its own size until then
    // (at 72 points it would not fit the dialog).
    if (runResult) {
        int counter = 0;
        if (!e.PollChipVersion(counter)) {
            runResult = false;
            Log("NG : CHIPバージョンが取得出来ません", true);
        } else {
            runChip_ = EscapedDeviceText(e.ChipVersion);
            Log("Chip Version : " + runChip_, true);
            if (observer_) observer_->versionRead("chip", runChip_);
            // Only the first four characters count; a version shorter than four characters
            // matches only one of the same text.
            if (e.RomVersion.substr(0, 4) == e.ChipVersion.substr(0, 4)) {
                Log("", true);
                Log("内蔵CHIP用ファームの書き込みが正常に終了", true);
            } else {
                runResult = false;
                Log("NG : CHIPとバージョン番号が異っています", true);
            }
        }
        // The chip was not written because its program could not be written or started: the
        // advice is about that, not about the connection.
        if (!runResult && !chipStageProblem_.empty())
            failedStage_ = StageFailureNumber(RunStage::Chip);
    }

    if (runResult) {
        verdict_ = Verdict::Ok;
        Log("", true);
        Log("アップデートが正常に終了しました。", true);
        Log("", true);
        ui_.setConfirmLabel2("アップデートが正常に終了しました");
        ui_.setConfirmVerdictSize();
        ui_.setConfirmLabel1Colour(VerdictColour::Blue);
        ui_.setConfirmLabel1("OK");
        ui_.playSound(Sound::Ring5);
        if (e.RewriteMode) ui_.setWriteCommandsEnabled(false);
    } else {
        verdict_ = Verdict::Ng;
        // Not a fault of the connection: the XPort's replies went to another program.
        if (failedStage_ == 0 && e.XPortPortTaken) failedStage_ = kXPortPortStage;
        // Where the run stopped; a chip stage that failed decides the verdict even though the
        // versions were still checked after it.
        failedRunStage_ =
            chipStageFailed_ || failedStage_ == kChipUpdaterStage ? RunStage::Chip : stage_;
        Log("アップデートに失敗しました。", true);
        Log("", true);
        ui_.setConfirmLabel2("アップデートに失敗しました");
        ui_.setConfirmVerdictSize();
        ui_.setConfirmLabel1Colour(VerdictColour::Red);
        ui_.setConfirmLabel1("NG");
        ui_.playSound(Sound::Alarm1);
        ui_.setMainEnabled(true);
        ui_.setWriteCommandsEnabled(false);
        logAdvice();
    }

    showVerdict(runResult);
    ui_.finishConfirm();
    ui_.setTitle("");
    // The gauge keeps the last percent the run reached, and the status bar says the run is
    // over (not what the link last did), until the next run.
    engineUi_.setStatusText(runResult ? "アップデートが正常に終了しました"
                                      : "アップデートに失敗しました");
    ui_.setMainEnabled(true);
}

void UpdaterCore::logAdvice() {
    const std::string rewrite = AdviceLines(3).back(); // the command follows where the box is
    for (const std::string& line : AdviceLines(failedStage_)) {
        advice_.push_back(line);
        if (!setup_.unattended || line != rewrite) continue;
        const LinkSettings& link = engine_->TCPIPPara;
        advice_.push_back(UnattendedRewriteAdvice("-boot --auto --addr " + link.TCPServAddr +
                                                  " --port " + std::to_string(link.TCPServPort)));
    }
    for (const std::string& line : advice_) Log(line, true);
}

// The image about to be written against its signed manifest, before the R/W is asked anything.
bool UpdaterCore::imageVouchedFor() {
    const signing::PairCheck check = CheckImage(image_, payloads_.signing, setup_.requireSigned);
    if (check.ok && check.keyId.empty()) {
        Log(kUnsignedWarningText + image_.path, true);
        return true;
    }
    if (check.ok) {
        Log("署名照合 : OK (key " + check.keyId + ", manifest " + check.manifestSha256 + ")",
            false);
        return true;
    }
    verdict_ = Verdict::Refused;
    refusal_ = check.reason;
    Log(kSignedCheckNgText + check.reason, true);
    Log(kNothingWrittenText, true);
    ui_.setVerdictLine("アップデート中止　署名照合 NG", VerdictColour::Red);
    return false;
}

void UpdaterCore::stageStarted(RunStage stage) {
    stage_ = stage;
    if (observer_) observer_->stageStarted(stage);
}

void UpdaterCore::showVerdict(bool ok) {
    // One line a field, so that no field is ever broken inside.
    std::string text = ok ? "アップデート成功" : "アップデート失敗";
    if (!runRom_.empty()) text += "\nROM Version : " + runRom_;
    if (!runChip_.empty()) text += "\nChip Version : " + runChip_;
    ui_.setVerdictLine(text, ok ? VerdictColour::Blue : VerdictColour::Red);
}

void UpdaterCore::DropFiles(const std::vector<std::string>& paths) {
    droppedFile_ = paths.empty() ? std::string() : paths.front();
    if (droppedFile_.empty()) return;
    if (!ProgramImage::ImageFileKind(droppedFile_)) {
        Log(engine_->LoadImageFile(droppedFile_) ? "OK: Read ROM Data" : "NG: Read ROM Data", true);
        return;
    }
    // The file is read once: what is checked is what the engine loads.
    ImageSource dropped;
    dropped.path = droppedFile_;
    std::string why;
    if (ReadFileAtMost(droppedFile_, ProgramImage::kMaxFileBytes, dropped.text, why) !=
        ReadOutcome::Read) {
        Log(engine_->LoadImageFile(droppedFile_) ? "OK: Read ROM Data" : "NG: Read ROM Data", true);
        return;
    }
    const std::string manifestPath = ManifestPathFor(droppedFile_);
    dropped.hasManifest = ReadFileAtMost(manifestPath, signing::kMaxManifestBytes,
                                         dropped.manifest, why) == ReadOutcome::Read;
    if (dropped.hasManifest &&
        ReadFileAtMost(manifestPath + ".minisig", signing::kMaxSignatureBytes, dropped.signature,
                       why) != ReadOutcome::Read)
        dropped.signature.clear();
    const signing::PairCheck check = CheckImage(dropped, payloads_.signing, setup_.requireSigned);
    if (!check.ok) {
        // The image loaded before stays, with what vouches for it.
        Log((dropped.hasManifest ? kSignedCheckNgText : kUnsignedRefusedText) + check.reason,
            true);
        Log("NG: Read ROM Data", true);
        return;
    }
    if (check.keyId.empty()) Log(kUnsignedWarningText + droppedFile_, true);
    const bool loaded = engine_->LoadImageText(droppedFile_, dropped.text);
    if (loaded) image_ = std::move(dropped);
    Log(loaded ? "OK: Read ROM Data" : "NG: Read ROM Data", true);
}

bool UpdaterCore::FormCloseQuery() {
    const SettingsSave saved = saveSettings(settingsPath_, writer_, window_, engine_->TCPIPPara);
    settingsNotKept_ = SettingsNotKeptText(settingsPath_.toStdString(), saved);
    if (!saved) Log(settingsNotKept_, true);
    return true;
}

} // namespace pyx::updater
