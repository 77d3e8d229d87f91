// The main window's logic without its widgets: construction (work folder, chip updater,
// settings, engine, embedded image), the first R/W search, the update command and sequence,
// the engine rebuild after a run, file drop, the settings dialog's effect and the settings
// saved at close. TRXProgAppForm owns one and shows what it does; tests drive it on virtual time.
#pragma once

#include "ChipHandoff.h"
#include "FlashWrRx1.h"
#include "RunStages.h"
#include "SequenceUi.h"
#include "Settings.h"
#include "SignedImage.h"
#include "log/Memo.h"
#include "log/UpdaterLog.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyx::updater {

// What the program carries: the chip updater program file, the control firmware text and the
// signed manifest of the pair with the trusted keys.
struct Payloads {
    QByteArray chipUpdater;
    std::string controlImage; // Motorola S-record text
    CarriedSigning signing;
    std::string carried;      // the "key: value" lines of --carried, for what the window shows
};

// A build with -DPYX_REQUIRE_SIGNED=ON (or PYX_RELEASE) refuses a dropped file that comes
// without a signed manifest; otherwise such a file is taken with a warning.
#ifdef PYX_REQUIRE_SIGNED
inline constexpr bool kRequireSignedBuild = true;
#else
inline constexpr bool kRequireSignedBuild = false;
#endif

struct CoreSetup {
    QString programPath;           // the program's own full path
    std::vector<std::string> args; // command-line arguments without the program name
    QString versionDigits;         // the file version without dots (1100), used by the hand-off
    QString fallbackDataDir;       // the per-user data folder; empty = the platform's
    QString fallbackConfigDir;     // the per-user configuration folder; empty = the platform's
    bool unattended = false;       // --auto: no window, the advice names commands to run
    bool requireSigned = kRequireSignedBuild; // a dropped file without a signed manifest is refused
};

// Refused: the image to write failed its signed manifest; nothing on the R/W was touched.
enum class Verdict { None, Ok, Ng, Refused };

class UpdaterCore {
public:
    UpdaterCore(Platform& platform, Memo& memo, EngineUi& engineUi, SequenceUi& ui,
                ChipRunner& runner, Payloads payloads, CoreSetup setup);
    ~UpdaterCore();

    // Construction steps from the timer-resolution request to the embedded image, without the
    // start values of the settings (also the engine rebuild after a run of the window).
    void BuildEngine();

    // The main window's log sink (the debug display option decides unforced lines).
    void Log(const std::string& text, bool force);

    // First show: the TCP/IP dialog and the R/W search. False ends the program.
    bool FormShow();

    // The update command (tool button, Ctrl+U, F9).
    void TB_WriteClick();
    void RunFirmwareUpdate();

    // A file dropped on the window; only the first one counts.
    void DropFiles(const std::vector<std::string>& paths);

    // FormCloseQuery: the settings are written; closing is always allowed. A settings file that
    // could not be read, or cannot be written, is left as it is and the log says so.
    bool FormCloseQuery();
    // The log line of the settings not kept at the last close; empty when they were kept.
    const std::string& SettingsNotKept() const { return settingsNotKept_; }

    TFlashWrRXCont& engine() { return *engine_; }
    tagRS232CPara& writer() { return writer_; }
    WindowSettings& window() { return window_; }
    // Applies the settings dialog's OK: the engine takes the new record and display options.
    void ApplyWriterSettings();

    const QString& WorkDir() const { return workDir_; }
    const QString& SettingsPath() const { return settingsPath_; }
    void setVersionDigits(const QString& digits) { setup_.versionDigits = digits; }
    const QString& VersionDigits() const { return setup_.versionDigits; }
    bool UpdateDone() const { return updateDone_; }
    int FailedStage() const { return failedStage_; }
    Verdict LastVerdict() const { return verdict_; }
    const std::string& DroppedFile() const { return droppedFile_; }
    // Why the last run was refused before it touched the R/W (Verdict::Refused).
    const std::string& RefusalReason() const { return refusal_; }
    // The versions the R/W reported during the last run (empty when not read).
    const std::string& RunRomVersion() const { return runRom_; }
    const std::string& RunChipVersion() const { return runChip_; }
    // The stage the last run failed in (none after an OK run or before any run).
    const std::optional<RunStage>& FailedRunStage() const { return failedRunStage_; }
    // The advice lines the last run ended with (none after an OK run).
    const std::vector<std::string>& RunAdvice() const { return advice_; }
    // Told each stage of a run as it starts and each version as it is read; none by default.
    void setObserver(RunObserver* observer) { observer_ = observer; }

private:
    class ControlView;
    void runChipStage(int counter);
    void completion(bool& runResult);
    void logSettingsNotes();
    void logAdvice();
    void showVerdict(bool ok);
    void stageStarted(RunStage stage);
    bool imageVouchedFor();

    Platform& platform_;
    Memo& memo_;
    EngineUi& engineUi_;
    SequenceUi& ui_;
    ChipRunner& runner_;
    RunObserver* observer_ = nullptr;
    Payloads payloads_;
    CoreSetup setup_;
    UpdaterLog log_;

    QString workDir_;
    // Why the embedded chip updater could be written nowhere (empty when it was written).
    std::string chipUpdaterProblem_;
    // What kept the chip stage of the last run from running (empty when it ran or had no file).
    std::string chipStageProblem_;
    bool chipStageFailed_ = false; // the chip updater said it did not write, or did not start
    QString settingsPath_;
    tagRS232CPara writer_;
    WindowSettings window_;
    std::unique_ptr<TFlashWrRXCont> engine_;

    bool updateDone_ = false;
    int failedStage_ = 0;
    RunStage stage_ = RunStage::Search; // the stage that runs, or ran last
    std::optional<RunStage> failedRunStage_;
    Verdict verdict_ = Verdict::None;
    std::string droppedFile_;
    // The image the engine holds, with what vouches for it.
    ImageSource image_;
    std::string refusal_;
    // The versions the R/W reported during the last run, for its verdict line.
    std::string runRom_, runChip_;
    std::vector<std::string> advice_;
    // What the last reading of the settings file has to tell (unreadable file, refused ports):
    // logged when the window is first shown, and after a rebuild when it changed.
    std::vector<std::string> settingsNotes_;
    std::vector<std::string> notesLogged_;
    bool shown_ = false;
    std::string settingsNotKept_;
};

} // namespace pyx::updater
