// A ChipUi that records what the window would show, and answers the TCP/IP dialog as told.
#pragma once

#include "FlashWriteMain.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pyx::test::chip {

class RecordingUi : public pyx::chip::ChipUi {
public:
    using Label = pyx::chip::ChipUi::Label;

    void setCaption(const std::string& c) override { caption = c; }
    void setLabelVisible(Label l, bool v) override { labels[l] = v; }
    void setExecuteEnabled(bool e) override { executeEnabled = e; }
    void setCloseEnabled(bool e) override { closeEnabled = e; }
    void setProgressRange(int m) override { progressMax = m; }
    void setProgress(int p) override { progress = std::min(p, progressMax); }
    void showAndActivate() override { shown = true; }
    void closeWindow() override { ++closes; }
    bool askTcpIp(pyx::tagTCPIPPara& para, bool& rewriteMode) override {
        ++dialogs;
        dialogGot = para;
        if (dialog) return dialog(para, rewriteMode);
        return false;
    }
    void showSumError(const std::string& t) override { sumErrors.push_back(t); }
    void showStartError(const std::string& t) override { startErrors.push_back(t); }
    void settingsNote(const std::string& t) override { settingsNotes.push_back(t); }

    bool visible(Label l) const {
        auto it = labels.find(l);
        return it == labels.end() ? l == Label::Information : it->second;
    }

    std::string caption;
    std::map<Label, bool> labels;
    bool executeEnabled = true, closeEnabled = true, shown = false;
    int progressMax = 100, progress = 0, closes = 0, dialogs = 0;
    pyx::tagTCPIPPara dialogGot;
    std::function<bool(pyx::tagTCPIPPara&, bool&)> dialog; // the user's answer; none = cancel
    std::vector<std::string> sumErrors, startErrors, settingsNotes;
};

} // namespace pyx::test::chip
