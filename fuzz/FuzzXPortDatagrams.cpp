// Datagrams of any size from any sender reach the XPort configuration exchange: only the XPort's
// own are kept, what is stored stays inside the reply store, the identity lines come only from a
// whole F7h reply of the XPort, and the speed change succeeds only on a configuration record
// from the XPort itself.
#include "XPortUDP1.h"
#include "log/Memo.h"
#include "platform/VirtualWorld.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr char kXPort[] = "192.168.0.200";
constexpr char kOther[] = "192.168.0.77";

struct Sent {
    pyx::Bytes data;
    bool fromXPort;
    std::uint32_t delay;
};

// Each request the XPort node receives is answered with the next scripted datagrams.
struct Responder {
    Responder(pyx::VirtualNode& xport, pyx::VirtualNode& other, std::uint16_t port)
        : xport(xport), xportUdp(xport.createUdpEndpoint()), otherUdp(other.createUdpEndpoint()) {
        xportUdp->bind("", port);
        otherUdp->bind("", port);
        xportUdp->setOnDatagram([this](const pyx::Datagram& d) { onRequest(d); });
    }
    void onRequest(const pyx::Datagram& d) {
        if (next >= script.size()) return;
        for (const Sent& s : script[next]) {
            xport.callLater(s.delay, [this, s, to = d.fromAddress, port = d.fromPort] {
                (s.fromXPort ? xportUdp : otherUdp)->sendTo(to, port, s.data);
            });
        }
        ++next;
    }
    pyx::VirtualNode& xport;
    std::unique_ptr<pyx::UdpEndpoint> xportUdp;
    std::unique_ptr<pyx::UdpEndpoint> otherUdp;
    std::vector<std::vector<Sent>> script;
    std::size_t next = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    pyx::MemoRecorder memo;
    pyx::UpdaterLog log(memo);

    // Straight into the read handler: any length, any sender. Only the XPort asked is heard, and
    // the first of its datagrams is what a wait takes.
    {
        pyx::VirtualWorld world(1);
        pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
        pyx::TXPortUDP udp(pc, log, 30718);
        udp.SendFunction(kXPort, 0xF8);
        const std::size_t count = in.ConsumeIntegralInRange(0, 4);
        std::optional<pyx::Bytes> first;
        for (std::size_t i = 0; i < count; ++i) {
            pyx::Datagram d;
            const bool fromXPort = in.ConsumeBool();
            d.fromAddress = fromXPort ? kXPort : in.ConsumeRandomLengthString(20);
            d.fromPort = fromXPort ? 30718 : in.ConsumeIntegral<std::uint16_t>();
            d.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 4000));
            const bool heard = d.fromAddress == kXPort && d.fromPort == 30718;
            const std::size_t before = memo.lines().size();
            udp.IdUDPServer1UDPRead(d);
            const bool identity = heard && d.data.size() >= 30 && d.data[3] == 0xF7;
            check(memo.lines().size() == before + (identity ? 3 : 0));
            const bool answers = !(d.data.size() > 3 && d.data[3] == 0xF7);
            if (heard && answers && !first) first = d.data;
        }
        check(udp.WaitDatagram(0, kXPort, std::nullopt) == first.has_value());
        if (first) {
            const std::size_t stored = std::min(first->size(), pyx::TXPortUDP::kReplyStoreSize);
            check(udp.ReplyLength() == first->size() && udp.ReplySender() == kXPort);
            check(std::equal(first->begin(), first->begin() + std::ptrdiff_t(stored),
                             udp.ReplyStore().begin()));
        }
    }

    // Through the whole speed change, with datagrams from the XPort and from another host.
    pyx::VirtualWorld world(1);
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& xport = world.createNode("xport", kXPort);
    pyx::VirtualNode& other = world.createNode("other", kOther);
    Responder responder(xport, other, 30718);
    bool recordFromXPort = false; // a configuration record from the XPort answers the first request
    for (int request = 0; request < 2 && in.remaining_bytes() > 0; ++request) {
        std::vector<Sent> answer;
        const int n = in.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < n; ++i) {
            Sent s;
            s.fromXPort = in.ConsumeBool();
            s.delay = in.ConsumeIntegralInRange<std::uint32_t>(0, 1500);
            s.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 65507));
            if (request == 0 && s.fromXPort && s.delay <= 1000 && s.data.size() >= 124 &&
                s.data[3] == 0xF9)
                recordFromXPort = true;
            answer.push_back(std::move(s));
        }
        responder.script.push_back(std::move(answer));
    }
    pyx::Stopwatch watch(pc);
    const std::uint64_t t0 = world.now();
    const bool ok =
        pyx::SetXPortSpeed(pc, log, watch, in.ConsumeIntegralInRange(0, 5), kXPort, 30718);
    // A true result needs a record from the XPort; no answer at all ends by the time-outs.
    if (ok) check(recordFromXPort);
    check(world.now() - t0 < 10000);
    return 0;
}
