// An EngineUi that shows nothing and refuses the TCP/IP dialog, for driving the engine's parts
// without a window.
#pragma once

#include "EngineUi.h"

#include <memory>
#include <string>

namespace pyxfuzz {

class NullEngineUi : public pyx::EngineUi {
public:
    struct NullDialog : pyx::WaitDialog {
        void prepare(const std::string&, const std::string&) override {}
        void show() override {}
        void hide() override {}
    };
    void setStatusText(const std::string&) override {}
    void setGauge(int) override {}
    std::unique_ptr<pyx::WaitDialog> createWaitDialog() override {
        return std::make_unique<NullDialog>();
    }
    void showErrorBox(const std::string&) override {}
    bool runTcpIpDialog(pyx::TcpIpDialogData&) override { return false; }
    void requestClose() override {}
    int cpuProg() const override { return 1; }
};

} // namespace pyxfuzz
