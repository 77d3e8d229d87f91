#include "BootProgram.h"

#include "BootAreas.h"
#include "DeviceTiming.h"
#include "HexText.h"

#include "checksum/Checksums.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace pyx::sim {

namespace {

constexpr std::uint32_t kCrcLast = 0xFFFFBFFFu;
constexpr std::uint32_t kEndAddress = 0xFFFFFFFFu; // ends programming and erasure

// The two entries of the supported-device inquiry: the device code selected with 10h and the
// series name with the software's byte order.
struct DeviceEntry {
    const char* code;
    const char* name;
};
constexpr DeviceEntry kDevices[] = {{"8a02", "RX231 Little Endian"}, {"8a03", "RX231 Big Endian"}};

// The boot program's codes, written down here on their own (not taken from the updater), so the
// simulated device stays an independent check of what the updater sends.
namespace code {
constexpr std::uint8_t kMatch = 0x00, kSync = 0x55, kSyncOk = 0xE6, kSyncCorrupt = 0xE7,
                       kConfirmError = 0xFF;
constexpr std::uint8_t kSelectDevice = 0x10, kNewBitRate = 0x3F, kBitRateConfirm = 0x06,
                       kEnter = 0x40, kIdCode = 0x60;
constexpr std::uint8_t kInquireDevices = 0x20, kInquireUserArea = 0x25, kInquireBlocks = 0x26,
                       kInquireDataAreaPresence = 0x2A, kInquireDataArea = 0x2B;
// An inquiry's reply code is its command code with 10h added.
constexpr std::uint8_t kReplyOffset = 0x10;
constexpr std::uint8_t kSelectUserAreaProg = 0x43, kSelectErase = 0x48, kProgram = 0x50,
                       kProgramData = 0x51, kRead = 0x52, kEraseBlock = 0x58, kEraseBlockAt = 0x59;
constexpr std::uint8_t kSumUserArea = 0x4B, kSumDataArea = 0x61, kUserAreaSumReply = 0x5B,
                       kDataAreaSumReply = 0x71;
constexpr std::uint8_t kBlankUserArea = 0x4D, kBlankDataArea = 0x62;
constexpr std::uint8_t kReadWindow = 0x73, kProgramWindow = 0x74; // the access window
constexpr std::uint8_t kStatus = 0x4F, kStatusReply = 0x5F;
constexpr std::uint8_t kCrc = 0x9F, kRestart = 0x9D; // the R/W's own additions
constexpr std::uint8_t kAck = 0x06, kDeviceAck = 0x46, kIdCodeDemanded = 0x16,
                       kIdCodeDemandedCorrupt = 0x17;
constexpr std::uint8_t kErrorFlag = 0x80; // a negative reply: the command code with it set
constexpr std::uint8_t kUserArea = 0x01;  // the area byte of a memory read
constexpr std::uint8_t kEraseEnd = 0xFF;  // the block number that ends erasure by number
constexpr std::uint8_t kWindowFill = 0xFF; // the byte after the addresses of a window frame
} // namespace code

// Error codes of the negative replies.
constexpr std::uint8_t kErrSum = 0x11, kErrDevice = 0x21, kErrBitRate = 0x24,
                       kErrBlock = 0x29, kErrAddress = 0x2A, kErrLength = 0x2B, kErrErase = 0x51,
                       kErrNotBlank = 0x52, kErrWrite = 0x53, kErrIdCode = 0x61, kErrCommand = 0x80;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void putBe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
}

// How a command's frame is laid out after its code. A byte that starts no command the boot
// program knows is a command of its own, refused at once.
enum class Framing {
    Unknown,
    Single,      // the code alone
    Sized,       // size n, n data bytes, SUM
    Program,     // address (4 bytes), then 256 data bytes and SUM, or at the end address SUM
    ProgramData, // address (4 bytes), length n, n data bytes, SUM
};

