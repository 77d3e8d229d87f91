// The RX boot program's command, reply and status codes, as the updater sends and expects them.
#pragma once

#include <cstdint>

namespace pyx::boot {

// Bit-rate matching: zeros until the boot program answers with one, then the sync byte.
constexpr std::uint8_t kMatchByte = 0x00;
constexpr std::uint8_t kSync = 0x55;
constexpr std::uint8_t kSyncOk = 0xE6;

// Inquiries, each answered by a reply frame of its own code.
constexpr std::uint8_t kInquireDevices = 0x20, kDevicesReply = 0x30;
constexpr std::uint8_t kInquireClockModes = 0x21, kClockModesReply = 0x31;
constexpr std::uint8_t kInquireMultRatios = 0x22, kMultRatiosReply = 0x32;
constexpr std::uint8_t kInquireFrequencies = 0x23, kFrequenciesReply = 0x33;
constexpr std::uint8_t kInquireUserBootArea = 0x24, kUserBootAreaReply = 0x34;
constexpr std::uint8_t kInquireUserArea = 0x25, kUserAreaReply = 0x35;
constexpr std::uint8_t kInquireProgSize = 0x27, kProgSizeReply = 0x37;
constexpr std::uint8_t kInquireDataAreaPresence = 0x2A, kDataAreaPresenceReply = 0x3A;
constexpr std::uint8_t kInquireDataArea = 0x2B, kDataAreaReply = 0x3B;
constexpr std::uint8_t kSumUserBootArea = 0x4A, kUserBootAreaSumReply = 0x5A;
constexpr std::uint8_t kSumUserArea = 0x4B, kUserAreaSumReply = 0x5B;
constexpr std::uint8_t kSumDataArea = 0x61, kDataAreaSumReply = 0x71;
constexpr std::uint8_t kInquireBootStatus = 0x4F, kBootStatusReply = 0x5F;

// Selections and the setup of the exchange.
constexpr std::uint8_t kSelectDevice = 0x10;
constexpr std::uint8_t kSelectClockMode = 0x11;
constexpr std::uint8_t kSelectNewBitRate = 0x3F;
constexpr std::uint8_t kBitRateConfirm = 0x06; // sent at the new rate, echoed back
constexpr std::uint8_t kEnterProgEraseState = 0x40;
constexpr std::uint8_t kIdCodeCheck = 0x60;

// Programming, erasure, reading and checks.
constexpr std::uint8_t kSelectUserBootAreaProg = 0x42;
constexpr std::uint8_t kSelectUserAreaProg = 0x43;
constexpr std::uint8_t kProgram256 = 0x50;
constexpr std::uint32_t kProgramEndAddress = 0xFFFFFFFFu; // the frame that ends programming
constexpr std::uint8_t kSelectErase = 0x48;
constexpr std::uint8_t kEraseBlock = 0x58;
constexpr std::uint8_t kEraseBlockAt = 0x59;
constexpr std::uint8_t kEraseEnd = 0xFF; // the block number that ends erasure by number
constexpr std::uint8_t kReadMemory = 0x52, kMemoryReply = 0x52;
constexpr std::uint8_t kBlankCheckUserBootArea = 0x4C;
constexpr std::uint8_t kBlankCheckUserArea = 0x4D;
constexpr std::uint8_t kReadLockBit = 0x71;
constexpr std::uint8_t kProgramLockBit = 0x77;
constexpr std::uint8_t kEnableLockBit = 0x7A;
constexpr std::uint8_t kDisableLockBit = 0x75;
// The R/W's own additions to the boot program: the CRC of the written image, and a restart.
constexpr std::uint8_t kImageCrc = 0x9F;
constexpr std::uint8_t kRestart = 0x9D;

// One-byte answers.
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kDeviceSelectedRx231 = 0x46; // the RX231's answer to the device selection
constexpr std::uint8_t kProgEraseEntered = 0x26;    // and what others answer on entering
constexpr std::uint8_t kIdCodeDemanded = 0x16;
constexpr std::uint8_t kLockBitError = 0xF1;
// The memory-read command as it goes out in normal mode (the boot program refuses it there).
constexpr std::uint8_t kNormalModeRead = 0xFF;

} // namespace pyx::boot
