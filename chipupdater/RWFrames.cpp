#include "RWFrames.h"

#include "checksum/Checksums.h"

namespace pyx::chip {

Bytes BuildBulkFrame(std::uint8_t type, std::uint8_t code, const Bytes& payload) {
    Bytes f{kBulkHeader, type};
    if (type != kBulkShortType) {
        f.push_back(code);
        f.push_back(std::uint8_t(payload.size() >> 8));
        f.push_back(std::uint8_t(payload.size()));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(kBulkEnd);
    const std::uint16_t crc = pyx::BulkFrameCRC(f.data() + 1, f.size() - 1);
    f.push_back(std::uint8_t(crc >> 8));
    f.push_back(std::uint8_t(crc));
    return f;
}

std::string HexDump(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 0x0F];
        s += ' ';
    }
    return s;
}

void RWFrameParser::reset() {
    state_ = State::Idle;
    index_ = 0;
    end_ = 0;
    replyComplete_ = false;
    ackReceived_ = false;
}

void RWFrameParser::feed(std::uint8_t b) {
    switch (state_) {
    case State::Idle:
        if (b == kSTX) {
            state_ = State::CommandFrame;
            end_ = 6;
        } else if (b == kBulkHeader) {
            state_ = State::BulkFrame;
            end_ = 7;
        } else {
            return;
        }
        store_[0] = b;
        index_ = 1;
        return;

    case State::CommandFrame:
        if (index_ < 4) {
            store_[index_++] = b;
        } else if (index_ == 4) {
            store_[index_++] = b;
            end_ = std::size_t(store_[3]) + 6; // at most 261: always inside the store
        } else if (index_ == end_ && b == kCR) {
            store_[index_] = b;
            completeCommand();
        } else if (index_ > end_) {
            state_ = State::Idle;
        } else {
            store_[index_++] = b;
        }
        return;

    case State::BulkFrame:
        if (index_ < 4) {
            store_[index_++] = b;
        } else if (index_ == 4) {
            store_[index_++] = b;
            const std::size_t n = (std::size_t(store_[3]) << 8) | store_[4];
            end_ = n + 7;
            // A frame that announces more than the store holds is counted off and dropped.
            if (end_ >= kStoreSize) state_ = State::Oversize;
        } else if (index_ == end_) {
            store_[index_] = b;
            completeBulk();
        } else {
            store_[index_++] = b;
        }
        return;

    case State::Oversize:
        if (++index_ > end_) state_ = State::Idle;
        return;
    }
}

void RWFrameParser::completeCommand() {
    state_ = State::Idle;
    const std::size_t l = store_[3];
    if (store_[l + 4] == kETX && store_[l + 5] == pyx::RWFrameSum(store_.data(), l + 5)) {
        if (store_[2] != '0') return; // a refusal is dropped without a word
        reply_.assign(store_.begin(), store_.begin() + std::ptrdiff_t(l + 7));
        replyKind_ = Kind::Command;
        replyComplete_ = true;
        ackReceived_ = true;
        return;
    }
    if (hooks_.log) hooks_.log("SUM EEROR");
    if (hooks_.sumError) hooks_.sumError("SUM EEROR: " + HexDump(store_.data(), l + 6));
}

void RWFrameParser::completeBulk() {
    state_ = State::Idle;
    const std::size_t n = (std::size_t(store_[3]) << 8) | store_[4];
    if (store_[n + 5] != kBulkEnd) return;
    const std::uint16_t crc = std::uint16_t((store_[n + 6] << 8) | store_[n + 7]);
    if (crc != pyx::BulkFrameCRC(store_.data() + 1, n + 5)) {
        if (hooks_.log) hooks_.log("NG : CRC");
        return;
    }
    reply_.assign(store_.begin(), store_.begin() + std::ptrdiff_t(n + 8));
    replyKind_ = Kind::Bulk;
    replyComplete_ = true;
}

Bytes RWFrameParser::commandData() const {
    if (replyKind_ != Kind::Command || reply_.size() < 7) return {};
    const std::size_t l = reply_[3];
    return Bytes(reply_.begin() + 4, reply_.begin() + 4 + std::ptrdiff_t(l));
}

} // namespace pyx::chip
