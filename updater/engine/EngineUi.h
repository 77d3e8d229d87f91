// The pieces of the main window that the engine touches: the status bar, the gauge, the wait
// dialog, the modal message box, the TCP/IP settings dialog and the request to close. The main
// window implements this; tests record it.
#pragma once

#include "LinkSettings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pyx {

// A static text the caller passes for progress display (the main window's address label).
class TextLabel {
public:
    virtual ~TextLabel() = default;
    virtual void setText(const std::string& text) = 0;
};

// The stay-on-top wait dialog TGuage1Dlg. Created hidden; released by destruction.
class WaitDialog {
public:
    virtual ~WaitDialog() = default;
    // Hides Button1, Panel2 and ProgressBar1 and sets the caption and Label1.
    virtual void prepare(const std::string& caption, const std::string& label) = 0;
    // Shows the dialog and brings it to the foreground.
    virtual void show() = 0;
    virtual void hide() = 0;
    // The search for the R/W has begun its attempt-th of attempts tries, which ends within
    // msAtMost milliseconds; the dialog shows which one and counts the time left down.
    virtual void searchAttempt(int attempt, int attempts, std::uint32_t msAtMost) {
        (void)attempt;
        (void)attempts;
        (void)msAtMost;
    }
};

// What ConnectRW gives the TCP/IP settings dialog and takes back from it on OK.
struct TcpIpDialogData {
    tagTCPIPPara para; // in: the engine's link settings; out: the confirmed ones
    int RGIPMode = 0;  // operating mode shown (first entry), disabled
    bool RGIPModeEnabled = false;
    int RGRSSpeed = 3;   // R/W speed choice shown ("115.2kbps")
    int RewriteMode = 0; // in: the engine's; out: as the dialog's rewrite setting left it
};

class EngineUi {
public:
    virtual ~EngineUi() = default;

    // The main window's status bar text.
    virtual void setStatusText(const std::string& text) = 0;
    // The main window's gauge CGauge1, 0..100.
    virtual void setGauge(int percent) = 0;
    virtual std::unique_ptr<WaitDialog> createWaitDialog() = 0;
    // Modal error message box with one button.
    virtual void showErrorBox(const std::string& text) = 0;
    // Shows TSetIPAddr1Dlg modally with data; true on OK (data then holds the dialog's values).
    virtual bool runTcpIpDialog(TcpIpDialogData& data) = 0;
    // Before anything is sent to the R/W at address (the confirmed TCP/IP dialog's): no other
    // program of this machine may be working on it. False, after telling the user, when one
    // is; the engine then leaves that R/W alone.
    virtual bool claimRW(const std::string& address) {
        (void)address;
        return true;
    }
    // Whether whoever started the run wants it stopped: the write then ends at the next block
    // (a frame boundary), and the run with a failed write. Nobody does by default.
    virtual bool stopRequested() const { return false; }
    // Asks the main window to close (after a cancelled TCP/IP dialog).
    virtual void requestClose() = 0;
    // The main window's fCpuProg (1 = normal mode), which the bit-rate matching reads.
    virtual int cpuProg() const = 0;
};

} // namespace pyx
