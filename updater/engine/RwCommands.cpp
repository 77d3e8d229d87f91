#include "RwCommands.h"

#include "BootFrames.h"
#include "XPortSweep.h"
#include "rwframe/RwCommandFrame.h"
#include "tcpip/Ipv4.h"
#include "text/DeviceText.h"

namespace pyx {

namespace {

const char* const kNotFound = "R/Wモジュールが見つかりませんでした。";
const char* const kCheckConnection = "R/Wの接続を確認してください。";
const char* const kUseRewriteMode =
    "R/Wのマイコンはブートプログラムで書き込みを待っています。再書込みモード（起動時の -boot、"
    "またはTCP/IP設定の［再書込み設定...］）でもう一度書き込みを行ってください。";
const char* const kWaitCaption = "しばらくお待ちください";
const char* const kWaitLabel = "------- Check PYX R/W ----------";

} // namespace

bool RwCommands::Exchange(const Bytes& frame, std::size_t n, std::uint32_t t, SecretSpan secret) {
    link_.SendBytes(frame, secret);
    link_.stopwatch().start();
    return link_.WaitSinceStart([&] { return std::size_t(link_.RxCount()) >= n; }, t);
}

bool RwCommands::SetOperationMode(bool flag, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
                                  std::uint16_t w) {
    const Bytes frame =
        rw::CommandFrame(rw::kCommandN, {std::uint8_t(flag ? 0x10 : 0x00), p1, p2, p3, 0x01,
                                         std::uint8_t(w >> 8), std::uint8_t(w & 0xFF)});
    if (link_.state().fDispTxInfo) {
        link_.Log("DousaModeSet: ", false);
        if (link_.debugShown()) link_.Log(HexDump("", frame.data(), frame.size()), false);
    }
    if (!Exchange(frame, 7, kTimeout)) return false;
    return TakeResult();
}

bool RwCommands::TakeResult() {
    for (std::size_t i = 0; i < rw::kResultByte; ++i) link_.RxByte();
    return link_.RxByte() == rw::kResultOk;
}

bool RwCommands::GetVersion(std::uint8_t command, const rw::VersionReply& layout, std::string& out,
                            const std::string& title, const std::string& label, bool log,
                            std::uint32_t replyMs) {
    const Bytes frame = rw::CommandFrame(command, {rw::kVersionQuery, 0x00});
    if (link_.state().fDispTxInfo) {
        link_.Log(title, false);
        link_.Log(HexDump("", frame.data(), frame.size()), true);
    }
    if (!Exchange(frame, layout.length, replyMs)) {
        link_.Log("Time Over(10)", false);
        return false;
    }
    for (std::size_t i = 0; i < layout.offset; ++i) link_.RxByte();
    std::string v(rw::kVersionChars, ' ');
    for (auto& c : v) c = char(link_.RxByte());
    out = v;
    if (log) link_.Log(label + EscapedDeviceText(out), true);
    return true;
}

bool RwCommands::GetRomVersion(bool log) {
    return GetVersion(rw::kCommandO, rw::kRomVersionReply, link_.state().RomVersion,
                      "ＲＯＭのバージョン情報", "ROM Version : ", log);
}

bool RwCommands::GetChipVersion(bool log, std::uint32_t replyMs) {
    return GetVersion(rw::kCommandU, rw::kChipVersionReply, link_.state().ChipVersion,
                      "チップ情報の読み取り", "CHIP Version : ", log, replyMs);
}

bool RwCommands::SetProgMode() {
    const std::string& code = link_.state().ProgModeCode;
    Bytes data{rw::kProgModeTag};
    for (std::size_t i = 0; i < 9; ++i) data.push_back(i < code.size() ? code[i] : ' ');
    const Bytes frame = rw::CommandFrame(rw::kCommandN, data);
    // The access code sits after STX, station, command, length and the 9Bh byte; the sum comes
    // before the closing CR.
    const SecretSpan secret{5, 9, frame.size() - 2};
    if (link_.state().fDispTxInfo) {
        link_.Log("ST_PROG_MODE: ", false);
        if (link_.debugShown()) link_.Log(HexDump("", frame.data(), frame.size(), secret), false);
    }
    link_.RxFlush();
    if (!Exchange(frame, 6, kProgModeTimeout, secret)) {
        link_.Log("Time Over(10)", false);
        return true;
    }
    Bytes reply(6);
    for (auto& b : reply) b = link_.RxByte();
    if (reply[rw::kResultByte] == rw::kResultOk) {
        link_.Log("ACK Recieve", false);
        return true;
    }
    link_.Log("Error", false);
    return false;
}

bool RwCommands::RestartRW() {
    if (!Exchange(rw::CommandFrame(rw::kCommandN, {rw::kRestartTag}), 7, kTimeout)) return false;
    return TakeResult();
}

bool RwCommands::ProbeRW() {
    if (!link_.IsLinkOpen()) return false;
    SetOperationMode(false, 0, 0, 8, 0);
    if (!SetOperationMode(false, 0, 0, 8, 0)) return false;
    return GetRomVersion(true);
}

bool RwCommands::FindRW(bool show, bool quiet) {
    EngineUi& ui = link_.ui();
    std::unique_ptr<WaitDialog> dialog;
    if (show) {
        dialog = ui.createWaitDialog();
        dialog->prepare(kWaitCaption, kWaitLabel);
        ui.setStatusText(kWaitLabel);
        link_.pump();
        dialog->show();
    }
    link_.pump();
    if (dialog) dialog->searchAttempt(1, kSearchAttempts, kSearchAttemptMs);
    // The second try, at 115200 bit/s, counts its own time down.
    const auto toFullSpeed = [&] {
        link_.SetLinkSpeed(kSpeed115200);
        if (dialog) dialog->searchAttempt(2, kSearchAttempts, kSearchAttemptMs);
        return true;
    };
    const bool found = FindApplication([this] { return ProbeRW(); }, toFullSpeed);
    if (found) {
        link_.Log("Find PYX R/W ", true);
        if (!quiet) link_.Log("Speed  : 115200", false);
        link_.state().LinkSpeedCode = kSpeed115200;
    }
    ui.setStatusText("");
    if (dialog) dialog->hide();
    return found;
}

bool RwCommands::FindApplication(const std::function<bool()>& answers,
                                 const std::function<bool()>& toFullSpeed) {
    if (link_.OpenLink() && answers()) return true;
    return toFullSpeed() && link_.OpenLink() && answers();
}

void RwCommands::NotFound() {
    EngineState& s = link_.state();
    s.Ready = false;
    s.StatusText = kNotFound;
    link_.Log(s.StatusText, true);
    link_.Log(kCheckConnection, true);
}

void RwCommands::CheckRW() {
    EngineState& s = link_.state();
    if (s.RewriteMode) {
        link_.Log("再書き込みモードで、ファームのアップデートを実行します。", true);
        s.Ready = true;
        s.StatusText.clear();
        s.ChipAnswered = true;
        return;
    }
    const bool ok = GetRomVersion(false);
    s.ChipAnswered = true;
    if (ok) {
        s.ChipAnswered = GetChipVersion(true);
        s.Ready = true;
    } else {
        NotFound();
    }
}

bool RwCommands::ConnectRW() {
    EngineUi& ui = link_.ui();
    EngineState& s = link_.state();
    std::unique_ptr<WaitDialog> wait = ui.createWaitDialog();
    TcpIpDialogData data;
    data.para = s.TCPIPPara;
    data.RGIPMode = 0;
    data.RGIPModeEnabled = false;
    data.RGRSSpeed = 3;
    data.RewriteMode = s.RewriteMode;
    bool result = false;
    bool searched = false; // the R/W was looked for on the network
    s.WaitsForRewrite = false;
    if (ui.runTcpIpDialog(data)) {
        s.TCPIPPara = data.para;
        s.RewriteMode = data.RewriteMode;
        if (!ui.claimRW(s.TCPIPPara.TCPServAddr)) {
            s.Ready = false; // the user has been told; nothing reaches that R/W
            return false;
        }
        wait->prepare(kWaitCaption, kWaitLabel);
        ui.setStatusText(kWaitLabel);
        link_.pump();
        wait->show();
        searched = !s.RewriteMode;
        result = s.RewriteMode ? true : FindRW(true, false);
        wait->hide();
        ui.setStatusText(""); // rewrite mode does not search, and the search is over
    } else {
        ui.requestClose();
    }
    if (result) {
        CheckRW();
    } else {
        NotFound();
        s.WaitsForRewrite = searched && WaitsInBootProgram();
        if (s.WaitsForRewrite) link_.Log(kUseRewriteMode, true);
        // The box says what the log says, so the advice stays in sight after the log has gone.
        std::string box = s.StatusText + "\n";
        for (const std::string& line : NotFoundAdvice(s.WaitsForRewrite)) box += "\n" + line;
        ui.showErrorBox(box);
    }
    link_.Log("", true);
    return result;
}

std::vector<std::string> RwCommands::NotFoundAdvice(bool waitsForRewrite) {
    std::vector<std::string> lines{kCheckConnection};
    if (waitsForRewrite) lines.push_back(kUseRewriteMode);
    return lines;
}

bool RwCommands::WaitsInBootProgram() {
    if (!link_.IsLinkOpen()) return false;
    const std::uint32_t address = ParseDottedIpv4(link_.state().TCPIPPara.TCPServAddr);
    if (address == kIpv4None) return false;
    XPortSweep sweep(link_.platform(), std::uint16_t(link_.state().XPortUdpPort));
    return sweep.run({address}) && sweep.answers().at(address).answered;
}

} // namespace pyx
