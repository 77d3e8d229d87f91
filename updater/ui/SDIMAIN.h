// TRXProgAppForm: the updater's main window. It shows what UpdaterCore does (log, step title,
// gauge, status bar, progress dialog), offers the update command, takes dropped image files,
// and carries the hidden boot-command console.
#pragma once

#include "ChipHandoff.h"
#include "CommandLine.h"
#include "ConfirmDlg.h"
#include "EngineUi.h"
#include "RWInfo.h"
#include "RunLog.h"
#include "RunState.h"
#include "SequenceUi.h"
#include "UpdaterCore.h"
#include "lock/RWAddressLock.h"
#include "log/Memo.h"
#include "platform/QtPlatform.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSoundEffect;
class QTimer;
class QToolButton;

namespace pyx::updater {

class TConfirm1Dlg;

// SPTMemo as the log sinks see it; every line is also handed to an optional listener.
class MemoView : public Memo {
public:
    explicit MemoView(QPlainTextEdit* edit) : edit_(edit) {}
    int lineCount() const override { return lines_; }
    void clear() override;
    void appendLine(const std::string& line) override;
    void setListener(std::function<void(const std::string&)> l) { listener_ = std::move(l); }
    // Every line also goes to this file from now on (none: to no file).
    void setFile(RunLogFile* file) { file_ = file; }

private:
    QPlainTextEdit* edit_;
    int lines_ = 0;
    std::function<void(const std::string&)> listener_;
    RunLogFile* file_ = nullptr;
};

// The unattended run's view of progress: step title and gauge.
struct ProgressListener {
    std::function<void(const std::string&)> title;
    std::function<void(int)> gauge;
};

class TRXProgAppForm : public QMainWindow, public EngineUi, public SequenceUi, public TextLabel {
    Q_OBJECT
public:
    // programPath: where the program lies (its work folder and settings file are beside it);
    // empty = the running program's own path.
    TRXProgAppForm(const CommandLine& cl, const QStringList& args, Payloads payloads,
                   const QString& programPath = {});
    ~TRXProgAppForm() override;

    UpdaterCore& core() { return *core_; }
    ProcessChipRunner& chipRunner() { return runner_; }
    MemoView& memo() { return *memo_; }
    void setProgressListener(ProgressListener l) { progress_ = std::move(l); }

    // The log kept on disk as well, in a fresh file in folder (RunLog.h); the log says so when
    // no file can be made there.
    void keepRunLog(const QString& folder);
    const RunLogFile& runLog() const { return runLog_; }

    // FormShow: the first R/W search; false means the program ends.
    bool FormShow();
    bool closeRequested() const { return closeRequested_; }
    // Whether an update, a console command or the R/W search is going on.
    bool running() const { return runs_.running(); }

    // --- EngineUi ---
    void setStatusText(const std::string& text) override;
    void setGauge(int percent) override;
    std::unique_ptr<WaitDialog> createWaitDialog() override;
    void showErrorBox(const std::string& text) override;
    bool runTcpIpDialog(TcpIpDialogData& data) override;
    bool claimRW(const std::string& address) override;
    void requestClose() override;
    int cpuProg() const override;

    // --- SequenceUi ---
    void openConfirm() override;
    void setConfirmLabel1(const std::string& text) override;
    void setConfirmLabel2(const std::string& text) override;
    void setConfirmVerdictSize() override;
    void setConfirmLabel1Colour(VerdictColour colour) override;
    void hideConfirm() override;
    void showConfirm() override;
    void finishConfirm() override;
    void setMainEnabled(bool enabled) override;
    void setWriteCommandsEnabled(bool enabled) override;
    void setTitle(const std::string& text) override;
    void setVerdictLine(const std::string& text, VerdictColour colour) override;
    TextLabel& addressLabel() override { return *this; }
    void playSound(Sound sound) override;

    // STAddr
    void setText(const std::string& text) override;

    void TB_WriteClick();
    void MnSetConfigClick();
    void HelpAbout1Execute();
    void Timer1Timer();
    void MnClearClick();

    QAction* writeAction() const { return N2; }
    QAction* programAction() const { return MnProgram; }
    TConfirm1Dlg* confirmDialog() const { return confirm_; }

signals:
    // The program has to end: the TCP/IP dialog of a later update command was cancelled and the
    // window is closed (at first show, FormShow's false says the same).
    void programEnds();

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void buildMenus();
    void buildConsoleMenus();
    void loadSounds();
    // A close request the running command refuses: the status bar says why.
    bool refuseClose();
    void scrollLogToEnd();
    // What the search found and the update will write, and the mode in the caption; hidden
    // while no R/W is found.
    void showRWInfo();
    void updateCaption();

    CommandLine cl_;
    QtPlatform platform_;
    ProcessChipRunner runner_;
    RWAddressLock rwLock_; // the R/W this program works on, from the TCP/IP dialog's OK on
    RunLogFile runLog_; // before memo_, which writes to it
    std::unique_ptr<MemoView> memo_;
    std::unique_ptr<UpdaterCore> core_;
    ProgressListener progress_;
    bool closeRequested_ = false;
    bool saved_ = false;
    RunState runs_;
    CloseOrigin closeOrigin_ = CloseOrigin::User; // of the close request being handled
    CarriedVersions carried_;

    QLabel* STTitle = nullptr;
    QLabel* STAddr = nullptr;
    QLabel* STVerdict = nullptr;
    QLabel* STRWInfo = nullptr;
    QString versionCaption_; // " Ver." and the version, once the timer has set it
    QProgressBar* CGauge1 = nullptr;
    QPlainTextEdit* SPTMemo = nullptr;
    QToolButton* TB_Write = nullptr;
    QMenu* MnFarm = nullptr;
    QMenu* MnCmd = nullptr;
    QMenu* MnConfig = nullptr;
    QMenu* Help1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N2 = nullptr;
    QAction* MnProgram = nullptr;
    QTimer* Timer1 = nullptr;
    QPointer<TConfirm1Dlg> confirm_;
    QSoundEffect* ring5_ = nullptr;
    QSoundEffect* alarm1_ = nullptr;
};

} // namespace pyx::updater
