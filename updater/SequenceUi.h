// What the update sequence shows on the main window and its progress dialog TConfirm1Dlg. The
// main window implements it with widgets; tests record it; the unattended mode mirrors the
// step title and the gauge on the terminal.
#pragma once

#include "FlashWrRx1.h"

#include <string>

namespace pyx::updater {

enum class Sound { Ring5, Alarm1 };
enum class VerdictColour { Blue, Red };

class SequenceUi {
public:
    virtual ~SequenceUi() = default;

    // --- TConfirm1Dlg ---
    // Created owned by the main window with OKBtn disabled (the one thing in it a user could
    // use), both labels empty and Label1 at 18 points; shown without being modal and brought to
    // the front. Its close requests are refused while the run goes on.
    virtual void openConfirm() = 0;
    virtual void setConfirmLabel1(const std::string& text) = 0;
    virtual void setConfirmLabel2(const std::string& text) = 0;
    // Label1 at 72 points (the verdict size).
    virtual void setConfirmVerdictSize() = 0;
    virtual void setConfirmLabel1Colour(VerdictColour colour) = 0;
    virtual void hideConfirm() = 0;
    virtual void showConfirm() = 0;
    // Brought to the front, events pumped, OKBtn enabled, then closed and released.
    virtual void finishConfirm() = 0;

    // --- main window ---
    virtual void setMainEnabled(bool enabled) = 0;
    // TB_Write and the menu MnFarm (with its item "アップデート").
    virtual void setWriteCommandsEnabled(bool enabled) = 0;
    virtual void setTitle(const std::string& text) = 0; // STTitle
    // The verdict under the gauge, one field a line, which stays until the next run starts;
    // empty hides it.
    virtual void setVerdictLine(const std::string& text, VerdictColour colour) = 0;
    virtual TextLabel& addressLabel() = 0;              // STAddr
    virtual void setGauge(int percent) = 0;             // CGauge1
    // Asynchronous, from the beginning of the sound; silent where there is no audio device.
    virtual void playSound(Sound sound) = 0;
};

} // namespace pyx::updater
