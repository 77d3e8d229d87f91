// The boot-mode commands and the exchange primitives they rest on.
#pragma once

#include "BootCodes.h"
#include "EngineLink.h"

#include <cstdint>
#include <string>

namespace pyx {

class BootCommands {
public:
    static constexpr std::uint32_t kTimeout = 4000;
    static constexpr std::uint32_t kMemReadTimeout = 5000;
    // The largest memory-read reply kept; a longer one is refused unread.
    static constexpr std::size_t kReplyBufferSize = 65536 + 6;

    explicit BootCommands(EngineLink& link) : link_(link) {}

    // Acknowledgement values that depend on the CPU type (type 5 = RX231).
    bool isType5() const { return link_.state().RS232CPara.fCPUType == 5; }

    // --- exchange primitives ---
    bool SendCmd1(std::uint8_t code, std::uint8_t ack);
    bool Inquire(std::uint8_t code, std::uint8_t replyCode, Bytes& reply);
    bool ExpectByte(std::uint8_t code, std::uint32_t t);
    bool ReadReply(std::uint8_t replyCode, std::uint32_t t, Bytes& reply);
    bool ReadMemReply(std::uint8_t replyCode, std::uint32_t t);
    // Sends a command-with-data frame (after RxFlush) and waits for its acknowledgement.
    bool SendFrameExpect(const Bytes& frame, std::uint8_t ack, SecretSpan secret = {});

    // --- commands; inquiry replies (code, size, data, SUM) go into reply ---
    bool InquireDevices(Bytes& reply) {
        return Inquire(boot::kInquireDevices, boot::kDevicesReply, reply);
    }
    bool SelectDevice(const std::string& deviceCode);
    bool InquireClockModes(Bytes& reply) {
        return Inquire(boot::kInquireClockModes, boot::kClockModesReply, reply);
    }
    bool SelectClockMode(std::uint8_t mode);
    bool InquireMultRatios(Bytes& reply) {
        return Inquire(boot::kInquireMultRatios, boot::kMultRatiosReply, reply);
    }
    bool InquireFrequencies(Bytes& reply) {
        return Inquire(boot::kInquireFrequencies, boot::kFrequenciesReply, reply);
    }
    bool InquireUserBootArea(Bytes& reply) {
        return Inquire(boot::kInquireUserBootArea, boot::kUserBootAreaReply, reply);
    }
    bool InquireUserArea(Bytes& reply) {
        return Inquire(boot::kInquireUserArea, boot::kUserAreaReply, reply);
    }
    bool InquireProgSize(Bytes& reply) {
        return Inquire(boot::kInquireProgSize, boot::kProgSizeReply, reply);
    }
    bool InquireDataAreaPresence(Bytes& reply) {
        return Inquire(boot::kInquireDataAreaPresence, boot::kDataAreaPresenceReply, reply);
    }
    bool InquireDataArea(Bytes& reply) {
        return Inquire(boot::kInquireDataArea, boot::kDataAreaReply, reply);
    }
    // 3Fh, then the confirmation at 115200 bit/s.
    bool SelectNewBitRate(std::uint16_t bitRate, std::uint16_t frequency, std::uint8_t ratio1,
                          std::uint8_t ratio2);
    // 40h; reply is the byte that came (26h/06h entered, 16h ID code demanded).
    bool EnterProgEraseState(std::uint8_t& reply);
    bool CheckIdCode(const std::string& idCode16);
    bool SelectUserBootAreaProg() { return SendCmd1(boot::kSelectUserBootAreaProg, boot::kAck); }
    bool SelectUserAreaProg() { return SendCmd1(boot::kSelectUserAreaProg, boot::kAck); }
    bool Program256(std::uint32_t address, const std::uint8_t* data256);
    bool Program256End();
    bool SelectErase() { return SendCmd1(boot::kSelectErase, boot::kAck); }
    bool EraseBlock(std::uint8_t block);
    bool EraseBlockAt(std::uint32_t address);
    bool ReadMemory(std::uint8_t area, std::uint32_t address, std::uint32_t length,
                    bool normalMode);
    bool SumUserBootArea(Bytes& reply) {
        return Inquire(boot::kSumUserBootArea, boot::kUserBootAreaSumReply, reply);
    }
    bool SumUserArea(Bytes& reply) {
        return Inquire(boot::kSumUserArea, boot::kUserAreaSumReply, reply);
    }
    bool SumDataArea(Bytes& reply) {
        return Inquire(boot::kSumDataArea, boot::kDataAreaSumReply, reply);
    }
    bool BlankCheckUserBootArea() { return SendCmd1(boot::kBlankCheckUserBootArea, boot::kAck); }
    bool BlankCheckUserArea() { return SendCmd1(boot::kBlankCheckUserArea, boot::kAck); }
    bool InquireBootStatus(Bytes& reply) {
        return Inquire(boot::kInquireBootStatus, boot::kBootStatusReply, reply);
    }
    bool ReadLockBit(std::uint32_t address, std::uint8_t& status);
    bool ProgramLockBit(std::uint32_t address);
    bool EnableLockBit() { return SendCmd1(boot::kEnableLockBit, boot::kAck); }
    bool DisableLockBit() { return SendCmd1(boot::kDisableLockBit, boot::kAck); }
    bool RestartTarget() { return SendCmd1(boot::kRestart, boot::kRestart); }

    // The last memory-read reply, and the clock-mode reply of the boot setup.
    Bytes ReplyBuffer;

private:
    // Waits (stopwatch already started) for one byte other than a negative-reply byte; the
    // rule of ExpectByte with the answer test given.
    bool WaitAnswerByte(const std::function<bool(std::uint8_t)>& isAnswer, std::uint32_t t,
                        std::uint8_t& answer);
    EngineLink& link_;
};

} // namespace pyx
