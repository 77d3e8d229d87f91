// PYXFWUpdateLAN --auto: one update without a window, under a console application. It runs the
// same update core as the main window and answers what the window would show or ask: the
// command line's address and port act as if typed into the TCP/IP dialog, message boxes go to
// standard error, the stage, gauge and log go to the run's output, and nothing plays a sound.
#pragma once

#include "AutoRun.h"
#include "ChipHandoff.h"
#include "CommandLine.h"
#include "QuietEngineUi.h"
#include "RunStages.h"
#include "SequenceUi.h"
#include "UpdaterCore.h"
#include "lock/RWAddressLock.h"
#include "log/Memo.h"
#include "platform/QtPlatform.h"

#include <memory>

namespace pyx::updater {

class UnattendedRun : public QuietEngineUi,
                      public SequenceUi,
                      public TextLabel,
                      public RunObserver {
public:
    // programPath: where the program lies (its work folder and settings file are beside it).
    UnattendedRun(const CommandLine& cl, const QStringList& args, AutoOutput& out,
                  Payloads payloads, const QString& programPath, const QString& versionDigits);
    ~UnattendedRun() override;

    // Finds the R/W, runs the update and saves the settings as a close of the window would.
    // Gives the exit code; the verdict has gone to the output.
    int run();

    UpdaterCore& core() { return *core_; }

    // --- EngineUi ---
    void setGauge(int percent) override;
    void showErrorBox(const std::string& text) override;
    bool runTcpIpDialog(TcpIpDialogData& data) override;
    bool claimRW(const std::string& address) override;
    int cpuProg() const override;
    bool stopRequested() const override { return stopRequested_; }

    // A stop signal (SIGINT, SIGTERM, SIGHUP) reached the run. The first is acknowledged and the
    // update runs on to its verdict; a second stops it at the next frame boundary of the write
    // (or before the next stage up to the write), and the run ends NG with its advice.
    void signalled(int signal);

    // --- SequenceUi: nothing to show but the step title ---
    void openConfirm() override {}
    void setConfirmLabel1(const std::string&) override {}
    void setConfirmLabel2(const std::string&) override {}
    void setConfirmVerdictSize() override {}
    void setConfirmLabel1Colour(VerdictColour) override {}
    void hideConfirm() override {}
    void showConfirm() override {}
    void finishConfirm() override {}
    void setMainEnabled(bool) override {}
    void setWriteCommandsEnabled(bool) override {}
    void setTitle(const std::string& text) override;
    void setVerdictLine(const std::string&, VerdictColour) override {}
    TextLabel& addressLabel() override { return *this; }
    void playSound(Sound) override {}

    // --- TextLabel (the address label) ---
    void setText(const std::string&) override {}

    // --- RunObserver ---
    void stageStarted(RunStage stage) override;
    void versionRead(const char* part, const std::string& version) override;

private:
    // The log memo: every line to the output, none kept.
    class OutputMemo : public Memo {
    public:
        explicit OutputMemo(AutoOutput& out) : out_(out) {}
        int lineCount() const override { return lines_; }
        void clear() override { lines_ = 0; }
        void appendLine(const std::string& line) override;

    private:
        AutoOutput& out_;
        int lines_ = 0;
    };

    int search();
    void setDisplayOptions(int on);

    CommandLine cl_;
    AutoOutput& out_;
    QtPlatform platform_;
    ProcessChipRunner runner_;
    RWAddressLock rwLock_; // the R/W of this run, from the search on
    OutputMemo memo_;
    std::unique_ptr<UpdaterCore> core_;
    bool refused_ = false; // another program holds the R/W
    int signals_ = 0;      // stop signals received
    bool stopRequested_ = false;
    bool written_ = false; // the run is past its write: a stop no longer shortens it
};

} // namespace pyx::updater
