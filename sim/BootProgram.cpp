#include "BootProgram.h"

#include "BootAreas.h"
#include "DeviceTiming.h"
#include "HexText.h"

#include "checksum/Checksums.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace pyxsim {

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

// Error codes of the negative replies.
constexpr std::uint8_t kErrSum = 0x11, kErrDevice = 0x21, kErrClock = 0x22, kErrBitRate = 0x24,
                       kErrBlock = 0x29, kErrAddress = 0x2A, kErrLength = 0x2B, kErrErase = 0x51,
                       kErrNotBlank = 0x52, kErrWrite = 0x53, kErrIdCode = 0x61,
                       kErrCommand = 0x80;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void putBe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
}

bool hasSizeByte(std::uint8_t cmd) {
    switch (cmd) {
    case 0x10:
    case 0x11:
    case 0x3F:
    case 0x52:
    case 0x58:
    case 0x59:
    case 0x60:
    case 0x71:
    case 0x77:
        return true;
    default:
        return false;
    }
}

bool isInquiry(std::uint8_t cmd) {
    return (cmd >= 0x20 && cmd <= 0x27) || cmd == 0x2A || cmd == 0x2B;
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
    if (!rate || b != 0x00) {
        zeros_ = 0;
        return;
    }
    if (baud != matchBaud_) zeros_ = 0;
    matchBaud_ = baud;
    if (++zeros_ < kMatchZeros) return;
    phase_ = Phase::AwaitSync;
    port_.setBaud(baud); // the exchange runs at this rate until the new-bit-rate command
    if (port_.logging()) port_.log("boot: bit rate measured: " + std::to_string(baud) + " bit/s");
    port_.send({0x00});
}