Framing framingOf(std::uint8_t cmd) {
    switch (cmd) {
    case code::kInquireDevices:
    case code::kInquireUserArea:
    case code::kInquireBlocks:
    case code::kInquireDataAreaPresence:
    case code::kInquireDataArea:
    case code::kEnter:
    case code::kSelectUserAreaProg:
    case code::kSelectErase:
    case code::kSumUserArea:
    case code::kSumDataArea:
    case code::kBlankUserArea:
    case code::kBlankDataArea:
    case code::kStatus:
    case code::kCrc:
    case code::kRestart:
        return Framing::Single;
    case code::kSelectDevice:
    case code::kNewBitRate:
    case code::kIdCode:
    case code::kRead:
    case code::kEraseBlock:
    case code::kEraseBlockAt:
    case code::kReadWindow:
    case code::kProgramWindow:
        return Framing::Sized;
    case code::kProgram:
        return Framing::Program;
    case code::kProgramData:
        return Framing::ProgramData;
    default:
        return Framing::Unknown;
    }
}

bool isInquiry(std::uint8_t cmd) {
    return cmd == code::kInquireDevices || cmd == code::kInquireUserArea ||
           cmd == code::kInquireBlocks || cmd == code::kInquireDataAreaPresence ||
           cmd == code::kInquireDataArea;
}

// The end of data area programming as the manual's text spells it out (the 50h end form with
// 51h in front), six bytes without a length: taken as the end like the framed form.
bool isLiteralDataProgramEnd(const std::vector<std::uint8_t>& f) {
    static const std::uint8_t kText[] = {code::kProgramData, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4};
    return f.size() == std::size(kText) && std::equal(f.begin(), f.end(), kText);
}

bool allErased(const std::vector<std::uint8_t>& mem, std::size_t off, std::size_t n) {
    return std::all_of(mem.begin() + std::ptrdiff_t(off), mem.begin() + std::ptrdiff_t(off + n),
                       [](std::uint8_t x) { return x == 0xFF; });
}

std::uint32_t byteSum(const std::vector<std::uint8_t>& mem) {
    std::uint32_t sum = 0;
    for (std::uint8_t x : mem) sum += x;
    return sum;
}

} // namespace

void BootProgram::receive(const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) onByte(data[i]);
}

void BootProgram::receiveMeasured(std::uint8_t b, int baud) {
    if (phase_ != Phase::Matching) return onByte(b);
    const bool rate =
        std::find(std::begin(kMatchRates), std::end(kMatchRates), baud) != std::end(kMatchRates);
    if (!rate || b != code::kMatch) {
        zeros_ = 0;
        return;
    }
    if (baud != matchBaud_) zeros_ = 0;
    matchBaud_ = baud;
    if (++zeros_ < matchZeros_) return;
    phase_ = Phase::AwaitSync;
    port_.setBaud(baud); // the exchange runs at this rate until the new-bit-rate command
    if (port_.logging()) port_.log("boot: bit rate measured: " + std::to_string(baud) + " bit/s");
    port_.send({code::kMatch});
}

void BootProgram::onByte(std::uint8_t b) {
    if (phase_ == Phase::Matching) return; // bytes through a receiver that has no rate yet
    if (phase_ == Phase::AwaitSync) {
        if (b == code::kMatch) return; // more matching bytes: already answered
        const Answer a = port_.exchange("match");
        if (a == Answer::None) return;
        if (b != code::kSync || a == Answer::Nak) {
            port_.send({code::kConfirmError}); // matching confirmation error
            return;
        }
        if (a == Answer::Corrupt) {
            port_.send({code::kSyncCorrupt});
            return;
        }
        phase_ = Phase::DeviceSelect;
        port_.send({code::kSyncOk});
        return;
    }
    if (phase_ == Phase::AwaitConfirm) {
        if (b != code::kBitRateConfirm) { // communication confirmation error
            port_.send({code::kConfirmError});
            return;
        }
        phase_ = Phase::AwaitEnter;
        port_.send({code::kBitRateConfirm});
        return;
    }
    if (frame_.empty() && !takesInThisState(b)) {
        // A code it does not know here: one command error, and the next byte starts a command
        // again.
        if (port_.logging()) port_.log("boot < " + hexText(&b, 1, 12) + " (not a command here)");
        nak(b, kErrCommand);
        return;
    }
    frame_.push_back(b);
    const std::size_t len = frameLength();
    if (len == 0 || frame_.size() < len) return;
    std::vector<std::uint8_t> f;
    f.swap(frame_);
    if (port_.logging()) logFrame(f);
    handle(f);
}

