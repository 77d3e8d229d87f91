#include "Unattended.h"

#include "Advice.h"
#include "platform/StopSignals.h"
#include "text/DeviceText.h"

#include <csignal>
#include <cstdio>

namespace pyx::updater {

void UnattendedRun::OutputMemo::appendLine(const std::string& line) {
    ++lines_;
    out_.line(line);
}

UnattendedRun::UnattendedRun(const CommandLine& cl, const QStringList& args, AutoOutput& out,
                             Payloads payloads, const QString& programPath,
                             const QString& versionDigits)
    : QuietEngineUi(true), cl_(cl), out_(out), memo_(out) {
    CoreSetup setup;
    setup.programPath = programPath;
    setup.args = argumentStrings(args);
    setup.versionDigits = versionDigits;
    setup.unattended = true;
    core_ = std::make_unique<UpdaterCore>(platform_, memo_, *this, *this, runner_,
                                          std::move(payloads), std::move(setup));
    core_->setObserver(this);
    runner_.setErrorLines([this](const std::string& l) { out_.errorLine(l); });
}

UnattendedRun::~UnattendedRun() = default;

void UnattendedRun::setDisplayOptions(int on) {
    WindowSettings& w = core_->window();
    w.fDispDebugInfo = w.fDispTxInfo = w.fDispRecInfo = on;
    core_->ApplyWriterSettings();
}

int UnattendedRun::search() {
    out_.stage(RunStage::Search);
    if (!core_->FormShow()) return kExitNotFound;
    TFlashWrRXCont& e = core_->engine();
    if (!e.Ready) {
        e.ShowStatusMessage();
        return kExitNotFound;
    }
    if (!e.RewriteMode) { // in rewrite mode the R/W waits in its boot program, unasked
        versionRead("rom", EscapedDeviceText(e.RomVersion));
        if (e.ChipAnswered) versionRead("chip", EscapedDeviceText(e.ChipVersion));
    }
    return kExitOk;
}

int UnattendedRun::run() {
    if (cl_.verbose) setDisplayOptions(1);
    RunVerdict v;
    int code = search();
    if (code == kExitOk) {
        core_->TB_WriteClick();
        const bool ok = core_->LastVerdict() == Verdict::Ok;
        code = ok ? kExitOk : kExitNg;
        v.verdict = ok ? "OK" : "NG";
        if (core_->LastVerdict() == Verdict::Refused) {
            code = kExitRefused;
            v.verdict = "refused";
            v.reason = core_->RefusalReason();
        } else if (!ok) {
            v.advice = AdviceKey(core_->FailedStage());
            v.adviceLines = core_->RunAdvice();
            if (const auto& s = core_->FailedRunStage()) v.failedStage = RunStageKey(*s);
        }
        v.rom = core_->RunRomVersion();
        v.chip = core_->RunChipVersion();
    } else {
        v.verdict = refused_ ? "refused" : "not-found";
        // The log has said how to check the connection, or to write again in rewrite mode.
        if (!refused_) {
            const bool rewrite = core_->engine().WaitsForRewrite;
            v.advice = rewrite ? kRewriteModeAdvice : AdviceKey(0);
            v.adviceLines = RwCommands::NotFoundAdvice(rewrite);
        }
        v.failedStage = RunStageKey(RunStage::Search);
    }
    v.exitCode = code;
    out_.finish();
    if (cl_.verbose) setDisplayOptions(0); // --verbose is for this run only, not a setting to keep
    if (code != kExitNotFound) core_->FormCloseQuery(); // the settings, as at every close
    if (!core_->SettingsNotKept().empty())
        std::fprintf(stderr, "PYXFWUpdateLAN: %s\n", core_->SettingsNotKept().c_str());
    out_.verdict(v);
    return code;
}

void UnattendedRun::setGauge(int percent) {
    out_.gauge(percent);
}

void UnattendedRun::showErrorBox(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str()); // nobody is there to press the button
}

bool UnattendedRun::runTcpIpDialog(TcpIpDialogData& data) {
    if (cl_.addr) data.para.TCPServAddr = cl_.addr->toStdString();
    if (cl_.port) data.para.TCPServPort = *cl_.port;
    return true;
}

bool UnattendedRun::claimRW(const std::string& address) {
    if (rwLock_.claim(address)) return true;
    refused_ = true;
    showErrorBox(rwLock_.refusal());
    return false;
}

int UnattendedRun::cpuProg() const {
    return core_->window().fCpuProg;
}

void UnattendedRun::setTitle(const std::string& text) {
    out_.title(text);
}

void UnattendedRun::stageStarted(RunStage stage) {
    if (stage == RunStage::Verify || stage == RunStage::Restart) written_ = true;
    out_.stage(stage);
}

namespace {

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace

void UnattendedRun::signalled(int signal) {
    const std::string name = signalName(signal);
    ++signals_;
    if (signals_ == 1) {
        out_.signal(name, "continue",
                    "PYXFWUpdateLAN: " + name +
                        " を受けました。R/Wを書きかけにしないよう、アップデートを最後まで続けます"
                        "（もう一度送ると、書き込みを次の区切りで止めます）");
    } else if (written_) {
        out_.signal(name, "continue",
                    "PYXFWUpdateLAN: " + name +
                        " を受けました。書き込みは終わっているので、アップデートを最後まで続けます");
    } else {
        stopRequested_ = true;
        out_.signal(name, "stop",
                    "PYXFWUpdateLAN: " + name +
                        " を再び受けました。書き込みを次の区切りで止め、アップデートを終えます");
    }
}

void UnattendedRun::versionRead(const char* part, const std::string& version) {
    out_.version(part, version);
}

} // namespace pyx::updater
