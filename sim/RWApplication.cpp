#include "RWApplication.h"

#include "DeviceTiming.h"
#include "HexText.h"

#include "checksum/Checksums.h"
#include "image/FirmwareFacts.h"

#include <algorithm>

namespace pyx::sim {

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, CR = 0x0D, BULK = 0xBB, END = 0x7E;
constexpr std::size_t kMaxBulkPayload = 1032;

} // namespace

void RWApplication::receive(const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) onByte(data[i]);
}

void RWApplication::onByte(std::uint8_t b) {
    switch (parse_) {
    case Parse::Idle:
        if (b == STX || b == BULK) {
            frame_.clear();
            frame_.push_back(b);
            parse_ = b == STX ? Parse::Command : Parse::Bulk;
            end_ = 0;
        }
        return; // bytes outside frames are dropped
    case Parse::Command:
        frame_.push_back(b);
        if (frame_.size() == 4) end_ = std::size_t(frame_[3]) + 7;
        if (end_ != 0 && frame_.size() == end_) {
            parse_ = Parse::Idle;
            std::vector<std::uint8_t> f;
            f.swap(frame_);
            if (f.back() != CR) return; // not a frame after all
            handleCommand(f);
        }
        return;
    case Parse::Bulk:
        frame_.push_back(b);
        if (frame_.size() == 2 && b == 'W') end_ = 23; // short form: 18 payload bytes
        if (frame_.size() == 5 && end_ == 0) {
            const std::size_t n = std::size_t(frame_[3]) << 8 | frame_[4];
            if (n > kMaxBulkPayload) { // does not fit the frame store
                parse_ = Parse::Idle;
                return;
            }
            end_ = n + 8;
        }
        if (end_ != 0 && frame_.size() == end_) {
            parse_ = Parse::Idle;
            std::vector<std::uint8_t> f;
            f.swap(frame_);
            handleBulk(f);
        }
        return;
    }
}