void BootProgram::onByte(std::uint8_t b) {
    if (phase_ == Phase::Matching) return; // bytes through a receiver that has no rate yet
    if (phase_ == Phase::AwaitSync) {
        if (b == 0x00) return; // more matching bytes: already answered
        const Answer a = port_.exchange("match");
        if (a == Answer::None) return;
        if (b != 0x55 || a == Answer::Nak) {
            port_.send({0xFF}); // matching confirmation error
            return;
        }
        if (a == Answer::Corrupt) {
            port_.send({0xE7});
            return;
        }
        phase_ = Phase::DeviceSelect;
        port_.send({0xE6});
        return;
    }
    if (phase_ == Phase::AwaitConfirm) {
        if (b != 0x06) { // communication confirmation error
            port_.send({0xFF});
            return;
        }
        phase_ = Phase::AwaitEnter;
        port_.send({0x06});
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

std::size_t BootProgram::frameLength() const {
    const std::uint8_t cmd = frame_[0];
    if (cmd == 0x50 && phase_ == Phase::ProgData) { // address, 256 bytes (none at the end)
        if (frame_.size() < 5) return 0;
        return be32(&frame_[1]) == kEndAddress ? 6 : 262;
    }
    if (cmd == 0x51 && phase_ == Phase::ProgData) { // address, length, that many bytes
        if (frame_.size() < 6) return 0;
        return std::size_t(frame_[5]) + 7;
    }
    if (hasSizeByte(cmd)) {
        if (frame_.size() < 2) return 0;
        return std::size_t(frame_[1]) + 3;
    }
    return 1;
}

void BootProgram::logFrame(const std::vector<std::uint8_t>& f) const {
    if (f[0] == 0x60) { // the ID code never appears in a log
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
    port_.send({std::uint8_t(cmd ^ 0x80), error});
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
    if (cmd != 0x4F) lastError_ = 0; // the status tells of the command just before it
    // A frame with data adds up to 0 with its SUM; one that does not is refused.
    if (f.size() > 1 && pyx::RWFrameSum(f) != 0) {
        nak(cmd, kErrSum);
        return;
    }
    if (cmd == 0x4F) { // boot mode status, in every state
        inquiryReply(0x5F, {std::uint8_t(phase_), lastError_});
        return;
    }
    if (cmd == 0x9D) { // restart
        const Answer a = port_.exchange("restart");
        if (a == Answer::None) return;
        if (a == Answer::Nak) return nak(cmd, kErrCommand);
        ack(0x9D, a);
        port_.restart();
        return;
    }
    switch (phase_) {
    case Phase::ProgData:
        if (cmd == 0x50) return handleProgram(f);
        if (cmd == 0x51) return handleDataProgram(f);
        return nak(cmd, kErrCommand);
    case Phase::EraseSelect:
        if (cmd == 0x59 || cmd == 0x58) return handleErase(f);
        return nak(cmd, kErrCommand);
    case Phase::AwaitIdCode:
        if (cmd == 0x60) return handleIdCode(f);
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
    case 0x10: { // device selection
        const Answer a = port_.exchange("device");
        if (a == Answer::None) return;
        if (phase_ != Phase::DeviceSelect) return nak(cmd, kErrCommand);
        if (f[1] != 4) return nak(cmd, kErrLength);
        const bool known = std::any_of(std::begin(kDevices), std::end(kDevices),
                                       [&](const DeviceEntry& d) {
                                           return std::equal(d.code, d.code + 4, f.begin() + 2);
                                       });
        if (!known || a == Answer::Nak) return nak(cmd, kErrDevice);
        phase_ = Phase::ClockSelect;
        ack(0x46, a);
        return;
    }
    case 0x11: // clock mode
        if (phase_ != Phase::ClockSelect && phase_ != Phase::BitRateSelect)
            return nak(cmd, kErrCommand);
        if (f[1] != 1) return nak(cmd, kErrLength);
        if (f[2] != 0x00) return nak(cmd, kErrClock);
        phase_ = Phase::BitRateSelect;
        ack(0x06, Answer::Normal);
        return;
    case 0x3F:
        return handleNewBitRate(f);
    case 0x40: { // program/erase state transition
        const Answer a = port_.exchange("enter");
        if (a == Answer::None) return;
        if (phase_ != Phase::AwaitEnter || a == Answer::Nak) return nak(cmd, kErrCommand);
        if (port_.demandIdCode()) {
            phase_ = Phase::AwaitIdCode;
            port_.send({a == Answer::Corrupt ? std::uint8_t(0x17) : std::uint8_t(0x16)});
            return;
        }
        phase_ = Phase::ProgErase;
        ack(0x06, a);
        return;
    }
    default:
        return nak(cmd, kErrCommand);
    }
}

void BootProgram::handleInquiry(std::uint8_t cmd) {
    switch (cmd) {
    case 0x20: { // supported devices: the little-endian entry, then the big-endian one
        std::vector<std::uint8_t> d{std::uint8_t(std::size(kDevices))};
        for (const DeviceEntry& e : kDevices) {
            const std::string text = std::string(e.code) + e.name;
            d.push_back(std::uint8_t(text.size()));
            for (char c : text) d.push_back(std::uint8_t(c));
        }
        return inquiryReply(0x30, d);
    }
    case 0x21:
        return inquiryReply(0x31, {0x00});
    case 0x22:
        return inquiryReply(0x32, {0x02, 0x01, 0x02, 0x01, 0x01});
    case 0x23: // 1.00 to 54.00 MHz system clock, 1.00 to 32.00 MHz peripheral clock
        return inquiryReply(0x33, {0x02, 0x00, 0x64, 0x15, 0x18, 0x00, 0x64, 0x0C, 0x80});
    case 0x24:
        return inquiryReply(0x34, {0x00}); // no user boot area
    case 0x25:
    case 0x2B: { // user area, data area: one area, its first and last address
        const BootArea& area = cmd == 0x25 ? kUserArea : kDataArea;
        std::vector<std::uint8_t> d{1};
        putBe32(d, area.first);
        putBe32(d, area.last());
        return inquiryReply(cmd == 0x25 ? 0x35 : 0x3B, d);
    }
    case 0x26: { // blocks: a two-byte size, DDh, then start, block size and count of each area
        std::vector<std::uint8_t> r{0x36, 0x00, 0x19, 0xDD};
        for (const BootArea* area : {&kUserArea, &kDataArea}) {
            putBe32(r, area->first);
            putBe32(r, area->blockSize);
            putBe32(r, area->blocks());
        }
        r.push_back(pyx::BootSum(r));
        port_.send(r);
        return;
    }
    case 0x27: // programming size: 256 bytes
        return inquiryReply(0x37, {0x01, 0x00});
    case 0x2A: // data area available, area protection, data area program command
        return inquiryReply(0x3A, {0x1D});
    default:
        return nak(cmd, kErrCommand);
    }
}

// The program/erase host command wait state.
void BootProgram::handleProgErase(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    DeviceMemory& mem = port_.memory();
    switch (cmd) {
    case 0x43:
        phase_ = Phase::ProgData;
        ack(0x06, Answer::Normal);
        return;
    case 0x48:
        phase_ = Phase::EraseSelect;
        ack(0x06, Answer::Normal);
        return;
    case 0x4C:
    case 0x4D:
    case 0x62: { // blank check: user boot area (none: blank), user area, data area
        const Answer a = port_.exchange("blankcheck");
        if (a == Answer::None) return;
        port_.busy(kBlankCheckMs);
        const bool blank =
            cmd == 0x4C ||
            (cmd == 0x4D ? allErased(mem.flash(), 0, kUserArea.size)
                         : allErased(mem.dataFlash(), 0, kDataArea.size));
        if (!blank || a == Answer::Nak) return nak(cmd, kErrNotBlank);
        ack(0x06, a);
        return;
    }
    case 0x4A:
    case 0x4B:
    case 0x61: { // sums: user boot area (none), user area, data area
        const std::uint32_t sum = cmd == 0x4A   ? 0
                                  : cmd == 0x4B ? byteSum(mem.flash())
                                                : byteSum(mem.dataFlash());
        port_.busy(kSumMs);
        std::vector<std::uint8_t> d;
        putBe32(d, sum);
        inquiryReply(cmd == 0x4A ? 0x5A : cmd == 0x4B ? 0x5B : 0x71, d);
        return;
    }
    case 0x52:
        handleRead(f);
        return;
    case 0x9F: {
        const Answer a = port_.exchange("crc");
        if (a == Answer::None) return;
        if (a == Answer::Nak) return nak(cmd, kErrCommand);
        port_.busy(kCrcMs);
        std::uint16_t crc = pyx::Crc16X25(mem.flash().data(), kCrcLast - kUserArea.first + 1);
        if (a == Answer::Corrupt) crc = std::uint16_t(crc ^ 0x0101);
        port_.send({0x9F, std::uint8_t(crc >> 8), std::uint8_t(crc)});
        return;
    }
    case 0x71: // lock bit status: unlocked
        if (f[1] != 4) return nak(cmd, kErrLength);
        port_.send({0x40});
        return;
    case 0x77:
    case 0x7A:
    case 0x75:
        ack(0x06, Answer::Normal);
        return;
    default: // 42h among them: the RX231 has no user boot area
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
    ack(0x06, a);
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
    ack(0x06, a);
    port_.setBaud(rate);
}

void BootProgram::handleErase(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("erase");
    if (a == Answer::None) return;
    if (cmd == 0x58) { // erasure by block number: only its end marker applies to this device
        if (f[1] != 1) return nak(cmd, kErrLength);
        if (f[2] != 0xFF) return nak(cmd, kErrBlock);
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, 0x06, a, kErrErase);
    }
    if (f[1] != 4) return nak(cmd, kErrLength);
    const std::uint32_t addr = be32(&f[2]);
    if (addr == kEndAddress) {
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, 0x06, a, kErrErase);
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
    ack(0x06, a);
}

// 50h: 256 bytes at a 256-byte boundary of the user area or the data area.
void BootProgram::handleProgram(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("program");
    if (a == Answer::None) return;
    const std::uint32_t addr = be32(&f[1]);
    if (addr == kEndAddress) { // end of programming
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, 0x06, a, kErrWrite);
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
    if (addr == kEndAddress && len == 0) { // end of data area programming
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, 0x06, a, kErrWrite);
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
    ack(0x06, a);
}

// 52h: area 01h, start and size within the user area or the data area.
void BootProgram::handleRead(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    if (f[1] != 9) return nak(cmd, kErrLength);
    const std::uint32_t addr = be32(&f[3]);
    const std::uint32_t len = be32(&f[7]);
    const BootArea* area = bootAreaOf(addr);
    if (f[2] != 0x01 || !area) return nak(cmd, kErrAddress);
    if (len == 0 || !area->holds(addr, len)) return nak(cmd, kErrLength);
    std::vector<std::uint8_t> r{0x52};
    putBe32(r, len);
    const auto& mem = area->data ? port_.memory().dataFlash() : port_.memory().flash();
    const std::size_t off = addr - area->first;
    r.insert(r.end(), mem.begin() + std::ptrdiff_t(off), mem.begin() + std::ptrdiff_t(off + len));
    r.push_back(pyx::BootSum(r));
    port_.send(r);
}

} // namespace pyxsim