// The commands each state reads (Tables 50.18 to 50.23 of the manual), besides the status and the
// R/W's restart, which every state takes.
bool BootProgram::takesInThisState(std::uint8_t cmd) const {
    if (framingOf(cmd) == Framing::Unknown) return false;
    if (cmd == code::kStatus || cmd == code::kRestart) return true;
    switch (phase_) {
    case Phase::ProgData:
        return cmd == code::kProgram || cmd == code::kProgramData;
    case Phase::EraseSelect:
        return cmd == code::kEraseBlockAt || cmd == code::kEraseBlock;
    case Phase::AwaitIdCode:
        return cmd == code::kIdCode;
    case Phase::ProgErase:
        switch (cmd) {
        case code::kSelectUserAreaProg:
        case code::kSelectErase:
        case code::kRead:
        case code::kSumUserArea:
        case code::kSumDataArea:
        case code::kBlankUserArea:
        case code::kBlankDataArea:
        case code::kReadWindow:
        case code::kProgramWindow:
        case code::kCrc:
            return true;
        default:
            return false;
        }
    default: // the inquiry/setting host command wait state
        return isInquiry(cmd) || cmd == code::kSelectDevice || cmd == code::kNewBitRate ||
               cmd == code::kEnter;
    }
}

std::size_t BootProgram::frameLength() const {
    switch (framingOf(frame_[0])) {
    case Framing::Program: // address, then 256 bytes, none at the end address
        if (frame_.size() < 5) return 0;
        return be32(&frame_[1]) == kEndAddress ? 6 : 262;
    case Framing::ProgramData: { // address, length, that many bytes
        if (frame_.size() < 6) return 0;
        if (isLiteralDataProgramEnd(frame_)) return 6;
        return std::size_t(frame_[5]) + 7;
    }
    case Framing::Sized:
        if (frame_.size() < 2) return 0;
        return std::size_t(frame_[1]) + 3;
    default:
        return 1;
    }
}

void BootProgram::logFrame(const std::vector<std::uint8_t>& f) const {
    if (f[0] == code::kIdCode) { // the ID code never appears in a log
        port_.log("boot < 60 10 ** (ID code)");
        return;
    }
    port_.log("boot < " + hexText(f.data(), f.size(), 12));
}

void BootProgram::ack(std::uint8_t code, Answer a) {
    port_.send({a == Answer::Corrupt ? std::uint8_t(code ^ 0x01) : code});
}

void BootProgram::nak(std::uint8_t cmd, std::uint8_t error) {
    lastError_ = error;
    port_.send({std::uint8_t(cmd ^ code::kErrorFlag), error});
}

void BootProgram::answerOrNak(std::uint8_t cmd, std::uint8_t ackCode, Answer a,
                              std::uint8_t nakError) {
    if (a == Answer::Nak)
        nak(cmd, nakError);
    else
        ack(ackCode, a);
}

