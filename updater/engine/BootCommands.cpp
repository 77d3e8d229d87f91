#include "BootCommands.h"

#include "BootFrames.h"
#include "checksum/Checksums.h"

namespace pyx {

bool BootCommands::WaitAnswerByte(const std::function<bool(std::uint8_t)>& isAnswer,
                                  std::uint32_t t, std::uint8_t& answer) {
    bool negative = false;
    bool done = false;
    bool result = false;
    link_.WaitSinceStart(
        [&] {
            while (!done && link_.RxCount() > 0) {
                const std::uint8_t b = link_.RxByte();
                if (!negative) {
                    if (isAnswer(b)) {
                        answer = b;
                        result = true;
                        done = true;
                    } else {
                        negative = true;
                    }
                } else {
                    link_.Log("エラーコード: " + HexDigits(b, 2), false);
                    done = true;
                }
            }
            return done;
        },
        t);
    return result;
}

bool BootCommands::ExpectByte(std::uint8_t code, std::uint32_t t) {
    link_.stopwatch().start();
    std::uint8_t answer = 0;
    return WaitAnswerByte([code](std::uint8_t b) { return b == code; }, t, answer);
}

bool BootCommands::SendCmd1(std::uint8_t code, std::uint8_t ack) {
    link_.RxFlush();
    link_.SendBytes(&code, 1);
    return ExpectByte(ack, kTimeout);
}

bool BootCommands::SendFrameExpect(const Bytes& frame, std::uint8_t ack, SecretSpan secret) {
    link_.RxFlush();
    link_.SendBytes(frame, secret);
    return ExpectByte(ack, kTimeout);
}

bool BootCommands::Inquire(std::uint8_t code, std::uint8_t replyCode, Bytes& reply) {
    link_.RxFlush();
    link_.SendBytes(&code, 1);
    return ReadReply(replyCode, kTimeout, reply);
}

bool BootCommands::ReadReply(std::uint8_t replyCode, std::uint32_t t, Bytes& reply) {
    reply.clear();
    link_.stopwatch().start();
    if (!link_.WaitSinceStart([&] { return link_.RxCount() >= 2; }, t)) return false;
    if (link_.RxPeek(0) != replyCode) return false;
    const std::size_t len = std::size_t(link_.RxPeek(1)) + 3;
    if (!link_.WaitSinceStart([&] { return std::size_t(link_.RxCount()) >= len; }, t)) return false;
    reply.resize(len);
    for (auto& b : reply) b = link_.RxByte();
    return reply.back() == BootSum(reply.data(), len - 1);
}

bool BootCommands::ReadMemReply(std::uint8_t replyCode, std::uint32_t t) {
    ReplyBuffer.clear();
    link_.stopwatch().start();
    if (!link_.WaitSinceStart([&] { return link_.RxCount() >= 5; }, t)) return false;
    if (link_.RxPeek(0) != replyCode) return false;
    std::uint32_t size = 0;
    for (std::size_t i = 1; i <= 4; ++i) size = (size << 8) | link_.RxPeek(i);
    if (std::uint64_t(size) + 6 > kReplyBufferSize) return false;
    const std::size_t len = std::size_t(size) + 6;
    if (!link_.WaitSinceStart([&] { return std::size_t(link_.RxCount()) >= len; }, t)) return false;
    ReplyBuffer.resize(len);
    for (auto& b : ReplyBuffer) b = link_.RxByte();
    return ReplyBuffer.back() == BootSum(ReplyBuffer.data(), len - 1);
}

bool BootCommands::SelectDevice(const std::string& deviceCode) {
    Bytes data(deviceCode.begin(), deviceCode.end());
    data.resize(4, '0');
    return SendFrameExpect(BootFrame(boot::kSelectDevice, data),
                           isType5() ? boot::kDeviceSelectedRx231 : boot::kAck);
}

bool BootCommands::SelectClockMode(std::uint8_t mode) {
    return SendFrameExpect(BootFrame(boot::kSelectClockMode, {mode}), boot::kAck);
}

bool BootCommands::SelectNewBitRate(std::uint16_t bitRate, std::uint16_t frequency,
                                    std::uint8_t ratio1, std::uint8_t ratio2) {
    Bytes data;
    PutBigEndian(data, bitRate, 2);
    PutBigEndian(data, frequency, 2);
    data.push_back(0x02);
    data.push_back(ratio1);
    data.push_back(ratio2);
    const bool acked = SendFrameExpect(BootFrame(boot::kSelectNewBitRate, data), boot::kAck);
    link_.platform().sleep(100);
    if (!acked) return false;
    link_.SetLinkSpeed(kSpeed115200);
    link_.OpenLink();
    return SendCmd1(boot::kBitRateConfirm, boot::kBitRateConfirm);
}

bool BootCommands::EnterProgEraseState(std::uint8_t& reply) {
    reply = 0;
    link_.RxFlush();
    const std::uint8_t code = boot::kEnterProgEraseState;
    link_.SendBytes(&code, 1);
    if (!link_.WaitRx(kTimeout, 1)) return false;
    reply = link_.RxByte();
    return reply == (isType5() ? boot::kAck : boot::kProgEraseEntered) ||
           reply == boot::kIdCodeDemanded;
}

bool BootCommands::CheckIdCode(const std::string& idCode16) {
    Bytes data(idCode16.begin(), idCode16.end());
    data.resize(16, 0xFF);
    // The 16 code bytes follow the command and size bytes; the dumps never show them, nor the
    // SUM at the end of the frame.
    const Bytes frame = BootFrame(boot::kIdCodeCheck, data);
    return SendFrameExpect(frame, isType5() ? boot::kAck : boot::kProgEraseEntered,
                           SecretSpan{2, 16, frame.size() - 1});
}

bool BootCommands::Program256(std::uint32_t address, const std::uint8_t* data256) {
    return SendFrameExpect(ProgramFrame(address, data256), boot::kAck);
}

bool BootCommands::Program256End() {
    return SendFrameExpect(ProgramEndFrame(), boot::kAck);
}

bool BootCommands::EraseBlock(std::uint8_t block) {
    return SendFrameExpect(BootFrame(boot::kEraseBlock, {block}), boot::kAck);
}

bool BootCommands::EraseBlockAt(std::uint32_t address) {
    Bytes data;
    PutBigEndian(data, address, 4);
    return SendFrameExpect(BootFrame(boot::kEraseBlockAt, data), boot::kAck);
}

bool BootCommands::ReadMemory(std::uint8_t area, std::uint32_t address, std::uint32_t length,
                              bool normalMode) {
    Bytes data{area};
    PutBigEndian(data, address, 4);
    PutBigEndian(data, length, 4);
    link_.RxFlush();
    link_.SendBytes(BootFrame(normalMode ? boot::kNormalModeRead : boot::kReadMemory, data));
    return ReadMemReply(boot::kMemoryReply, kMemReadTimeout);
}

bool BootCommands::ReadLockBit(std::uint32_t address, std::uint8_t& status) {
    Bytes data{0x01};
    PutBigEndian(data, address, 3);
    link_.RxFlush();
    link_.SendBytes(BootFrame(boot::kReadLockBit, data));
    link_.stopwatch().start();
    return WaitAnswerByte([](std::uint8_t b) { return b != boot::kLockBitError; }, kTimeout,
                          status);
}

bool BootCommands::ProgramLockBit(std::uint32_t address) {
    Bytes data{0x01};
    PutBigEndian(data, address, 3);
    return SendFrameExpect(BootFrame(boot::kProgramLockBit, data), boot::kAck);
}

} // namespace pyx
