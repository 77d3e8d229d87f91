#include "RWFrames.h"

#include "checksum/Checksums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pyx::chip::Bytes;
using pyx::chip::RWFrameParser;

struct Fed {
    RWFrameParser parser;
    std::vector<std::string> log, boxes;
    Fed() {
        parser.setHooks({[this](const std::string& t) { log.push_back(t); },
                         [this](const std::string& t) { boxes.push_back(t); }});
    }
    void feed(const Bytes& b) {
        for (auto x : b) parser.feed(x);
    }
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes ack(const Bytes& data = {}) {
    return pyx::rw::CommandFrame('0', data);
}

TEST(RWFrames, BuiltFramesCarryTheirSumAndCrc) {
    EXPECT_EQ(pyx::rw::CommandFrame('O', {0x74, 0xFF}),
              (Bytes{0x02, 0x00, 0x4F, 0x02, 0x74, 0xFF, 0x03, 0xC9, 0x0D}));
    EXPECT_EQ(pyx::chip::BuildBulkFrame(0x00, 0xB1, {}),
              (Bytes{0xBB, 0x00, 0xB1, 0x00, 0x00, 0x7E, 0x09, 0x30}));
    // The short form of type "W" has neither code nor length.
    const Bytes w = pyx::chip::BuildBulkFrame('W', 0xB1, {0x12, 0x34});
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(Bytes(w.begin(), w.begin() + 5), (Bytes{0xBB, 0x57, 0x12, 0x34, 0x7E}));
    const std::uint16_t crc = pyx::BulkFrameCRC(w.data() + 1, 4);
    EXPECT_EQ(w[5], crc >> 8);
    EXPECT_EQ(w[6], crc & 0xFF);
}

// Each case feeds its bytes into a fresh parser and says what must have come of them.
TEST(RWFrames, ParserCases) {
    const Bytes versionReply = ack({0x00, 0x00, 'V', '1', '.', '2'});
    const Bytes bulkOk = pyx::chip::BuildBulkFrame('X', '0', {0xAA});
    Bytes bulkBadEnd = bulkOk;
    bulkBadEnd[6] = 0x7F;
    Bytes bulkBadCrc = bulkOk;
    bulkBadCrc.back() ^= 0x01;
    Bytes badSum = ack({0x41});
    badSum[6] ^= 0xFF;
    Bytes noCr = ack();
    noCr.back() = 0x0A;

    struct Case {
        const char* name;
        Bytes bytes;
        bool complete;
        bool acked;
        Bytes reply; // the reply kept, when complete
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"accepted command frame", versionReply, true, true, versionReply, {}},
        {"noise before a frame is dropped",
         cat({{0x00, 0x7E, 0x0D}, ack()}),
         true,
         true,
         ack(),
         {}},
        {"two replies: the later is kept",
         cat({versionReply, ack({0x01})}),
         true,
         true,
         ack({0x01}),
         {}},
        {"refused command frame sets nothing",
         pyx::rw::CommandFrame('1', {}),
         false,
         false,
         {},
         {}},
        {"no CR at the end index: abandoned at the next byte",
         cat({noCr, {0x0D}}),
         false,
         false,
         {},
         {}},
        {"abandoned frame does not hide the next one",
         cat({noCr, {0x0D}, ack()}),
         true,
         true,
         ack(),
         {}},
        {"bad sum", badSum, false, false, {}, {"SUM EEROR"}},
        {"bulk reply", bulkOk, true, false, bulkOk, {}},
        {"bulk reply with a wrong end mark is dropped silently", bulkBadEnd, false, false, {}, {}},
        {"bulk reply with a bad CRC", bulkBadCrc, false, false, {}, {"NG : CRC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed f;
        f.feed(c.bytes);
        EXPECT_EQ(f.parser.ReplyComplete(), c.complete);
        EXPECT_EQ(f.parser.AckReceived(), c.acked);
        if (c.complete) {
            EXPECT_EQ(f.parser.reply(), c.reply);
        }
        EXPECT_EQ(f.log, c.log);
        EXPECT_EQ(f.parser.state(), RWFrameParser::State::Idle);
    }
}

TEST(RWFrames, BadSumBoxShowsTheFrame) {
    Fed f;
    f.feed({0x02, 0x00, 0x30, 0x01, 0x41, 0x03, 0x00, 0x0D});
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.boxes[0], "SUM EEROR: 02 00 30 01 41 03 00 ");
}

TEST(RWFrames, ResetLosesAHalfFrameButKeepsTheLastReply) {
    Fed f;
    const Bytes first = ack({0x11});
    f.feed(first);
    const Bytes second = ack({0x22});
    f.feed(Bytes(second.begin(), second.begin() + 4));
    f.parser.reset();
    EXPECT_FALSE(f.parser.ReplyComplete());
    f.feed(Bytes(second.begin() + 4, second.end())); // the rest is noise now
    EXPECT_FALSE(f.parser.ReplyComplete());
    EXPECT_EQ(f.parser.reply(), first);
}

// A bulk frame longer than the frame store is counted off and dropped; the framing stays in step,
// so an acknowledgement right behind it is still taken.
TEST(RWFrames, OversizeBulkFrameIsDroppedWithoutLosingStep) {
    Fed f;
    Bytes big(3000, 0x02); // payload full of start bytes: must not be taken for frames
    const Bytes oversize = pyx::chip::BuildBulkFrame('X', '0', big);
    f.feed(oversize);
    EXPECT_FALSE(f.parser.ReplyComplete());
    EXPECT_EQ(f.parser.state(), RWFrameParser::State::Idle);
    f.feed(ack({0x33}));
    EXPECT_TRUE(f.parser.AckReceived());
    EXPECT_EQ(f.parser.reply(), ack({0x33}));

    // The largest frame that fits is still taken.
    const Bytes fits = pyx::chip::BuildBulkFrame('X', '0', Bytes(1032, 0x55));
    f.feed(fits);
    EXPECT_TRUE(f.parser.ReplyComplete());
    EXPECT_EQ(f.parser.reply(), fits);
}

} // namespace
