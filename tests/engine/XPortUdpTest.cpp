// The XPort speed change against a small scripted module on a virtual node.
#include "NodePlatform.h"
#include "XPortRepeat.h"
#include "XPortUDP1.h"
#include "log/Memo.h"
#include "log/UpdaterLog.h"
#include "platform/VirtualWorld.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using pyx::Bytes;

constexpr const char* kModule = "192.168.0.200";

// Answers the configuration query and write the way the test asks.
struct ScriptedXPort {
    explicit ScriptedXPort(pyx::VirtualNode& node) : node(node), udp(node.createUdpEndpoint()) {
        for (std::size_t i = 0; i < record.size(); ++i) record[i] = std::uint8_t(0x30 + i);
        const std::uint8_t address[] = {192, 168, 0, 200}; // the module's own, as it keeps it
        std::copy(std::begin(address), std::end(address), record.begin());
        record[17] = 0xA1; // high bits set, speed value 1
        udp->setOnDatagram([this](const pyx::Datagram& d) { onDatagram(d); });
        udp->bind(kModule, pyx::kXPortUdpPort);
    }
    void onDatagram(const pyx::Datagram& d) {
        received.push_back(d.data);
        if (d.data.size() < 4) return;
        const std::uint8_t code = d.data[3];
        if (code == 0xF8) {
            for (const auto& extra : before) udp->sendTo(d.fromAddress, d.fromPort, extra);
            if (!answerQuery) return;
            Bytes reply{0, 0, 0, queryCode};
            reply.insert(reply.end(), record.begin(), record.end());
            reply.resize(queryLength, 0);
            udp->sendTo(d.fromAddress, d.fromPort, reply);
            for (const auto& extra : after) udp->sendTo(d.fromAddress, d.fromPort, extra);
        } else if (code == 0xFD) {
            for (const auto& extra : beforeAck) udp->sendTo(d.fromAddress, d.fromPort, extra);
            if (ack) udp->sendTo(d.fromAddress, d.fromPort, *ack);
        }
    }

    pyx::VirtualNode& node;
    std::unique_ptr<pyx::UdpEndpoint> udp;
    std::array<std::uint8_t, 120> record{};
    bool answerQuery = true;
    std::uint8_t queryCode = 0xF9;
    std::size_t queryLength = 124;
    std::vector<Bytes> before; // datagrams sent ahead of the reply
    std::vector<Bytes> after;  // datagrams sent right behind it
    std::vector<Bytes> beforeAck;
    std::optional<Bytes> ack = Bytes{0, 0, 0, 0xFB};
    std::vector<Bytes> received;
};

// An endpoint on a PC where another program holds the port: it never binds.
struct DeadEndpoint : pyx::UdpEndpoint {
    void setOnDatagram(std::function<void(const pyx::Datagram&)>) override {}
    bool bind(const std::string&, std::uint16_t) override { return false; }
    std::int64_t sendTo(const std::string&, std::uint16_t, const Bytes&) override { return -1; }
    void close() override {}
    bool isBound() const override { return false; }
};

struct Fixture {
    Fixture() = default;
    explicit Fixture(std::uint64_t latencyMs) { world.setLatencyMs(latencyMs); }

    pyx::VirtualWorld world{3};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("xport", kModule);
    pyx::MemoRecorder memo;
    pyx::UpdaterLog log{memo};
    pyx::Stopwatch watch{pc};
    ScriptedXPort xport{dev};

    bool run(int code) { return pyx::SetXPortSpeed(pc, log, watch, code, kModule); }
    const Bytes* written() const {
        for (const auto& d : xport.received)
            if (d.size() >= 4 && d[3] == 0xFD) return &d;
        return nullptr;
    }
};

TEST(XPortSpeed, WritesTheSpeedValueIntoTheLowBitsAndKeepsTheRestOfTheRecord) {
    struct Case {
        int code;
        std::uint8_t value;
    } cases[] = {{0, 2}, {1, 1}, {2, 0}, {3, 9}, {4, 8}, {7, 1}, {-1, 1}};
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.run(c.code)) << c.code;
        const Bytes* w = f.written();
        ASSERT_NE(w, nullptr) << c.code;
        ASSERT_EQ(w->size(), 124u);
        Bytes expected{0, 0, 0, 0xFD};
        expected.insert(expected.end(), f.xport.record.begin(), f.xport.record.end());
        expected[4 + 17] = std::uint8_t(0xA0 | c.value);
        EXPECT_EQ(*w, expected) << c.code;
        EXPECT_EQ(f.xport.received.front(), (Bytes{0, 0, 0, 0xF8})) << c.code;
        EXPECT_TRUE(f.memo.history().empty()) << c.code;
    }
}

