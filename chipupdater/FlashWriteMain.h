// The chip updater's main logic (unit flashwritemain_unit): start-up with its command line,
// settings and mode, the start timer, and RunChipWrite. The window (TSDIAppForm) implements
// ChipUi; tests drive the same logic on a virtual node with a recording ChipUi.
#pragma once

#include "ChipCommandLine.h"
#include "ChipSettings.h"
#include "MOL6C1.h"
#include "log/Memo.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pyx::chip {

// What the main window shows and asks; the logic never touches widgets.
class ChipUi {
public:
    enum class Label { Information, Flash, Finish, Error };
    virtual ~ChipUi() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setLabelVisible(Label label, bool visible) = 0;
    virtual void setExecuteEnabled(bool enabled) = 0;
    virtual void setCloseEnabled(bool enabled) = 0;
    virtual void setProgressRange(int max) = 0;
    virtual void setProgress(int position) = 0; // held to the range by the bar
    virtual void showAndActivate() = 0;
    virtual void closeWindow() = 0;
    // The TCP/IP dialog of an interactive start; false when it was not confirmed. Its rewrite
    // button may switch rewriteMode on.
    virtual bool askTcpIp(pyx::tagTCPIPPara& para, bool& rewriteMode) = 0;
    // The modal box of a command frame with a bad sum.
    virtual void showSumError(const std::string& text) = 0;
    // Start-up stopped: a bad command line, or an R/W that another program is working on.
    virtual void showStartError(const std::string& text) = 0;
    // A line about the settings file (not read, not kept, a value refused), already in the log.
    virtual void settingsNote(const std::string& text) = 0;
};

struct ChipStartup {
    std::string programPath;       // the program's own full path
    std::vector<std::string> args; // its arguments (token 1 first)
    std::string fileVersion;       // "1.1.0.0"
    std::string userDataDir;       // the per-user data folder
    std::string userConfigDir;     // the per-user configuration folder; empty = the platform's
    ChipUnlockKeys keys;
    std::string image;                      // the chip firmware, Intel HEX text
    // The signed manifest of the pair the chip firmware belongs to, its signature and the
    // trusted keys: the image is written only when the manifest names it (checked before
    // anything reaches the R/W).
    std::string manifest, signature, trustedKeys;
    std::vector<std::string> serialDevices; // the system's serial devices, in name order
    // Called with the R/W's address once it is known, before anything reaches the R/W: empty
    // when this program may work on it, else why not (another program is). None: no check.
    std::function<std::string(const std::string& address)> claimRW;
    // Told at the end of every write whether the chip was written; none: nobody asks.
    std::function<void(bool written)> writeEnded;
};

class ChipUpdaterApp {
public:
    static constexpr const char* kFormCaption = "PYX CHIP ファームウェア書き込みアプリケーション";
    static constexpr const char* kRewriteSuffix = "(再書き込みモード)";
    // The log line of a chip firmware its signed manifest does not vouch for, before the reason.
    static constexpr const char* kSignedCheckNgText = "NG : ファームの署名照合 : ";
    static constexpr int kAttempts = 11; // one write and up to ten retries per frame
    static constexpr std::uint32_t kStartDelayMs = 100;

    ChipUpdaterApp(pyx::Platform& platform, ChipUi& ui, pyx::Memo& memo, ChipStartup startup);
    ~ChipUpdaterApp();

    // The main window's construction. False: the program ends now (bad command line, dialog not
    // confirmed, COM port not opened); the window has been asked to close where it was built.
    bool start();
    // After a start that returned false: whether it was refused (bad command line, the R/W held
    // by another program, COM port not opened; the reason has been shown), not merely cancelled.
    bool StartRefused() const { return startRefused_; }
    // The start timer: in automatic mode shows the window and presses ExecuteButton.
    void Timer1Timer();
    // Runs the write and shows its result on the labels.
    bool ExecuteButtonClick();
    bool RunChipWrite();
    bool FormCloseQuery() const { return CloseAllowed; }
    // A close request of the window: refused (true) while a write runs, and the log says once per
    // write why and when the window can close.
    bool RefuseClose();
    static constexpr const char* kCloseRefused =
        "書き込み中は閉じられません。終了後に閉じてください";
    static constexpr const char* kCloseRefusedAuto =
        "書き込み中は閉じられません。終了すると自動で閉じます";

    bool RewriteMode = false;
    bool CloseAllowed = true;
    bool AutoRun = false;
    std::string WorkDir;
    std::string SettingsPath;
    ChipSettings settings;
    int InterFaceType = ChipSettings::kInterFaceType;
    int ComPortNumber = 0;

    const std::string& caption() const { return caption_; }
    TMOL6ContDlg* link() { return link_.get(); }
    bool writeRunning() const { return running_; }

private:
    bool runSteps();
    // Why the chip firmware may not be written (its signed manifest); empty when it may.
    std::string signedImageRefusal() const;
    bool comStep();
    bool claimRW();
    bool attempt(const std::function<bool()>& send);
    void createLink();
    void saveSettings();
    void settingsNote(const std::string& text);
    pyx::tagTCPIPPara para() const;

    pyx::Platform& platform_;
    ChipUi& ui_;
    pyx::Memo& memo_;
    // The R/W answers on the link but its chip does not: the log says that the chip may be
    // half-written and how to write it again.
    void halfWrittenHint();

    ChipStartup startup_;
    std::string caption_;
    std::optional<std::string> comToken_;
    std::unique_ptr<TMOL6ContDlg> link_;
    pyx::TimerHandle timer1_;
    bool starting_ = false;
    bool startRefused_ = false;
    bool startPending_ = false;
    bool running_ = false;
    bool refusalLogged_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The rewrite button of the chip updater's TCP/IP dialog after its yes/no question: Yes switches
// rewrite mode on and marks the caption; No restores the caption and leaves the mode as it was.
std::string RewriteButtonAnswer(bool yes, bool& rewriteMode, const std::string& savedCaption);

} // namespace pyx::chip
