// TFlashWrRXCont: the programming engine of the updater. One instance, owned by the main
// window and rebuilt after every update run. It speaks to the R/W over one TCP link (through
// the XPort), sets the XPort's serial speed over UDP, takes the microcontroller through the
// boot-mode protocol, erases, programs and verifies its ROM, and sends the R/W application's
// commands. Every operation runs on the caller's thread against the platform layer; waits pump
// events and block in between.
#pragma once

#include "BootCommands.h"
#include "BootSequence.h"
#include "EngineLink.h"
#include "EngineState.h"
#include "EngineUi.h"
#include "RwCommands.h"
#include "UpdateSteps.h"
#include "UserAreaWriter.h"
#include "log/Memo.h"
#include "log/UpdaterLog.h"
#include "platform/Platform.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pyx {

class ProgramImage;

class TFlashWrRXCont : public EngineState {
public:
    // args: the program's command-line arguments without the program name; only the first is
    // looked at ("boot" or "-boot", any case, blanks trimmed, turns RewriteMode on).
    TFlashWrRXCont(Platform& platform, Memo& memo, EngineUi& ui, const tagRS232CPara& settings,
                   const std::vector<std::string>& args = {});
    ~TFlashWrRXCont();
    TFlashWrRXCont(const TFlashWrRXCont&) = delete;
    TFlashWrRXCont& operator=(const TFlashWrRXCont&) = delete;

    // The settings dialog was confirmed: take the new settings copy and set the target again.
    void SetSettings(const tagRS232CPara& settings);

    // --- link ---
    bool IsLinkOpen() const { return link_->IsLinkOpen(); }
    bool OpenLink() { return link_->OpenLink(); }
    void CloseLink() { link_->CloseLink(); }
    bool WaitLinkState(bool open) { return link_->WaitLinkState(open); }
    int SendBytes(const std::uint8_t* data, std::size_t n) { return link_->SendBytes(data, n); }
    int RxCount() const { return link_->RxCount(); }
    std::uint8_t RxByte() { return link_->RxByte(); }
    void RxFlush() { link_->RxFlush(); }
    bool WaitRx(std::uint32_t timeoutMs, std::size_t n) { return link_->WaitRx(timeoutMs, n); }
    bool SetLinkSpeed(int code) { return link_->SetLinkSpeed(code); }
    bool SetXPortSpeed(int code, const std::string& address);
    void Log(const std::string& text, bool force) { link_->Log(text, force); }
    // Modal error box with StatusText.
    void ShowStatusMessage();

    // --- image ---
    ProgramImage& image() { return *image_; }
    bool ImageLoaded() const;
    std::uint16_t ImageCRC() const;
    // Loads a .MOT or .HEX file (any case) and logs its CRC; other extensions change nothing.
    bool LoadImageFile(const std::string& path);
    // The same with the file's text already read (a dropped file, checked before it is taken).
    bool LoadImageText(const std::string& path, std::string_view text);
    // Loads the image from S-record text lines (the embedded control firmware).
    bool ParseSRecords(const std::vector<std::string>& lines);

    // --- boot sequence and writing ---
    bool BootSetup();
    bool EnterProgState(bool normalMode) { return seq_->EnterProgState(normalMode); }
    bool EraseUserArea(bool normalMode);
    bool WriteUserArea(TextLabel* addressLabel, bool normalMode);
    bool VerifyCRC();
    bool RestartTarget() { return boot_->RestartTarget(); }

    // --- the steps of an update around the boot work (see UpdateSteps) ---
    bool EnterBootLink(bool normalMode) { return steps_->EnterBootLink(normalMode); }
    void RestartIntoApplication(std::uint32_t resWaitMs) {
        steps_->RestartIntoApplication(resWaitMs);
    }
    bool PollRomVersion(int& attempts) { return steps_->PollRomVersion(attempts); }
    bool PollChipVersion(int& attempts) { return steps_->PollChipVersion(attempts); }
    bool WaitForApplication(int& attempts) { return steps_->WaitForApplication(attempts); }