void BootProgram::inquiryReply(std::uint8_t code, const std::vector<std::uint8_t>& data, Answer a) {
    std::vector<std::uint8_t> r;
    r.reserve(data.size() + 3);
    r.push_back(code);
    r.push_back(std::uint8_t(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    std::uint8_t sum = pyx::BootSum(r);
    if (a == Answer::Corrupt) sum = std::uint8_t(sum + 1);
    r.push_back(sum);
    port_.send(r);
}

void BootProgram::handle(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    if (cmd != code::kStatus) lastError_ = 0; // the status tells of the command just before it
    // A frame with data adds up to 0 with its SUM; one that does not is refused.
    if (f.size() > 1 && !isLiteralDataProgramEnd(f) && pyx::RWFrameSum(f) != 0) {
        nak(cmd, kErrSum);
        return;
    }
    if (cmd == code::kStatus) { // boot mode status, in every state
        inquiryReply(code::kStatusReply, {std::uint8_t(phase_), lastError_});
        return;
    }
    if (cmd == code::kRestart) {
        const Answer a = port_.exchange("restart");
        if (a == Answer::None) return;
        if (a == Answer::Nak) return nak(cmd, kErrCommand);
        ack(code::kRestart, a);
        port_.restart();
        return;
    }
    switch (phase_) {
    case Phase::ProgData:
        if (cmd == code::kProgram) return handleProgram(f);
        if (cmd == code::kProgramData) return handleDataProgram(f);
        return nak(cmd, kErrCommand);
    case Phase::EraseSelect:
        if (cmd == code::kEraseBlockAt || cmd == code::kEraseBlock) return handleErase(f);
        return nak(cmd, kErrCommand);
    case Phase::AwaitIdCode:
        if (cmd == code::kIdCode) return handleIdCode(f);
        return nak(cmd, kErrCommand);
    case Phase::ProgErase:
        return handleProgErase(f);
    default:
        return handleSetting(f);
    }
}

// The inquiry/setting host command wait state: inquiries, device selection, clock mode, new bit
// rate, and the way into the program/erase state.
void BootProgram::handleSetting(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    if (isInquiry(cmd)) return handleInquiry(cmd);
    switch (cmd) {
    case code::kSelectDevice: {
        const Answer a = port_.exchange("device");
        if (a == Answer::None) return;
        if (phase_ != Phase::DeviceSelect) return nak(cmd, kErrCommand);
        if (f[1] != 4) return nak(cmd, kErrLength);
        const bool known =
            std::any_of(std::begin(kDevices), std::end(kDevices), [&](const DeviceEntry& d) {
                return std::equal(d.code, d.code + 4, f.begin() + 2);
            });
        if (!known || a == Answer::Nak) return nak(cmd, kErrDevice);
        phase_ = Phase::ClockSelect;
        ack(code::kDeviceAck, a);
        return;
    }
    case code::kNewBitRate:
        return handleNewBitRate(f);
    case code::kEnter: { // program/erase state transition
        const Answer a = port_.exchange("enter");
        if (a == Answer::None) return;
        if (phase_ != Phase::AwaitEnter || a == Answer::Nak) return nak(cmd, kErrCommand);
        if (port_.demandIdCode()) {
            phase_ = Phase::AwaitIdCode;
            port_.send(
                {a == Answer::Corrupt ? code::kIdCodeDemandedCorrupt : code::kIdCodeDemanded});
            return;
        }
        phase_ = Phase::ProgErase;
        ack(code::kAck, a);
        return;
    }
    default:
        return nak(cmd, kErrCommand);
    }
}

void BootProgram::handleInquiry(std::uint8_t cmd) {
    switch (cmd) {
    case code::kInquireDevices: { // supported devices: the little-endian entry, then the big-endian
                                  // one
        std::vector<std::uint8_t> d{std::uint8_t(std::size(kDevices))};
        for (const DeviceEntry& e : kDevices) {
            const std::string text = std::string(e.code) + e.name;
            d.push_back(std::uint8_t(text.size()));
            for (char c : text) d.push_back(std::uint8_t(c));
        }
        return inquiryReply(code::kInquireDevices + code::kReplyOffset, d);
    }
    case code::kInquireUserArea:
    case code::kInquireDataArea: { // user area, data area: one area, its first and last address
        const BootArea& area = cmd == code::kInquireUserArea ? kUserArea : kDataArea;
        std::vector<std::uint8_t> d{1};
        putBe32(d, area.first);
        putBe32(d, area.last());
        return inquiryReply(cmd + code::kReplyOffset, d);
    }
    case code::kInquireBlocks: { // blocks: a two-byte size, DDh, then start, block size and count
                                 // of each area
        std::vector<std::uint8_t> r{code::kInquireBlocks + code::kReplyOffset, 0x00, 0x19, 0xDD};
        for (const BootArea* area : {&kUserArea, &kDataArea}) {
            putBe32(r, area->first);
            putBe32(r, area->blockSize);
            putBe32(r, area->blocks());
        }
        r.push_back(pyx::BootSum(r));
        port_.send(r);
        return;
    }
    case code::kInquireDataAreaPresence: // data area available, area protection, its program
                                         // command
        return inquiryReply(cmd + code::kReplyOffset, {0x1D});
    default:
        return nak(cmd, kErrCommand);
    }
}

// The program/erase host command wait state.
void BootProgram::handleProgErase(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    DeviceMemory& mem = port_.memory();
    switch (cmd) {
    case code::kSelectUserAreaProg:
        phase_ = Phase::ProgData;
        ack(code::kAck, Answer::Normal);
        return;
    case code::kSelectErase:
        phase_ = Phase::EraseSelect;
        ack(code::kAck, Answer::Normal);
        return;
    case code::kBlankUserArea:
    case code::kBlankDataArea: { // blank check: user area, data area
        const Answer a = port_.exchange("blankcheck");
        if (a == Answer::None) return;
        port_.busy(kBlankCheckMs);
        const bool blank = cmd == code::kBlankUserArea
                               ? allErased(mem.flash(), 0, kUserArea.size)
                               : allErased(mem.dataFlash(), 0, kDataArea.size);
        if (!blank || a == Answer::Nak) return nak(cmd, kErrNotBlank);
        ack(code::kAck, a);
        return;
    }
    case code::kSumUserArea:
    case code::kSumDataArea: { // sums: user area, data area
        const bool user = cmd == code::kSumUserArea;
        port_.busy(kSumMs);
        std::vector<std::uint8_t> d;
        putBe32(d, byteSum(user ? mem.flash() : mem.dataFlash()));
        inquiryReply(user ? code::kUserAreaSumReply : code::kDataAreaSumReply, d);
        return;
    }
    case code::kRead:
        handleRead(f);
        return;
    case code::kCrc: {
        const Answer a = port_.exchange("crc");
        if (a == Answer::None) return;
        if (a == Answer::Nak) return nak(cmd, kErrCommand);
        port_.busy(kCrcMs);
        std::uint16_t crc = pyx::Crc16X25(mem.flash().data(), kCrcLast - kUserArea.first + 1);
        if (a == Answer::Corrupt) crc = std::uint16_t(crc ^ 0x0101);
        port_.send({code::kCrc, std::uint8_t(crc >> 8), std::uint8_t(crc)});
        return;
    }
    case code::kReadWindow:
    case code::kProgramWindow:
        handleWindow(f);
        return;
    default:
        nak(cmd, kErrCommand);
        return;
    }
}

void BootProgram::handleIdCode(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("idcode");
    if (a == Answer::None) return;
    if (f[1] != 16) return nak(cmd, kErrLength);
    const auto& k = port_.keys();
    const bool match = std::equal(k.idCode1.begin(), k.idCode1.end(), f.begin() + 2) ||
                       std::equal(k.idCode2.begin(), k.idCode2.end(), f.begin() + 2);
    if (!match || a == Answer::Nak) return nak(cmd, kErrIdCode);
    phase_ = Phase::ProgErase;
    ack(code::kAck, a);
}

// 3Fh: bit rate, two dummy bytes, clock count and two multipliers. This generation's boot
// program runs from its own clock: only the bit rate is judged.
void BootProgram::handleNewBitRate(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("bitrate");
    if (a == Answer::None) return;
    if (phase_ != Phase::ClockSelect && phase_ != Phase::BitRateSelect)
        return nak(cmd, kErrCommand);
    if (f[1] != 7) return nak(cmd, kErrLength);
    const int rate = (f[2] << 8 | f[3]) * 100;
    if (!bootBitRateMakeable(rate) || a == Answer::Nak) return nak(cmd, kErrBitRate);
    phase_ = Phase::AwaitConfirm;
    ack(code::kAck, a);
    port_.setBaudAfterSent(rate); // one bit time at the old rate after the 06h, then the new

}

void BootProgram::handleErase(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("erase");
    if (a == Answer::None) return;
    if (cmd ==
        code::kEraseBlock) { // erasure by block number: only its end marker applies to this device
        if (f[1] != 1) return nak(cmd, kErrLength);
        if (f[2] != code::kEraseEnd) return nak(cmd, kErrBlock);
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, code::kAck, a, kErrErase);
    }
    if (f[1] != 4) return nak(cmd, kErrLength);
    const std::uint32_t addr = be32(&f[2]);
    if (addr == kEndAddress) {
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, code::kAck, a, kErrErase);
    }
    const BootArea* area = bootAreaOf(addr);
    if (!area || (addr - area->first) % area->blockSize != 0) return nak(cmd, kErrBlock);
    if (a == Answer::Nak) return nak(cmd, kErrErase);
    const std::size_t off = addr - area->first;
    if (area->data)
        port_.memory().fillDataFlash(off, area->blockSize, 0xFF);
    else
        port_.memory().fillFlash(off, area->blockSize, 0xFF);
    port_.busy(area->data ? kDataEraseBlockMs : kEraseBlockMs);
    ack(code::kAck, a);
}

