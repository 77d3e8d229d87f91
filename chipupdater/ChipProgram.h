// What the chip updater program needs with and without its window: its start-up data taken from
// the process, the percent it reports to the updater that started it, and the console stand-in
// for the window that an unattended update's chip stage runs with.
#pragma once

#include "FlashWriteMain.h"
#include "lock/RWAddressLock.h"
#include "log/Memo.h"

#include <QStringList>

#include <string>

namespace pyx::chip {

// The start-up data of this process: its path, arguments, version, keys, carried chip firmware
// and serial devices; the R/W is claimed through lock (held until the program ends). An
// application object must exist.
ChipStartup ProgramStartup(pyx::RWAddressLock& lock, const std::string& fileVersion);

// The write's percent for the updater that started this program: when it asked for it
// (kChipProgressVariable), one line on standard output at each change.
class ChipPercent {
public:
    ChipPercent();
    void setRange(int max) { max_ = max; }
    // position is held to the range, as the progress bar holds it.
    void setPosition(int position);

private:
    const bool report_;
    int max_ = 100;
    int reported_ = -1; // the percent last reported
};

// The log without a window: every line to standard output when PYX_ECHO_LOG asks for it.
class ConsoleMemo : public pyx::Memo {
public:
    ConsoleMemo();
    int lineCount() const override { return lines_; }
    void clear() override { lines_ = 0; }
    void appendLine(const std::string& line) override;

private:
    const bool echo_;
    int lines_ = 0;
};

// The chip updater started by an unattended update: no window, no box. What a box would say
// goes to standard error, a TCP/IP dialog is never confirmed, and closing the window ends the
// program.
class ConsoleChipUi : public ChipUi {
public:
    void setApp(ChipUpdaterApp* app) { app_ = app; }

    void setCaption(const std::string&) override {}
    void setLabelVisible(Label, bool) override {}
    void setExecuteEnabled(bool) override {}
    void setCloseEnabled(bool) override {}
    void setProgressRange(int max) override { percent_.setRange(max); }
    void setProgress(int position) override { percent_.setPosition(position); }
    void showAndActivate() override {}
    void closeWindow() override;
    bool askTcpIp(pyx::tagTCPIPPara&, bool&) override { return false; }
    void showSumError(const std::string& text) override;
    void showStartError(const std::string& text) override;
    void settingsNote(const std::string& text) override;

private:
    ChipUpdaterApp* app_ = nullptr;
    ChipPercent percent_;
};

} // namespace pyx::chip
