// An EngineUi that records what the engine shows and answers the TCP/IP dialog as told.
#pragma once

#include "EngineUi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pyx::test {

class RecordingUi : public pyx::EngineUi {
public:
    struct Dialog : pyx::WaitDialog {
        explicit Dialog(RecordingUi& ui) : ui(ui) {}
        ~Dialog() override { ui.events.push_back("dialog released"); }
        void prepare(const std::string& caption, const std::string& label) override {
            ui.events.push_back("dialog " + caption + " / " + label);
        }
        void show() override { ui.events.push_back("dialog shown"); }
        void hide() override { ui.events.push_back("dialog hidden"); }
        void searchAttempt(int attempt, int attempts, std::uint32_t msAtMost) override {
            ui.attempts.push_back({attempt, attempts, msAtMost, ui.now ? ui.now() : 0});
        }
        RecordingUi& ui;
    };

    void setStatusText(const std::string& text) override { status.push_back(text); }
    void setGauge(int percent) override { gauge.push_back(percent); }
    std::unique_ptr<pyx::WaitDialog> createWaitDialog() override {
        return std::make_unique<Dialog>(*this);
    }
    void showErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
    bool runTcpIpDialog(pyx::TcpIpDialogData& data) override {
        ++tcpDialogs;
        shownToDialog = data;
        if (!dialogAccepts) return false;
        if (!dialogAddress.empty()) data.para.TCPServAddr = dialogAddress;
        if (dialogPort) data.para.TCPServPort = dialogPort;
        return true;
    }
    bool claimRW(const std::string& address) override {
        claims.push_back(address);
        return claimAccepts;
    }
    void requestClose() override { ++closeRequests; }
    int cpuProg() const override { return fCpuProg; }
    bool stopRequested() const override { return stop; }

    int fCpuProg = 1;
    bool stop = false; // the run has been asked to stop
    bool dialogAccepts = true;
    std::string dialogAddress;
    int dialogPort = 0;
    bool claimAccepts = true; // no other program works on the R/W

    struct Attempt {
        int attempt, attempts;
        std::uint32_t msAtMost;
        std::uint64_t at; // virtual time, when now is given
    };
    std::vector<Attempt> attempts;
    std::function<std::uint64_t()> now;
    std::vector<std::string> status;
    std::vector<int> gauge;
    std::vector<std::string> events;
    std::vector<std::string> errorBoxes;
    std::vector<std::string> claims;
    pyx::TcpIpDialogData shownToDialog;
    int tcpDialogs = 0;
    int closeRequests = 0;
};

} // namespace pyx::test