TEST(XPortSpeed, OnlyAnAcknowledgementLetsTheChannelSettle) {
    struct Case {
        const char* what;
        std::optional<Bytes> ack;
        bool timeoutLine;
        std::uint32_t minMs, maxMs; // virtual time of the whole exchange
        std::vector<Bytes> beforeAck = {};
    } cases[] = {
        // 200 ms before binding, 100 ms pause, 1 s settle, 200 ms before binding again.
        {"acknowledged", Bytes{0, 0, 0, 0xFB}, false, 1500, 1510},
        {"another code", Bytes{0, 0, 0, 0xFA}, false, 500, 510},
        {"three bytes only", Bytes{0, 0, 0}, true, 1500, 1510},
        {"no answer", std::nullopt, true, 1500, 1510},
        // An identity reply answers nothing: the acknowledgement behind it is the answer.
        {"identity ahead of it", Bytes{0, 0, 0, 0xFB}, false, 1500, 1510, {Bytes{0, 0, 0, 0xF7}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.xport.ack = c.ack;
        f.xport.beforeAck = c.beforeAck;
        const std::uint32_t t0 = f.pc.tick();
        EXPECT_TRUE(f.run(4)) << c.what; // the record was read: true whatever the write did
        const std::uint32_t took = f.pc.tick() - t0;
        EXPECT_GE(took, c.minMs) << c.what;
        EXPECT_LE(took, c.maxMs) << c.what;
        EXPECT_EQ(f.memo.contains("レスポンス待ち　タイムオーバー"), c.timeoutLine) << c.what;
    }
}

TEST(XPortSpeed, AQueryReplyThatDoesNotQualifyTimesOutAndNothingIsWritten) {
    struct Case {
        const char* what;
        void (*setup)(ScriptedXPort&);
    } cases[] = {
        {"mute module", [](ScriptedXPort& x) { x.answerQuery = false; }},
        {"123 bytes", [](ScriptedXPort& x) { x.queryLength = 123; }},
        {"another code", [](ScriptedXPort& x) { x.queryCode = 0xFA; }},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.setup(f.xport);
        EXPECT_FALSE(f.run(4)) << c.what;
        EXPECT_EQ(f.written(), nullptr) << c.what;
        EXPECT_EQ(f.memo.lines(), std::vector<std::string>{"レスポンス待ち　タイムオーバー"})
            << c.what;
    }
}

TEST(XPortSpeed, DatagramsFromElsewhereDoNotEndTheWaitAndIdentitiesAreLogged) {
    Fixture f;
    // Someone else answers first with a long datagram of the right code; then an identity reply
    // and an oversized datagram from the module itself arrive ahead of the real reply.
    pyx::VirtualNode& other = f.world.createNode("other", "192.168.0.77");
    auto otherUdp = other.createUdpEndpoint();
    otherUdp->bind("", 5000);
    Bytes foreign(124, 0);
    foreign[3] = 0xF9;
    other.callLater(0, [&] { otherUdp->sendTo("192.168.0.10", pyx::kXPortUdpPort, foreign); });

    Bytes identity(30, 0);
    identity[3] = 0xF7;
    identity[6] = 0x52;
    identity[7] = 0x06;
    identity[8] = 'X';
    identity[9] = '5';
    const std::uint8_t mac[] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x0A};
    std::copy(std::begin(mac), std::end(mac), identity.begin() + 24);
    Bytes cut(identity.begin(), identity.end() - 1);
    Bytes huge(3000, 0x55);
    f.xport.before = {identity, cut, huge};

    EXPECT_TRUE(f.run(4));
    ASSERT_NE(f.written(), nullptr);
    EXPECT_EQ(f.memo.lines(), (std::vector<std::string>{"ID : X5", "Firmware : 6.5",
                                                        "MAC Address : 02-00-00-01-02-0A"}));
}

// Any host can send an identity reply: its fields reach the log escaped, never as a terminal
// reset or a line end.
TEST(XPortSpeed, IdentityFieldsAreLoggedEscaped) {
    Fixture f;
    Bytes identity(30, 0);
    identity[3] = 0xF7;
    identity[6] = 0xF0; // minor digit 3Fh
    identity[7] = 0xEB; // major digit EBh + 30h = 1Bh
    identity[8] = 0x1B;
    identity[9] = 'c';
    identity[24] = 0x0D;
    f.xport.before = {identity};

    EXPECT_TRUE(f.run(4));
    EXPECT_EQ(f.memo.lines(),
              (std::vector<std::string>{"ID : \\x1Bc", "Firmware : \\x1B.?",
                                        "MAC Address : 0D-00-00-00-00-00"}));
}

TEST(XPortSpeed, AnUnbindablePortIsReportedAndTheExchangeRunsIntoItsTimeOuts) {
    Fixture f;
    // Another program holds the port on the PC: every bind fails.
    struct NoBindPlatform : pyx::test::NodePlatform {
        using NodePlatform::NodePlatform;
        std::unique_ptr<pyx::UdpEndpoint> createUdpEndpoint() override {
            return std::make_unique<DeadEndpoint>();
        }
    } platform(f.pc);
    pyx::Stopwatch watch(platform);
    const std::uint32_t t0 = f.pc.tick();
    EXPECT_FALSE(pyx::SetXPortSpeed(platform, f.log, watch, 4, kModule));
    const std::uint32_t took = f.pc.tick() - t0;
    // 1 s reply wait, then 3 s of attempts to bind again, each after the pause before binding
    EXPECT_GE(took, 4000u);
    EXPECT_LE(took, 4500u);
    EXPECT_TRUE(f.memo.contains("接続エラー"));
    EXPECT_TRUE(f.memo.contains("レスポンス待ち　タイムオーバー"));
    EXPECT_TRUE(f.xport.received.empty());
}

// Where the module's replies cannot reach the endpoint, the platform names the program that holds
// the port: looked for once a speed change (not at every repeat of the query), only when a reply
// does not come or the port does not bind, and logged as where the replies go (bound) or who uses the port (not bound). With nothing
// found the log is as it always was.
TEST(XPortSpeed, AProgramThatTakesTheRepliesIsNamedOnce) {
    struct HolderPlatform : pyx::test::NodePlatform {
        using NodePlatform::NodePlatform;
        std::optional<pyx::UdpPortHolder> udpPortHolder(const std::string& peer,
                                                        std::uint16_t port) override {
            ++looks;
            EXPECT_EQ(peer, kModule);
            EXPECT_EQ(port, pyx::kXPortUdpPort);
            return holder;
        }
        std::unique_ptr<pyx::UdpEndpoint> createUdpEndpoint() override {
            if (binds) return NodePlatform::createUdpEndpoint();
            return std::make_unique<DeadEndpoint>();
        }
        std::optional<pyx::UdpPortHolder> holder;
        bool binds = true;
        int looks = 0;
    };
    const pyx::UdpPortHolder thief{"192.168.0.10", pyx::kXPortUdpPort, "プロセス 77、ユーザー nobody"};
    const std::string stolen =
        "XPortの応答が他のプログラムに渡っています（192.168.0.10:30718、プロセス 77、ユーザー nobody）";
    const std::string inUse = "UDPポート30718を他のプログラムが使用中です（プロセス 77、ユーザー nobody）";
    const struct {
        const char* what;
        std::optional<pyx::UdpPortHolder> holder;
        bool binds, answers;
        bool result, taken;
        int looks;
        std::string line; // logged once; empty: neither line
    } cases[] = {
        {"silent, a thief found", thief, true, false, false, true, 1, stolen},
        {"silent, nobody found", std::nullopt, true, false, false, false, 1, ""},
        {"not bound, a holder found", thief, false, false, false, true, 1, inUse},
        {"not bound, nobody found", std::nullopt, false, false, false, false, 1, ""},
        {"answered: nothing looked for", thief, true, true, true, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.xport.answerQuery = c.answers;
        HolderPlatform platform(f.pc);
        platform.holder = c.holder;
        platform.binds = c.binds;
        pyx::Stopwatch watch(platform);
        bool taken = !c.taken;
        EXPECT_EQ(pyx::SetXPortSpeed(platform, f.log, watch, 4, kModule, pyx::kXPortUdpPort,
                                     nullptr, pyx::kXPortTries, &taken),
                  c.result);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(platform.looks, c.looks);
        int stolenLines = 0, inUseLines = 0, repeats = 0;
        for (const std::string& line : f.memo.history()) {
            stolenLines += line == stolen;
            inUseLines += line == inUse;
            repeats += line.rfind("XPortの応答がないため", 0) == 0;
        }
        // The query is still sent again while unanswered, the holder named once in all.
        EXPECT_EQ(repeats, c.answers ? 0 : pyx::kXPortTries - 1);
        EXPECT_EQ(stolenLines, c.line == stolen ? 1 : 0);
        EXPECT_EQ(inUseLines, c.line == inUse ? 1 : 0);
    }
}

} // namespace

namespace {

// Another program on the same machine looks at the configuration port's lock every 10 ms while
// the speed change runs (the module 20 ms away): it is held from the query to its reply and from
// the write to its acknowledgement, and free in every pause: before binding, between the read and
// the write, during the serial channel's settling, and once the change has ended.
TEST(XPortSpeed, ThePortIsHeldForTheExchangesOnly) {
    Fixture f(20);
    pyx::VirtualNode& other = f.world.createNode("other program", "192.168.0.10");
    std::vector<std::uint32_t> query, write; // when the module got them
    f.xport.udp->setOnDatagram([&](const pyx::Datagram& d) {
        (d.data.size() > 3 && d.data[3] == 0xF8 ? query : write).push_back(f.dev.tick());
        f.xport.onDatagram(d);
    });
    std::vector<std::pair<std::uint32_t, bool>> probes; // tick, lock free
    std::function<void()> probe = [&] {
        probes.emplace_back(other.tick(),
                            other.tryLockMachineWide(pyx::XPortUdpLockName()) != nullptr);
        other.callLater(10, probe);
    };
    other.callLater(0, probe);
    const std::uint32_t t0 = f.pc.tick();
    ASSERT_TRUE(f.run(4));
    const std::uint32_t end = f.pc.tick();
    ASSERT_EQ(query.size(), 1u);
    ASSERT_EQ(write.size(), 1u);
    struct Span {
        const char* what;
        std::uint32_t from, to;
        bool free;
        int seen = 0;
    } spans[] = {
        {"the pause before binding", t0 + 10, t0 + 190, true},
        {"the query and its reply", query[0] - 15, query[0] + 15, false},
        {"the pause between the read and the write", query[0] + 30, write[0] - 30, true},
        {"the write and its acknowledgement", write[0] - 15, write[0] + 15, false},
        {"the channel's settling", write[0] + 30, write[0] + 900, true},
    };
    for (auto [tick, free] : probes)
        for (Span& s : spans)
            if (tick >= s.from && tick <= s.to) {
                EXPECT_EQ(free, s.free) << s.what << ", at " << tick - t0;
                ++s.seen;
            }
    for (const Span& s : spans) EXPECT_GT(s.seen, 0) << s.what;
    f.world.runFor(20);
    EXPECT_TRUE(probes.back().second) << "held after the change, at " << probes.back().first - end;
}

// Another program's exchange that takes the port in the pause between the read and the write
// runs there; the write waits for the port and then goes out.
TEST(XPortSpeed, AnotherExchangeInThePauseBeforeTheWriteIsWaitedFor) {
    Fixture f(20);
    pyx::VirtualNode& other = f.world.createNode("other program", "192.168.0.10");
    std::vector<std::uint32_t> write;
    std::uint32_t released = 0;
    std::unique_ptr<pyx::MachineLock> held;
    f.xport.udp->setOnDatagram([&](const pyx::Datagram& d) {
        if (d.data.size() > 3 && d.data[3] == 0xF8) {
            // Just after the reply is back at the PC: the port is free, another takes it.
            other.callLater(50, [&] {
                held = other.tryLockMachineWide(pyx::XPortUdpLockName());
                other.callLater(150, [&] {
                    held.reset();
                    released = other.tick();
                });
            });
        } else {
            write.push_back(f.dev.tick());
        }
        f.xport.onDatagram(d);
    });
    ASSERT_TRUE(f.run(4));
    EXPECT_TRUE(held == nullptr);
    ASSERT_NE(released, 0u);
    ASSERT_EQ(write.size(), 1u);
    EXPECT_GE(write[0], released);
    ASSERT_NE(f.written(), nullptr);
    EXPECT_EQ((*f.written())[21] & 0x0F, 8);
}

// A port another program holds past the wait counts as one that cannot be bound.
TEST(XPortSpeed, APortHeldTooLongIsAConnectionError) {
    Fixture f;
    pyx::VirtualNode& other = f.world.createNode("other program", "192.168.0.10");
    auto held = other.tryLockMachineWide(pyx::XPortUdpLockName());
    ASSERT_TRUE(held);
    EXPECT_FALSE(f.run(4));
    EXPECT_TRUE(f.memo.contains("接続エラー"));
    EXPECT_TRUE(f.xport.received.empty());
}

} // namespace

namespace {

// The record written back is the first one the module sent, never one that came after it, and
// only a record that carries the module's address (or none, when DHCP gives it one) is written.
TEST(XPortSpeed, TheFirstRecordOfTheModuleIsWrittenBackAndOnlyIfItIsItsOwn) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, 4> address;
        bool second; // another record right behind the first
        bool written;
    } cases[] = {
        {"its own address", {192, 168, 0, 200}, false, true},
        {"its own address, another record behind it", {192, 168, 0, 200}, true, true},
        {"no address (DHCP)", {0, 0, 0, 0}, false, true},
        {"another address", {192, 168, 0, 66}, false, false},
        {"the address of another R/W", {192, 168, 0, 201}, false, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::copy(c.address.begin(), c.address.end(), f.xport.record.begin());
        Bytes first{0, 0, 0, 0xFD};
        first.insert(first.end(), f.xport.record.begin(), f.xport.record.end());
        first[4 + 17] = std::uint8_t(0xA0 | 8);
        if (c.second) {
            Bytes other(124, 0x99);
            other[0] = other[1] = other[2] = 0;
            other[3] = 0xF9;
            std::copy(c.address.begin(), c.address.end(), other.begin() + 4);
            f.xport.after = {other};
        }
        EXPECT_EQ(f.run(4), c.written) << c.what;
        if (c.written) {
            ASSERT_NE(f.written(), nullptr) << c.what;
            EXPECT_EQ(*f.written(), first) << c.what;
            EXPECT_TRUE(f.memo.history().empty()) << c.what;
        } else {
            EXPECT_EQ(f.written(), nullptr) << c.what;
            EXPECT_EQ(f.memo.lines(),
                      std::vector<std::string>{
                          "受信したXPortの設定がR/Wのものではないため、書き込みを中止しました。"})
                << c.what;
        }
    }
}

// Within one engine a later record is written back only if everything but the speed value is as
// the first read had it.
TEST(XPortSpeed, ALaterRecordMustMatchTheFirstOneButForTheSpeed) {
    struct Case {
        const char* what;
        std::size_t byte;
        std::uint8_t value;
        bool written;
    } cases[] = {
        {"only the speed value changed", 17, 0xA8, true},
        {"the high bits of the speed byte changed", 17, 0xB1, false},
        {"the password changed", 8, 'E', false},
        {"the TCP port changed", 19, 0x0F, false},
        {"the last byte changed", 119, 0x00, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::optional<pyx::XPortRecord> first;
        ASSERT_TRUE(pyx::SetXPortSpeed(f.pc, f.log, f.watch, 1, kModule, pyx::kXPortUdpPort,
                                       &first))
            << c.what;
        ASSERT_TRUE(first) << c.what;
        EXPECT_TRUE(std::equal(first->begin(), first->end(), f.xport.record.begin())) << c.what;
        f.xport.record[c.byte] = c.value;
        f.xport.received.clear();
        EXPECT_EQ(pyx::SetXPortSpeed(f.pc, f.log, f.watch, 4, kModule, pyx::kXPortUdpPort, &first),
                  c.written)
            << c.what;
        EXPECT_EQ(f.written() != nullptr, c.written) << c.what;
    }
}

} // namespace
