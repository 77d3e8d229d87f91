#include "FlashWriteMain.h"

#include "image/ChipImage.h"
#include "signing/SignedPair.h"
#include "log/ChipLog.h"
#include "tcpip/SetIPAddrModel.h"

#include <algorithm>
#include <array>
#include <climits>

namespace pyx::chip {

ChipUpdaterApp::ChipUpdaterApp(pyx::Platform& platform, ChipUi& ui, pyx::Memo& memo,
                               ChipStartup startup)
    : platform_(platform), ui_(ui), memo_(memo), startup_(std::move(startup)) {}

ChipUpdaterApp::~ChipUpdaterApp() {
    *alive_ = false;
    timer1_.cancel();
}

pyx::tagTCPIPPara ChipUpdaterApp::para() const {
    return {settings.TCPPort, settings.fTCPServer, settings.TCPServPort, settings.TCPServAddr};
}

void ChipUpdaterApp::createLink() {
    link_ = std::make_unique<TMOL6ContDlg>(platform_, para(), memo_, startup_.keys);
    link_->setSumErrorBox([this](const std::string& text) { ui_.showSumError(text); });
}

bool ChipUpdaterApp::start() {
    starting_ = true;
    caption_ = std::string(kFormCaption) + " Ver." + startup_.fileVersion;
    ui_.setCaption(caption_);
    CloseAllowed = true;

    WorkDir = ChooseWorkDir(startup_.programPath, startup_.userDataDir);
    SettingsPath = ChooseSettingsPath(startup_.programPath, startup_.userConfigDir);
    for (const std::string& note : settings.LoadSettings(SettingsPath)) settingsNote(note);
    InterFaceType = ChipSettings::kInterFaceType;

    const ChipCommandLine cl = ParseChipCommandLine(startup_.args);
    if (!cl.error.empty()) {
        starting_ = false;
        startRefused_ = true;
        ui_.showStartError(cl.error);
        return false;
    }
    if (cl.rewrite) RewriteMode = true;
    if (cl.comToken) {
        settings.ComPort = "COM" + *cl.comToken;
        ComPortNumber = cl.comNumber;
        comToken_ = cl.comToken;
    }
    if (cl.ipFound) {
        settings.fTCPServer = cl.fTCPServer;
        settings.TCPPort = cl.TCPPort;
        settings.TCPServPort = cl.TCPServPort;
        settings.TCPServAddr = cl.TCPServAddr;
    }

    if (!cl.automatic) {
        AutoRun = false;
        pyx::tagTCPIPPara p = para();
        if (!ui_.askTcpIp(p, RewriteMode)) {
            starting_ = false;
            ui_.closeWindow();
            return false;
        }
        settings.TCPPort = p.TCPPort;
        settings.fTCPServer = p.fTCPServer;
        settings.TCPServPort = p.TCPServPort;
        settings.TCPServAddr = p.TCPServAddr;
        if (!claimRW()) return false;
        saveSettings();
        createLink();
    } else {
        if (!claimRW()) return false;
        createLink();
        const bool ready = comStep();
        saveSettings();
        if (!ready) {
            starting_ = false;
            startRefused_ = true;
            // Said here too: the log that says it is not shown yet, or not at all unattended.
            ui_.showStartError(settings.ComPort + "がオープン出来ません!!");
            ui_.closeWindow();
            return false;
        }
        timer1_ = platform_.callLater(kStartDelayMs, [this, alive = alive_] {
            if (*alive) Timer1Timer();
        });
        AutoRun = true;
    }

    if (RewriteMode) {
        caption_ += kRewriteSuffix;
        ui_.setCaption(caption_);
    }
    if (!RewriteMode && !link_->QueryChipVersion()) halfWrittenHint();

    starting_ = false;
    // The write waits for the version query: replies are not matched to their commands, so the
    // two must never be in flight together.
    if (startPending_) {
        startPending_ = false;
        timer1_ = platform_.callLater(0, [this, alive = alive_] {
            if (*alive) Timer1Timer();
        });
    }
    return true;
}

void ChipUpdaterApp::settingsNote(const std::string& text) {
    pyx::ChipLog(memo_).log(text);
    ui_.settingsNote(text);
}

void ChipUpdaterApp::saveSettings() {
    const pyx::SettingsSave saved = settings.SaveSettings(SettingsPath);
    if (!saved) settingsNote(pyx::SettingsNotKeptText(SettingsPath, saved));
}

// A refusal ends the start before the link exists; the settings file stays as it was.
bool ChipUpdaterApp::claimRW() {
    if (!startup_.claimRW) return true;
    const std::string refusal = startup_.claimRW(settings.TCPServAddr);
    if (refusal.empty()) return true;
    starting_ = false;
    startRefused_ = true;
    ui_.showStartError(refusal);
    return false;
}

// Automatic mode without "-com" writes over TCP only and opens no port.
bool ChipUpdaterApp::comStep() {
    if (!comToken_) return true;
    const std::string name = ComPortDeviceName(*comToken_, startup_.serialDevices,
                                               pyx::CurrentHostOs() == pyx::HostOs::Windows);
    settings.ComPort = name;
    return link_->OpenComLink(name, TMOL6ContDlg::kComSpeed);
}

void ChipUpdaterApp::Timer1Timer() {
    timer1_.cancel();
    if (starting_) {
        startPending_ = true;
        return;
    }
    if (!AutoRun) return;
    ui_.showAndActivate();
    ui_.setCloseEnabled(false);
    ExecuteButtonClick();
}

bool ChipUpdaterApp::ExecuteButtonClick() {
    const bool ok = RunChipWrite();
    if (ok) {
        ui_.setLabelVisible(ChipUi::Label::Flash, false);
        ui_.setLabelVisible(ChipUi::Label::Finish, true);
    } else {
        link_->Log("書き換えに失敗");
        if (!RewriteMode) halfWrittenHint();
        ui_.setLabelVisible(ChipUi::Label::Error, true);
        ui_.setLabelVisible(ChipUi::Label::Flash, false);
    }
    ui_.setExecuteEnabled(true);
    return ok;
}

void ChipUpdaterApp::halfWrittenHint() {
    // Connected, so the R/W is there; what does not answer is its chip, as after a write that
    // stopped half-way. Only rewrite mode writes such a chip again.
    if (!link_ || !link_->Connected()) return;
    link_->Log("R/Wとは接続していますが、内蔵CHIPが応答しません。"
               "CHIPの書き込みが途中で終わっている可能性があります。");
    link_->Log("-BOOT を付けて起動するか、TCP/IPの設定の［再書き込み設定］で再書き込みモードに"
               "してから、もう一度書き込んでください。");
}

bool ChipUpdaterApp::RefuseClose() {
    if (CloseAllowed) return false;
    if (!refusalLogged_ && link_) link_->Log(AutoRun ? kCloseRefusedAuto : kCloseRefused);
    refusalLogged_ = true;
    return true;
}

bool ChipUpdaterApp::RunChipWrite() {
    running_ = true;
    refusalLogged_ = false;
    const bool ok = runSteps();
    running_ = false;
    if (startup_.writeEnded) startup_.writeEnded(ok); // before an automatic run ends the program
    CloseAllowed = true;
    // Usable again where the window stays; an automatic run's window closes now.
    if (!AutoRun) ui_.setCloseEnabled(true);
    if (AutoRun) {
        link_->CloseComLink();
        ui_.closeWindow();
    }
    return ok;
}

bool ChipUpdaterApp::attempt(const std::function<bool()>& send) {
    for (int i = 0; i < kAttempts; ++i) {
        if (!send()) continue;
        // A block the R/W refused is not in the chip: it is sent again like an unanswered one,
        // so that a refusal can never pass for a written block.
        if (link_->parser().replyStatus() != '1') return true;
        link_->Log("NACK 受信");
    }
    return false;
}

namespace {
struct Slot {
    std::uint16_t address = 0;
    std::array<std::uint8_t, 16> data{};
};
} // namespace

std::string ChipUpdaterApp::signedImageRefusal() const {
    pyx::signing::TrustedKeys trusted;
    std::string why;
    if (!pyx::signing::ParseTrustedKeys(startup_.trustedKeys, trusted, why))
        return "trusted keys: " + why;
    const pyx::signing::PairCheck check = pyx::signing::CheckSignedPair(
        {startup_.manifest, startup_.signature, &trusted, std::nullopt, startup_.image});
    return check.ok ? std::string() : check.reason;
}

bool ChipUpdaterApp::runSteps() {
    TMOL6ContDlg& link = *link_;
    ui_.setLabelVisible(ChipUi::Label::Information, false);
    ui_.setExecuteEnabled(false);
    ui_.setCloseEnabled(false); // shown as unusable while it is
    CloseAllowed = false;

    // The chip firmware must be the one of the signed pair before the R/W is asked anything.
    const std::string refusal = signedImageRefusal();
    if (!refusal.empty()) {
        link.Log(std::string(kSignedCheckNgText) + refusal);
        return false;
    }

    link.SetOperationMode();
    link.WaitAck();
    platform_.pump();

    if (!link.UnlockChip(0)) return false;

    if (RewriteMode) {
        link.RestartChip();
        if (!link.WaitAck()) {
            if (!link.UnlockChip(1)) return false;
            link.RestartChip();
            if (!link.WaitAck()) return false;
            if (!link.UnlockChip(0)) return false;
        }
    }

    ui_.setProgress(0);
    ui_.setLabelVisible(ChipUi::Label::Flash, true);
    ui_.setLabelVisible(ChipUi::Label::Finish, false);
    ui_.setLabelVisible(ChipUi::Label::Error, false);

    // The whole image is checked before the first block goes out.
    pyx::ChipImage image;
    if (!image.load(startup_.image)) {
        link.Log("NG : " + image.error());
        return false;
    }
    if (image.recordCount() == 0) {
        link.Log("NG : チップファームウェアのデータがありません");
        return false;
    }
    link.Log("書き込み開始");

    link.StartChipWrite();
    platform_.sleep(300);

    const int size = int(std::min<std::size_t>(image.size(), INT_MAX));
    ui_.setProgressRange(size);
    ui_.setProgress(0);
    long long position = 0;

    std::vector<Slot> held;
    bool first = true;
    std::uint32_t expected = 0; // E: where a batch must start to go out as one frame
    const auto single = [&](const Slot& s) {
        return attempt([&] { return link.WriteRecord(s.address, s.data.data()); });
    };

    for (const pyx::ChipImage::Line& line : image.lines()) {
        Slot slot;
        if (line.taken) {
            if (first) {
                expected = line.address;
                first = false;
            }
            slot.address = line.address;
            slot.data = line.data;
            if (!RewriteMode) held.push_back(slot);
        }
        if (RewriteMode) {
            link.ReplyTimeout = 500;
            if (line.taken && !single(slot)) return false;
        } else if (held.size() == 8) {
            std::size_t matched = 0;
            while (matched < held.size() && expected < 0x10000 &&
                   held[matched].address == expected) {
                expected += 16;
                ++matched;
            }
            if (matched == held.size()) {
                link.ReplyTimeout = 500;
                std::array<std::uint8_t, 128> data{};
                for (std::size_t i = 0; i < 8; ++i)
                    std::copy(held[i].data.begin(), held[i].data.end(), data.begin() + 16 * i);
                if (!attempt([&] { return link.WriteRecords(held[0].address, data.data()); }))
                    return false;
            } else {
                link.ReplyTimeout = 200;
                for (const Slot& s : held)
                    if (!single(s)) return false;
            }
            held.clear();
        }
        link.ReplyTimeout = 3000;
        position += static_cast<long long>(line.length) + 2;
        ui_.setProgress(int(std::min<long long>(position, INT_MAX)));
    }

    if (!held.empty()) {
        link.ReplyTimeout = 200;
        for (const Slot& s : held)
            if (!single(s)) return false;
        held.clear();
    }
    link.FinishChipWrite();

    platform_.sleep(500);
    link.RestartRW();
    platform_.sleep(1500);

    // The restart's acknowledgement may still wait in the socket (the thread was blocked): take
    // it in now, or the version query below would take it for its own reply.
    platform_.pump();
    link.QueryChipVersion();

    ui_.setProgress(size);
    ui_.setLabelVisible(ChipUi::Label::Flash, false);
    return true;
}

std::string RewriteButtonAnswer(bool yes, bool& rewriteMode, const std::string& savedCaption) {
    if (!yes) return savedCaption;
    rewriteMode = true;
    return savedCaption + ChipUpdaterApp::kRewriteSuffix;
}

} // namespace pyx::chip
