// Bytes of any kind, fed one by one with resets in between, must leave the R/W frame parser
// consistent: a reply it reports is a whole, valid frame, and a well-formed frame sent after a
// reset is always taken.
#include "RWFrames.h"
#include "checksum/Checksums.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

using pyx::chip::RWFrameParser;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What a reported reply must look like.
void checkReply(const RWFrameParser& p) {
    check(!p.AckReceived() || p.ReplyComplete());
    check(p.state() == RWFrameParser::State::Idle ||
          p.state() == RWFrameParser::State::CommandFrame ||
          p.state() == RWFrameParser::State::BulkFrame ||
          p.state() == RWFrameParser::State::Oversize);
    if (!p.ReplyComplete()) return;
    const pyx::Bytes& r = p.reply();
    if (p.replyKind() == RWFrameParser::Kind::Command) {
        check(r.size() >= 7 && r.size() == std::size_t(r[3]) + 7);
        check(r[0] == pyx::chip::kSTX && r[2] == '0' && r.back() == pyx::chip::kCR);
        check(r[r.size() - 3] == pyx::chip::kETX);
        check(r[r.size() - 2] == pyx::RWFrameSum(r.data(), r.size() - 2));
        check(p.commandData().size() == r[3]);
    } else {
        check(p.replyKind() == RWFrameParser::Kind::Bulk);
        check(r.size() >= 8 && r.size() <= RWFrameParser::kStoreSize);
        const std::size_t n = (std::size_t(r[3]) << 8) | r[4];
        check(r.size() == n + 8 && r[0] == pyx::chip::kBulkHeader &&
              r[n + 5] == pyx::chip::kBulkEnd);
        check(((r[n + 6] << 8) | r[n + 7]) == pyx::BulkFrameCRC(r.data() + 1, n + 5));
        check(p.commandData().empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    RWFrameParser parser;
    parser.setHooks({[](const std::string& s) { check(s == "SUM EEROR" || s == "NG : CRC"); },
                     [](const std::string& s) { check(s.rfind("SUM EEROR: ", 0) == 0); }});
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: { // raw bytes
            const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 300));
            for (auto b : bytes) {
                parser.feed(b);
                checkReply(parser);
            }
            break;
        }
        case 1:
            parser.reset();
            check(parser.state() == RWFrameParser::State::Idle);
            check(!parser.ReplyComplete() && !parser.AckReceived());
            break;
        case 2: { // a well-formed command frame after a reset
            const auto code = in.ConsumeIntegral<std::uint8_t>();
            const auto body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 255));
            const pyx::Bytes frame = pyx::rw::CommandFrame(code, body);
            parser.reset();
            for (auto b : frame) parser.feed(b);
            checkReply(parser);
            check(parser.state() == RWFrameParser::State::Idle);
            check(parser.ReplyComplete() == (code == '0'));
            if (code == '0') check(parser.reply() == frame && parser.commandData() == body);
            break;
        }
        case 3: { // a well-formed bulk frame after a reset
            const auto code = in.ConsumeIntegral<std::uint8_t>();
            const auto type = std::uint8_t(in.ConsumeBool() ? 'R' : 'D');
            const auto body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 1100));
            const pyx::Bytes frame = pyx::chip::BuildBulkFrame(type, code, body);
            parser.reset();
            for (auto b : frame) parser.feed(b);
            checkReply(parser);
            check(parser.state() == RWFrameParser::State::Idle);
            const bool fits = frame.size() <= RWFrameParser::kStoreSize;
            check(parser.ReplyComplete() == fits);
            if (fits) check(parser.reply() == frame && parser.replyStatus() == code);
            break;
        }
        }
    }
    return 0;
}
