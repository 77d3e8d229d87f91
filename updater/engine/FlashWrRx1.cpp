#include "FlashWrRx1.h"

#include "XPortUDP1.h"
#include "image/ProgramImage.h"
#include "keys/DeploymentKeys.h"

#include <algorithm>
#include <cctype>

namespace pyx {

namespace {

template <std::size_t N> std::string AsText(const std::array<std::uint8_t, N>& a) {
    return std::string(a.begin(), a.end());
}

} // namespace

bool IsRewriteArgument(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    std::string a = args.front();
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    a.erase(a.begin(), std::find_if(a.begin(), a.end(), notBlank));
    a.erase(std::find_if(a.rbegin(), a.rend(), notBlank).base(), a.end());
    std::transform(a.begin(), a.end(), a.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return a == "boot" || a == "-boot";
}

TFlashWrRXCont::TFlashWrRXCont(Platform& platform, Memo& memo, EngineUi& ui,
                               const tagRS232CPara& settings, const std::vector<std::string>& args)
    : log_(memo), image_(std::make_unique<ProgramImage>()) {
    RS232CPara = settings;
    link_ = std::make_unique<EngineLink>(platform, *this, log_, ui);
    boot_ = std::make_unique<BootCommands>(*link_);
    seq_ = std::make_unique<BootSequence>(*link_, *boot_);
    writer_ = std::make_unique<UserAreaWriter>(*link_, *boot_);
    rw_ = std::make_unique<RwCommands>(*link_);
    steps_ = std::make_unique<UpdateSteps>(*link_, *boot_, *rw_);

    image_->setLog([this](const std::string& line) { Log(line, false); });
    image_->setMessageBox([&ui](const std::string& text) { ui.showErrorBox(text); });
    image_->SetTarget(RS232CPara.fCPUType, RS232CPara.fROMSize);
    RewriteMode = IsRewriteArgument(args) ? 1 : 0;
    fDispDebugInfo = 0;
    fDispTxInfo = 1;
    fDispRecInfo = 1;
    image_->ClearImage();

    const DeploymentKeys& keys = DeploymentKeys::forUpdater();
    IdCode1 = AsText(keys.idCode1);
    IdCode2 = AsText(keys.idCode2);
    ProgModeCode = AsText(keys.progModeCode);
}

TFlashWrRXCont::~TFlashWrRXCont() = default;

void TFlashWrRXCont::SetSettings(const tagRS232CPara& settings) {
    RS232CPara = settings;
    image_->SetTarget(RS232CPara.fCPUType, RS232CPara.fROMSize);
}

bool TFlashWrRXCont::SetXPortSpeed(int code, const std::string& address) {
    return pyx::SetXPortSpeed(link_->platform(), log_, link_->stopwatch(), code, address,
                              std::uint16_t(XPortUdpPort), link_->firstXPortRecord(address));
}

void TFlashWrRXCont::ShowStatusMessage() {
    link_->ui().showErrorBox(StatusText);
}

bool TFlashWrRXCont::ImageLoaded() const {
    return image_->ImageLoaded();
}

std::uint16_t TFlashWrRXCont::ImageCRC() const {
    return image_->ImageCRC();
}

bool TFlashWrRXCont::LoadImageFile(const std::string& path) {
    return image_->LoadImageFile(path);
}

bool TFlashWrRXCont::LoadImageText(const std::string& path, std::string_view text) {
    return image_->LoadImageText(path, text);
}

bool TFlashWrRXCont::ParseSRecords(const std::vector<std::string>& lines) {
    const bool ok = image_->ParseSRecords(lines);
    image_->setImageLoaded(ok);
    return ok;
}

bool TFlashWrRXCont::BootSetup() {
    return seq_->BootSetup(image_->DeviceCode(), link_->ui().cpuProg() != 0);
}

bool TFlashWrRXCont::EraseUserArea(bool normalMode) {
    return writer_->EraseUserArea(*image_, normalMode);
}

bool TFlashWrRXCont::WriteUserArea(TextLabel* addressLabel, bool normalMode) {
    return writer_->WriteUserArea(*image_, addressLabel, normalMode);
}

bool TFlashWrRXCont::VerifyCRC() {
    return writer_->VerifyCRC(*image_);
}

} // namespace pyx
