// The updater program in a virtual world, for the tests and pyx-swarm: its core built as the
// program builds it, and the chip updater's logic run in-process on a node of the same world, as
// the updater would start the program and wait for it.
#pragma once

#include "ChipHandoff.h"
#include "FlashWriteMain.h"
#include "UpdaterCore.h"
#include "signer/PairSigner.h"
#include "keys/DeploymentKeys.h"
#include "log/Memo.h"
#include "image/GeneratedFirmware.h"
#include "platform/VirtualWorld.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pyx::swarm {

// The signer of the virtual world: the pairs the updater carries there are signed by its key,
// which the world's updater trusts (made once a process, never stored).
inline const pyx::signer::PairSigner& worldSigner() {
    static const pyx::signer::PairSigner signer;
    return signer;
}

// What an updater of the virtual world carries to vouch for the pair control, chip: its manifest
// signed by the world's key, and that key as the one trusted key.
inline pyx::updater::CarriedSigning worldSigning(const std::string& control,
                                                 const std::string& chip) {
    pyx::updater::CarriedSigning s;
    s.manifest = pyx::signer::ManifestOf(control, chip);
    s.signature = worldSigner().sign(s.manifest);
    s.trustedKeys = worldSigner().publicKeyLine() + "\n";
    s.chipImage = chip;
    return s;
}

// The chip updater's start-up data vouched for as the world's updater carries it.
inline void worldSignChip(pyx::chip::ChipStartup& st) {
    const pyx::updater::CarriedSigning s = worldSigning("", st.image);
    st.manifest = s.manifest;
    st.signature = s.signature;
    st.trustedKeys = s.trustedKeys;
}

// The chip updater's window, which nobody looks at: it only counts its closes.
class QuietChipWindow : public pyx::chip::ChipUi {
public:
    void setCaption(const std::string&) override {}
    void setLabelVisible(Label, bool) override {}
    void setExecuteEnabled(bool) override {}
    void setCloseEnabled(bool) override {}
    void setProgressRange(int) override {}
    void setProgress(int) override {}
    void showAndActivate() override {}
    void closeWindow() override { ++closes; }
    bool askTcpIp(pyx::tagTCPIPPara&, bool&) override { return false; }
    void showSumError(const std::string&) override {}
    void showStartError(const std::string&) override {}
    void settingsNote(const std::string&) override {}
    int closes = 0;
};

// Runs the chip updater's own logic on a node of the same world while the PC node is blocked,
// as the real program runs while the updater waits without pumping.
class InProcessChipRunner : public pyx::updater::ChipRunner {
public:
    InProcessChipRunner(pyx::VirtualNode& pc, pyx::VirtualNode& chipNode, QString userData)
        : pc_(pc), node_(chipNode), userData_(std::move(userData)) {}

    int runAndWait(const QString& path, const QStringList& arguments) override {
        calls.push_back({path, arguments});
        outcome_ = Outcome::Unknown;
        if (startError) return startError;
        if (!runChip) return 0;
        pyx::chip::ChipStartup st;
        st.programPath = path.toStdString();
        for (const auto& a : arguments) st.args.push_back(a.toStdString());
        st.fileVersion = "1.1.0.0";
        st.userDataDir = userData_.toStdString();
        const auto& keys = pyx::DeploymentKeys::forChipUpdater();
        st.keys = {keys.chipAccessCode, keys.unlockSeed};
        st.image = chipImage;
        worldSignChip(st);
        st.writeEnded = [this](bool written) {
            outcome_ = written ? Outcome::Written : Outcome::Failed;
        };
        QuietChipWindow ui;
        pyx::MemoRecorder memo;
        if (chipLogSink) memo.setListener(chipLogSink);
        pc_.setBlocked(true);
        auto app = std::make_unique<pyx::chip::ChipUpdaterApp>(node_, ui, memo, std::move(st));
        const bool started = app->start();
        ended = !started || node_.waitUntil([&] { return ui.closes > 0; }, 3'600'000);
        app.reset();
        pc_.setBlocked(false);
        endedAt = pc_.world().now();
        chipLog = memo.history();
        return 0;
    }

    struct Call {
        QString path;
        QStringList args;
    };
    std::vector<Call> calls;
    bool runChip = true;
    int startError = 0; // not 0: the program cannot be started, with this error code
    // The chip firmware it writes: the generated current one unless a test gives another.
    std::string chipImage = std::string(pyx::firmware::generatedFirmware("chip.hex"));
    std::vector<std::string> chipLog;
    std::uint64_t endedAt = 0; // virtual time at which the last chip updater ended
    bool ended = true;         // the last one ended by itself (false: still running after 1 h)
    std::function<void(const std::string&)> chipLogSink; // each line of its log, as it comes

private:
    pyx::VirtualNode& pc_;
    pyx::VirtualNode& node_;
    QString userData_;
};

// The updater's core of one start of the program from programDir, carrying the new control
// firmware and a chip updater file, with data folder dataDir and the command-line args.
inline std::unique_ptr<pyx::updater::UpdaterCore>
makeUpdaterCore(pyx::Platform& pc, pyx::Memo& memo, pyx::EngineUi& engineUi,
                pyx::updater::SequenceUi& ui, pyx::updater::ChipRunner& runner,
                const QString& programDir, const QString& dataDir, std::vector<std::string> args) {
    QDir().mkpath(programDir);
    pyx::updater::Payloads payloads;
    payloads.chipUpdater = "chip updater program";
    payloads.controlImage = std::string(pyx::firmware::generatedFirmware("control.mot"));
    payloads.signing = worldSigning(payloads.controlImage,
                                    std::string(pyx::firmware::generatedFirmware("chip.hex")));
    pyx::updater::CoreSetup setup;
    setup.programPath = programDir + "/PYXFWUpdateLAN";
    setup.args = std::move(args);
    setup.versionDigits = "1100";
    setup.fallbackDataDir = dataDir;
    setup.fallbackConfigDir = dataDir + "/config";
    return std::make_unique<pyx::updater::UpdaterCore>(pc, memo, engineUi, ui, runner,
                                                       std::move(payloads), setup);
}

} // namespace pyx::swarm