void RWApplication::reply(bool accepted, const std::vector<std::uint8_t>& data, Answer a) {
    std::vector<std::uint8_t> r{STX, 0x00, std::uint8_t(accepted ? '0' : '1'),
                                std::uint8_t(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(ETX);
    std::uint8_t sum = pyx::RWFrameSum(r);
    if (a == Answer::Corrupt) sum = std::uint8_t(sum + 1);
    r.push_back(sum);
    r.push_back(CR);
    port_.send(r);
}

void RWApplication::bulkReply(std::uint8_t type, bool accepted, Answer a) {
    std::vector<std::uint8_t> r{BULK, type, std::uint8_t(accepted ? '0' : '1'), 0x00, 0x00, END};
    std::uint16_t crc = pyx::BulkFrameCRC(r.data() + 1, r.size() - 1);
    if (a == Answer::Corrupt) crc = std::uint16_t(crc ^ 0x0101);
    r.push_back(std::uint8_t(crc >> 8));
    r.push_back(std::uint8_t(crc));
    port_.send(r);
}

void RWApplication::handleCommand(const std::vector<std::uint8_t>& f) {
    const std::size_t L = f[3];
    const std::uint8_t code = f[2];
    const std::uint8_t* d = f.data() + 4;
    const bool progMode = code == 'N' && L == 10 && d[0] == 0x9B;
    if (port_.logging()) {
        port_.log(progMode ? std::string("app < 02 00 4E 0A 9B ** (program-mode request)")
                           : "app < " + hexText(f.data(), f.size()));
    }
    if (f[L + 4] != ETX || pyx::RWFrameSum(f.data(), L + 5) != f[L + 5]) {
        reply(false); // a damaged frame is refused
        return;
    }
    DeviceMemory& mem = port_.memory();

    if (code == 'N' && L == 7) { // operating mode
        reply(true);
        return;
    }
    if (progMode) {
        const Answer a = port_.exchange("setprogmode");
        if (a == Answer::None) return;
        const auto& k = port_.keys();
        const bool ok = std::equal(k.progModeCode.begin(), k.progModeCode.end(), d + 1);
        if (!ok || a == Answer::Nak) {
            reply(false, {}, a);
            return;
        }
        reply(true, {}, a);
        port_.enterBootMode();
        return;
    }
    if ((code == 'N' || code == 'U') && L == 1 && d[0] == 0x9D) { // R/W or chip restart
        const Answer a = port_.exchange("restart");
        if (a == Answer::None) return;
        if (a == Answer::Nak) {
            reply(false, {}, a);
            return;
        }
        if (code == 'N') {
            reply(true, {}, a);
            port_.restart();
            return;
        }
        port_.busy(kChipQueryMs);
        reply(chip_.restart(unlockedMode_), {}, a);
        return;
    }
    if (code == 'O' && L == 2 && d[0] == 0x90 && d[1] == 0x00) { // ROM version
        const Answer a = port_.exchange("rom-version");
        if (a == Answer::None) return;
        if (a == Answer::Nak) {
            reply(false, {}, a);
            return;
        }
        std::vector<std::uint8_t> data{0x90};
        const std::size_t at = pyx::firmware::kRomVersionAddress - DeviceMemory::kFlashBase;
        data.insert(data.end(), mem.flash().begin() + std::ptrdiff_t(at),
                    mem.flash().begin() + std::ptrdiff_t(at + pyx::firmware::kVersionLength));
        reply(true, data, a);
        return;
    }
    if (code == 'U' && L == 2 && d[0] == 0x90 && d[1] == 0x00) { // CHIP version
        const Answer a = port_.exchange("chip-version");
        if (a == Answer::None) return;
        if (!chip_.answers()) {
            port_.busy(kChipNoAnswerMs); // the chip does not answer
            reply(false, {}, a);
            return;
        }
        port_.busy(kChipQueryMs);
        if (a == Answer::Nak) {
            reply(false, {}, a);
            return;
        }
        std::vector<std::uint8_t> data{0x90, 0x00};
        const std::size_t at = pyx::firmware::kChipVersionAddress;
        data.insert(data.end(), mem.chip().begin() + std::ptrdiff_t(at),
                    mem.chip().begin() + std::ptrdiff_t(at + pyx::firmware::kVersionLength));
        reply(true, data, a);
        return;
    }
    if (code == 'O' && L == 2 && d[0] == 0x74) { // parameter read
        const std::uint8_t p = d[1];
        if (p != 0xFF) {
            reply(true, {0x74, p, params_[p * 2u], params_[p * 2u + 1]});
            return;
        }
        const Answer a = port_.exchange("unlock");
        if (a == Answer::None) return;
        if (a == Answer::Nak) {
            reply(false, {}, a);
            return;
        }
        const std::uint32_t r = port_.random();
        challenge_[0] = std::uint8_t(r >> 8);
        challenge_[1] = std::uint8_t(r >> 16);
        challengeOut_ = true;
        reply(true, {0x74, 0xFF, challenge_[0], challenge_[1]}, a);
        return;
    }
    if (code == 'N' && L == 4 && d[0] == 0x74) { // parameter write
        const std::uint8_t p = d[1];
        if (p != 0xFF) {
            params_[p * 2u] = d[2];
            params_[p * 2u + 1] = d[3];
            reply(true);
            return;
        }
        const Answer a = port_.exchange("unlock");
        if (a == Answer::None) return;
        // The response to the last challenge: UnlockCRC over the access constant and the two
        // challenge bytes, from the seed of one of the modes; low byte first.
        int mode = -1;
        if (challengeOut_) {
            const auto& k = port_.keys();
            std::vector<std::uint8_t> block(k.chipAccessCode.begin(), k.chipAccessCode.end());
            block.push_back(challenge_[0]);
            block.push_back(challenge_[1]);
            const std::uint16_t got = std::uint16_t(d[2] | d[3] << 8);
            for (int m = 0; m < 2; ++m)
                if (pyx::UnlockCRC(block.data(), block.size(), k.unlockSeed[std::size_t(m)]) == got)
                    mode = m;
        }
        challengeOut_ = false; // one answer per challenge
        if (mode < 0 || a == Answer::Nak) {
            reply(false, {}, a);
            return;
        }
        unlockedMode_ = mode;
        reply(true, {}, a);
        return;
    }
    reply(false); // not a command of this firmware
}

void RWApplication::handleBulk(const std::vector<std::uint8_t>& f) {
    const std::uint8_t type = f[1];
    if (port_.logging()) port_.log("app < " + hexText(f.data(), f.size(), 8));
    const std::size_t endMark = f.size() - 3;
    if (f[endMark] != END) return; // not a frame after all
    const std::uint16_t crc = std::uint16_t(f[f.size() - 2] << 8 | f.back());
    if (pyx::BulkFrameCRC(f.data() + 1, endMark) != crc) {
        bulkReply(type, false); // damaged on the way: refused
        return;
    }
    if (type == 'W' || type == 'X') {
        const Answer a = port_.exchange("chip-block");
        if (a == Answer::None) return;
        // Payload: the 16-bit address, then whole 16-byte records.
        const std::uint8_t* payload = f.data() + (type == 'W' ? 2 : 5);
        const std::size_t len = type == 'W' ? 18 : std::size_t(f[3] << 8 | f[4]);
        if (a == Answer::Nak || (type == 'X' && f[2] != 0xB1) || len < 18 || (len - 2) % 16) {
            bulkReply(type, false, a);
            return;
        }
        const std::uint32_t address = std::uint32_t(payload[0] << 8 | payload[1]);
        const bool ok = chip_.writeRecords(address, payload + 2, len - 2);
        bulkReply(type, ok, a);
        return;
    }
    if (type == 0x00 && f[2] == 0xB1) { // start of a chip write
        bulkReply(type, chip_.startWrite(unlockedMode_));
        return;
    }
    if (type == 0x00 && f[2] == 0x08) { // end of a chip write
        bulkReply(type, chip_.finishWrite());
        return;
    }
    bulkReply(type, false);
}

} // namespace pyx::sim
