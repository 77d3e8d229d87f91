// An EngineUi for running the engine without a window: statuses, gauges, wait dialogs and
// error boxes go nowhere, and the TCP/IP dialog is answered as the owner said (the link
// settings already in the engine's state are taken as they are, or refused).
#pragma once

#include "EngineUi.h"

#include <memory>
#include <string>

namespace pyx {

class QuietEngineUi : public EngineUi {
public:
    explicit QuietEngineUi(bool acceptTcpIpDialog = false) : accept_(acceptTcpIpDialog) {}

    void setStatusText(const std::string&) override {}
    void setGauge(int) override {}
    std::unique_ptr<WaitDialog> createWaitDialog() override {
        struct Nothing : WaitDialog {
            void prepare(const std::string&, const std::string&) override {}
            void show() override {}
            void hide() override {}
        };
        return std::make_unique<Nothing>();
    }
    void showErrorBox(const std::string&) override {}
    bool runTcpIpDialog(TcpIpDialogData&) override { return accept_; }
    void requestClose() override {}
    int cpuProg() const override { return 1; }

private:
    bool accept_;
};

} // namespace pyx