// 50h: 256 bytes at a 256-byte boundary of the user area or the data area.
void BootProgram::handleProgram(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("program");
    if (a == Answer::None) return;
    const std::uint32_t addr = be32(&f[1]);
    if (addr == kEndAddress) { // end of programming
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, code::kAck, a, kErrWrite);
    }
    writeUnit(cmd, addr, &f[5], 256, 0xFF, a);
}

// 51h: 4 bytes at a 4-byte boundary of the data area.
void BootProgram::handleDataProgram(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("program");
    if (a == Answer::None) return;
    const std::uint32_t addr = be32(&f[1]);
    const std::uint8_t len = f[5];
    if (addr == kEndAddress && (len == 0 || isLiteralDataProgramEnd(f))) { // end of programming
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, code::kAck, a, kErrWrite);
    }
    if (len != 4) return nak(cmd, kErrLength);
    if (!kDataArea.holds(addr)) return nak(cmd, kErrAddress);
    writeUnit(cmd, addr, &f[6], 4, 0x03, a);
}

void BootProgram::writeUnit(std::uint8_t cmd, std::uint32_t addr, const std::uint8_t* data,
                            std::uint32_t n, std::uint32_t alignMask, Answer a) {
    const BootArea* area = bootAreaOf(addr);
    if (!area || (addr & alignMask) != 0 || !area->holds(addr, n)) return nak(cmd, kErrAddress);
    DeviceMemory& mem = port_.memory();
    const std::size_t off = addr - area->first;
    // Flash takes data only where it is erased.
    if (!allErased(area->data ? mem.dataFlash() : mem.flash(), off, n) || a == Answer::Nak)
        return nak(cmd, kErrWrite);
    if (area->data)
        mem.writeDataFlash(off, data, n);
    else
        mem.writeFlash(off, data, n);
    port_.busy(n == 256 ? kProgramMs : kDataProgramMs);
    ack(code::kAck, a);
}

