#include "BootProgram.h"

#include "DeviceTiming.h"
#include "HexText.h"

#include "checksum/Checksums.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace pyxsim {

namespace {

constexpr std::uint32_t kAreaFirst = DeviceMemory::kFlashBase;
constexpr std::uint32_t kAreaLast = 0xFFFFFFFFu;
constexpr std::uint32_t kCrcLast = 0xFFFFBFFFu;
constexpr char kDeviceCode[] = "8a02";
constexpr char kProductName[] = "RX231";

// Error codes of the negative replies.
constexpr std::uint8_t kErrSum = 0x11, kErrDevice = 0x21, kErrClock = 0x22, kErrBitRate = 0x24,
                       kErrInputFreq = 0x25, kErrRatio = 0x26, kErrOpFreq = 0x27, kErrBlock = 0x29,
                       kErrAddress = 0x2A, kErrLength = 0x2B, kErrUnerased = 0x52, kErrWrite = 0x53,
                       kErrErase = 0x51, kErrSelect = 0x54, kErrCommand = 0x80, kErrIdCode = 0x61;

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
        if (b != 0x06) {
            nak(b, kErrCommand);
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
    if (cmd == 0x50 && (phase_ == Phase::ProgData)) {
        if (frame_.size() < 5) return 0;
        return be32(&frame_[1]) == 0xFFFFFFFFu ? 6 : 262;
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
    // A frame with data adds up to 0 with its SUM; one that does not is refused.
    if (f.size() > 1 && pyx::RWFrameSum(f) != 0) {
        nak(cmd, kErrSum);
        return;
    }
    const bool selecting = phase_ == Phase::DeviceSelect || phase_ == Phase::ClockSelect ||
                           phase_ == Phase::BitRateSelect || phase_ == Phase::AwaitEnter ||
                           phase_ == Phase::AwaitIdCode;
    const bool progErase = phase_ == Phase::ProgErase;
    DeviceMemory& mem = port_.memory();

    if (phase_ == Phase::ProgData) {
        if (cmd == 0x50)
            handleProgram(f);
        else
            nak(cmd, kErrSelect);
        return;
    }
    if (phase_ == Phase::EraseSelect) {
        if (cmd == 0x59 || cmd == 0x58)
            handleErase(f);
        else
            nak(cmd, kErrSelect);
        return;
    }

    switch (cmd) {
    case 0x20: { // supported devices
        const std::string code = kDeviceCode, name = kProductName;
        std::vector<std::uint8_t> d{1, std::uint8_t(code.size() + name.size())};
        for (char c : code + name) d.push_back(std::uint8_t(c));
        inquiryReply(0x30, d);
        return;
    }
    case 0x21:
        inquiryReply(0x31, {0x00});
        return;
    case 0x22:
        inquiryReply(0x32, {0x02, 0x01, 0x02, 0x01, 0x01});
        return;
    case 0x23: // 1.00 to 54.00 MHz system clock, 1.00 to 32.00 MHz peripheral clock
        inquiryReply(0x33, {0x02, 0x00, 0x64, 0x15, 0x18, 0x00, 0x64, 0x0C, 0x80});
        return;
    case 0x24:
        inquiryReply(0x34, {0x00}); // no user boot area
        return;
    case 0x25: {
        std::vector<std::uint8_t> d{1};
        putBe32(d, kAreaFirst);
        putBe32(d, kAreaLast);
        inquiryReply(0x35, d);
        return;
    }
    case 0x27:
        inquiryReply(0x37, {0x01, 0x00});
        return;
    case 0x2A:
        inquiryReply(0x3A, {0x21});
        return;
    case 0x2B: {
        std::vector<std::uint8_t> d{1};
        putBe32(d, 0x00100000u);
        putBe32(d, 0x00101FFFu);
        inquiryReply(0x3B, d);
        return;
    }
    case 0x4F:
        inquiryReply(
            0x5F,
            {std::uint8_t(phase_ == Phase::AwaitIdCode ? 0x1F : std::uint8_t(phase_)), lastError_});
        return;
    case 0x10: { // device selection
        const Answer a = port_.exchange("device");
        if (a == Answer::None) return;
        if (phase_ != Phase::DeviceSelect) return nak(cmd, kErrSelect);
        if (f[1] != 4) return nak(cmd, kErrLength);
        if (!std::equal(kDeviceCode, kDeviceCode + 4, f.begin() + 2)) return nak(cmd, kErrDevice);
        if (a == Answer::Nak) return nak(cmd, kErrDevice);
        phase_ = Phase::ClockSelect;
        ack(0x46, a);
        return;
    }
    case 0x11: // clock mode
        if (phase_ != Phase::ClockSelect && phase_ != Phase::BitRateSelect)
            return nak(cmd, kErrSelect);
        if (f[1] != 1) return nak(cmd, kErrLength);
        if (f[2] != 0x00) return nak(cmd, kErrClock);
        phase_ = Phase::BitRateSelect;
        ack(0x06, Answer::Normal);
        return;
    case 0x3F:
        handleNewBitRate(f);
        return;
    case 0x40: { // program/erase state transition
        const Answer a = port_.exchange("enter");
        if (a == Answer::None) return;
        if (phase_ != Phase::AwaitEnter) return nak(cmd, kErrSelect);
        if (a == Answer::Nak) return nak(cmd, kErrSelect);
        if (port_.demandIdCode()) {
            phase_ = Phase::AwaitIdCode;
            port_.send({a == Answer::Corrupt ? std::uint8_t(0x17) : std::uint8_t(0x16)});
            return;
        }
        phase_ = Phase::ProgErase;
        ack(0x06, a);
        return;
    }
    case 0x60: { // ID code check
        const Answer a = port_.exchange("idcode");
        if (a == Answer::None) return;
        if (phase_ != Phase::AwaitIdCode) return nak(cmd, kErrSelect);
        if (f[1] != 16) return nak(cmd, kErrLength);
        const auto& k = port_.keys();
        const bool match = std::equal(k.idCode1.begin(), k.idCode1.end(), f.begin() + 2) ||
                           std::equal(k.idCode2.begin(), k.idCode2.end(), f.begin() + 2);
        if (!match || a == Answer::Nak) return nak(cmd, kErrIdCode);
        phase_ = Phase::ProgErase;
        ack(0x06, a);
        return;
    }
    case 0x9D: { // restart
        const Answer a = port_.exchange("restart");
        if (a == Answer::None) return;
        if (a == Answer::Nak) return nak(cmd, kErrCommand);
        ack(0x9D, a);
        port_.restart();
        return;
    }
    default:
        break;
    }

    // Everything below needs the program/erase state.
    if (!progErase) {
        const bool known = cmd == 0x42 || cmd == 0x43 || cmd == 0x48 || cmd == 0x4A ||
                           cmd == 0x4B || cmd == 0x61 || cmd == 0x4C || cmd == 0x4D ||
                           cmd == 0x52 || cmd == 0x9F || cmd == 0x71 || cmd == 0x77 ||
                           cmd == 0x7A || cmd == 0x75;
        nak(cmd, known && selecting ? kErrSelect : kErrCommand);
        return;
    }
    switch (cmd) {
    case 0x43:
        phase_ = Phase::ProgData;
        ack(0x06, Answer::Normal);
        return;
    case 0x42: // the RX231 has no user boot area
        nak(cmd, kErrSelect);
        return;
    case 0x48:
        phase_ = Phase::EraseSelect;
        ack(0x06, Answer::Normal);
        return;
    case 0x4C:
    case 0x4D: {
        const Answer a = port_.exchange("blankcheck");
        if (a == Answer::None) return;
        port_.busy(kBlankCheckMs);
        const auto& fl = mem.flash();
        const bool blank = cmd == 0x4C || std::all_of(fl.begin(), fl.end(),
                                                      [](std::uint8_t x) { return x == 0xFF; });
        if (!blank || a == Answer::Nak) return nak(cmd, kErrUnerased);
        ack(0x06, a);
        return;
    }
    case 0x4A:
    case 0x4B:
    case 0x61: {
        std::uint32_t sum = 0;
        if (cmd == 0x4B)
            for (std::uint8_t x : mem.flash()) sum += x;
        else if (cmd == 0x61)
            sum = 0x2000u * 0xFFu; // the data flash holds no data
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
        std::uint16_t crc = pyx::Crc16X25(mem.flash().data(), kCrcLast - kAreaFirst + 1);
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
    default:
        nak(cmd, kErrCommand);
        return;
    }
}

void BootProgram::handleNewBitRate(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("bitrate");
    if (a == Answer::None) return;
    if (phase_ != Phase::ClockSelect && phase_ != Phase::BitRateSelect) return nak(cmd, kErrSelect);
    if (f[1] != 7) return nak(cmd, kErrLength);
    const int rate = f[2] << 8 | f[3];
    const int freq = f[4] << 8 | f[5];
    if (rate != 96 && rate != 192 && rate != 384 && rate != 576 && rate != 1152)
        return nak(cmd, kErrBitRate);
    if (f[6] != 2) return nak(cmd, kErrRatio);
    for (int i = 7; i <= 8; ++i)
        if (f[i] != 1 && f[i] != 2 && f[i] != 4 && f[i] != 8) return nak(cmd, kErrRatio);
    // The RX231 runs from its internal clock; a given input frequency must still make sense.
    if (freq != 0) {
        if (freq < 100 || freq > 2000) return nak(cmd, kErrInputFreq);
        if (freq * f[7] > 5400) return nak(cmd, kErrOpFreq);
    }
    if (a == Answer::Nak) return nak(cmd, kErrBitRate);
    phase_ = Phase::AwaitConfirm;
    ack(0x06, a);
    port_.setBaud(rate * 100);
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
    if (addr == 0xFFFFFFFFu) {
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, 0x06, a, kErrErase);
    }
    if (addr < kAreaFirst) return nak(cmd, kErrAddress);
    if (a == Answer::Nak) return nak(cmd, kErrErase);
    const std::size_t block = (addr - kAreaFirst) & ~std::size_t(0x7FF);
    port_.memory().fillFlash(block, 0x800, 0xFF);
    port_.busy(kEraseBlockMs);
    ack(0x06, a);
}

void BootProgram::handleProgram(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    const Answer a = port_.exchange("program");
    if (a == Answer::None) return;
    const std::uint32_t addr = be32(&f[1]);
    if (addr == 0xFFFFFFFFu) { // end of programming
        phase_ = Phase::ProgErase;
        return answerOrNak(cmd, 0x06, a, kErrWrite);
    }
    if (addr < kAreaFirst || (addr & 0xFF) != 0) return nak(cmd, kErrAddress);
    const std::size_t off = addr - kAreaFirst;
    const auto& fl = port_.memory().flash();
    if (!std::all_of(fl.begin() + std::ptrdiff_t(off), fl.begin() + std::ptrdiff_t(off + 256),
                     [](std::uint8_t x) { return x == 0xFF; }))
        return nak(cmd, kErrUnerased);
    if (a == Answer::Nak) return nak(cmd, kErrWrite);
    port_.memory().writeFlash(off, &f[5], 256);
    port_.busy(kProgramMs);
    ack(0x06, a);
}

void BootProgram::handleRead(const std::vector<std::uint8_t>& f) {
    const std::uint8_t cmd = f[0];
    if (f[1] != 9) return nak(cmd, kErrLength);
    const std::uint32_t addr = be32(&f[3]);
    const std::uint32_t len = be32(&f[7]);
    if (f[2] != 0x01 || addr < kAreaFirst) return nak(cmd, kErrAddress);
    if (len == 0 || len > kAreaLast - addr + 1) return nak(cmd, kErrLength);
    std::vector<std::uint8_t> r{0x52};
    putBe32(r, len);
    const auto& fl = port_.memory().flash();
    r.insert(r.end(), fl.begin() + std::ptrdiff_t(addr - kAreaFirst),
             fl.begin() + std::ptrdiff_t(addr - kAreaFirst + len));
    r.push_back(pyx::BootSum(r));
    port_.send(r);
}

} // namespace pyxsim
