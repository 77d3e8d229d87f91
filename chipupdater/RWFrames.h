// The R/W's command frames (STX ... ETX SUM CR) and bulk frames (BBh ... 7Eh CRC), how they are
// built, and the state machine that cuts received bytes into frames and validates them.
#pragma once

#include "platform/Platform.h"
#include "rwframe/RwCommandFrame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pyx::chip {

using pyx::Bytes;

using rw::kCR;
using rw::kETX;
using rw::kSTX;
constexpr std::uint8_t kBulkHeader = 0xBB, kBulkEnd = 0x7E;
constexpr std::uint8_t kBulkShortType = 'W'; // sent without code and length fields

// BB type code N(2) payload 7E CRC(2); for type "W": BB 57 payload 7E CRC(2).
Bytes BuildBulkFrame(std::uint8_t type, std::uint8_t code, const Bytes& payload);
// "02 00 30 " style dump: two upper-case hex digits and one blank per byte.
std::string HexDump(const std::uint8_t* data, std::size_t n);

class RWFrameParser {
public:
    static constexpr std::size_t kStoreSize = 1040;
    enum class State { Idle, CommandFrame, BulkFrame, Oversize };
    enum class Kind { None, Command, Bulk };

    struct Hooks {
        std::function<void(const std::string&)> log;      // "SUM EEROR", "NG : CRC"
        std::function<void(const std::string&)> sumError; // the modal "SUM EEROR: ..." box
    };
    void setHooks(Hooks h) { hooks_ = std::move(h); }

    // What every send does: back to Idle, the reply flags cleared, a half-received frame lost.
    void reset();
    void feed(std::uint8_t b);

    State state() const { return state_; }
    // A complete reply has been taken since the last reset: a command frame with code "0" or a
    // bulk frame that passed its checks.
    bool ReplyComplete() const { return replyComplete_; }
    // A complete command frame with code "0" has been taken since the last reset.
    bool AckReceived() const { return ackReceived_; }

    // The last complete reply (kept across resets until another one replaces it).
    Kind replyKind() const { return replyKind_; }
    const Bytes& reply() const { return reply_; }
    // Code or status byte (offset 2); 0 when there is no reply.
    std::uint8_t replyStatus() const { return reply_.size() > 2 ? reply_[2] : 0; }
    // Data bytes of a command-frame reply (empty for bulk replies).
    Bytes commandData() const;

private:
    void completeCommand();
    void completeBulk();

    Hooks hooks_;
    State state_ = State::Idle;
    std::array<std::uint8_t, kStoreSize> store_{};
    std::size_t index_ = 0;
    std::size_t end_ = 0;
    bool replyComplete_ = false;
    bool ackReceived_ = false;
    Kind replyKind_ = Kind::None;
    Bytes reply_;
};

} // namespace pyx::chip