// 52h: area 01h, start and size within the user area or the data area.
void BootProgram::handleRead(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    if (f[1] != 9) return nak(cmd, kErrLength);
    const std::uint32_t addr = be32(&f[3]);
    const std::uint32_t len = be32(&f[7]);
    const BootArea* area = bootAreaOf(addr);
    if (f[2] != code::kUserArea || !area) return nak(cmd, kErrAddress);
    if (len == 0 || !area->holds(addr, len)) return nak(cmd, kErrLength);
    std::vector<std::uint8_t> r{code::kRead};
    putBe32(r, len);
    const auto& mem = area->data ? port_.memory().dataFlash() : port_.memory().flash();
    const std::size_t off = addr - area->first;
    r.insert(r.end(), mem.begin() + std::ptrdiff_t(off), mem.begin() + std::ptrdiff_t(off + len));
    r.push_back(pyx::BootSum(r));
    port_.send(r);
}

// 73h reads the access window, 74h sets it: the start and end as bits 15-8 and 23-16 of each
// address, then FFh. The window is kept until the power fails; programming and erasure are not
// held to it.
void BootProgram::handleWindow(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    if (cmd == code::kReadWindow) {
        if (f[1] != 1 || f[2] != code::kWindowFill) return nak(cmd, kErrAddress);
        inquiryReply(cmd, {std::uint8_t(windowStart_), std::uint8_t(windowStart_ >> 8),
                           std::uint8_t(windowEnd_), std::uint8_t(windowEnd_ >> 8),
                           code::kWindowFill});
        return;
    }
    if (f[1] != 5 || f[6] != code::kWindowFill) return nak(cmd, kErrAddress);
    const std::uint16_t start = std::uint16_t(f[2] | f[3] << 8);
    const std::uint16_t end = std::uint16_t(f[4] | f[5] << 8);
    // Bits 23-8 of an address in the user area.
    const auto inUserArea = [](std::uint16_t a) {
        return kUserArea.holds(0xFF000000u | std::uint32_t(a) << 8);
    };
    if (!inUserArea(start) || !inUserArea(end)) return nak(cmd, kErrAddress);
    port_.busy(kProgramMs);
    windowStart_ = start;
    windowEnd_ = end;
    ack(code::kAck, Answer::Normal);
}

} // namespace pyx::sim