    // --- boot commands, one at a time (the console) ---
    bool InquireDevices(Bytes& reply) { return boot_->InquireDevices(reply); }
    bool SelectDevice(const std::string& code) { return boot_->SelectDevice(code); }
    bool InquireClockModes(Bytes& reply) { return boot_->InquireClockModes(reply); }
    bool SelectClockMode(std::uint8_t mode) { return boot_->SelectClockMode(mode); }
    bool InquireMultRatios(Bytes& reply) { return boot_->InquireMultRatios(reply); }
    bool InquireFrequencies(Bytes& reply) { return boot_->InquireFrequencies(reply); }
    bool InquireUserBootArea(Bytes& reply) { return boot_->InquireUserBootArea(reply); }
    bool InquireUserArea(Bytes& reply) { return boot_->InquireUserArea(reply); }
    bool InquireProgSize(Bytes& reply) { return boot_->InquireProgSize(reply); }
    bool InquireDataAreaPresence(Bytes& reply) { return boot_->InquireDataAreaPresence(reply); }
    bool InquireDataArea(Bytes& reply) { return boot_->InquireDataArea(reply); }
    bool SelectNewBitRate(std::uint16_t bitRate, std::uint16_t frequency, std::uint8_t r1,
                          std::uint8_t r2) {
        return boot_->SelectNewBitRate(bitRate, frequency, r1, r2);
    }
    bool EnterProgEraseState() {
        std::uint8_t r = 0;
        return boot_->EnterProgEraseState(r);
    }
    bool CheckIdCode(const std::string& idCode16) { return boot_->CheckIdCode(idCode16); }
    bool SelectUserBootAreaProg() { return boot_->SelectUserBootAreaProg(); }
    bool SelectUserAreaProg() { return boot_->SelectUserAreaProg(); }
    bool Program256(std::uint32_t address, const std::uint8_t* data256) {
        return boot_->Program256(address, data256);
    }
    bool SelectErase() { return boot_->SelectErase(); }
    bool EraseBlock(std::uint8_t block) { return boot_->EraseBlock(block); }
    bool EraseBlockAt(std::uint32_t address) { return boot_->EraseBlockAt(address); }
    bool ReadMemory(std::uint8_t area, std::uint32_t address, std::uint32_t length,
                    bool normalMode) {
        return boot_->ReadMemory(area, address, length, normalMode);
    }
    bool SumUserBootArea(Bytes& reply) { return boot_->SumUserBootArea(reply); }
    bool SumUserArea(Bytes& reply) { return boot_->SumUserArea(reply); }
    bool SumDataArea(Bytes& reply) { return boot_->SumDataArea(reply); }
    bool BlankCheckUserBootArea() { return boot_->BlankCheckUserBootArea(); }
    bool BlankCheckUserArea() { return boot_->BlankCheckUserArea(); }
    bool InquireBootStatus(Bytes& reply) { return boot_->InquireBootStatus(reply); }
    bool ReadLockBit(std::uint32_t address, std::uint8_t& status) {
        return boot_->ReadLockBit(address, status);
    }
    bool ProgramLockBit(std::uint32_t address) { return boot_->ProgramLockBit(address); }
    bool EnableLockBit() { return boot_->EnableLockBit(); }
    bool DisableLockBit() { return boot_->DisableLockBit(); }
    // The last memory-read reply.
    const Bytes& ReplyBuffer() const { return boot_->ReplyBuffer; }

    // --- R/W application commands ---
    bool SetOperationMode(bool flag, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
                          std::uint16_t w) {
        return rw_->SetOperationMode(flag, p1, p2, p3, w);
    }
    bool GetRomVersion(bool log) { return rw_->GetRomVersion(log); }
    bool GetChipVersion(bool log, std::uint32_t replyMs = RwCommands::kTimeout) {
        return rw_->GetChipVersion(log, replyMs);
    }
    bool SetProgMode() { return rw_->SetProgMode(); }
    bool RestartRW() { return rw_->RestartRW(); }
    bool ProbeRW() { return rw_->ProbeRW(); }
    bool FindRW(bool show, bool quiet) { return rw_->FindRW(show, quiet); }
    void CheckRW() { rw_->CheckRW(); }
    bool ConnectRW() { return rw_->ConnectRW(); }

    // The parts, for tests and tools.
    EngineLink& link() { return *link_; }
    UpdaterLog& log() { return log_; }

private:
    UpdaterLog log_;
    std::unique_ptr<EngineLink> link_;
    std::unique_ptr<BootCommands> boot_;
    std::unique_ptr<BootSequence> seq_;
    std::unique_ptr<UserAreaWriter> writer_;
    std::unique_ptr<RwCommands> rw_;
    std::unique_ptr<UpdateSteps> steps_;
    std::unique_ptr<ProgramImage> image_;
};

// Whether the first command-line argument asks for rewrite mode.
bool IsRewriteArgument(const std::vector<std::string>& args);

} // namespace pyx
