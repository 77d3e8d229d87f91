// The boot-mode reply readers against a peer that answers with arbitrary bytes, in pieces and
// late: a reader takes only bytes that arrived, in order, and its verdict follows the bytes.
#include "BootCommands.h"
#include "EngineLink.h"
#include "QuietEngineUi.h"
#include "checksum/Checksums.h"
#include "log/Memo.h"
#include "platform/VirtualWorld.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Answers the first request with the pieces, each after its delay (ms after the request).
struct Peer {
    struct Piece {
        pyx::Bytes bytes;
        std::uint32_t delay;
    };
    explicit Peer(pyx::VirtualNode& node) : node(node), server(node.createTcpServer()) {
        server->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) {
            stream = s;
            s->setHandlers({nullptr, nullptr, [this] { onRead(); }, nullptr});
        });
        server->listen("", 9004);
    }
    void onRead() {
        std::uint8_t buf[1024];
        while (stream->read(buf, sizeof buf) > 0) {
        }
        if (answered) return;
        answered = true;
        for (const Piece& p : pieces) {
            std::weak_ptr<pyx::TcpStream> weak = stream;
            node.callLater(p.delay, [weak, bytes = p.bytes] {
                if (auto s = weak.lock()) s->send(bytes);
            });
        }
    }
    pyx::VirtualNode& node;
    std::unique_ptr<pyx::TcpServer> server;
    std::shared_ptr<pyx::TcpStream> stream;
    std::vector<Piece> pieces;
    bool answered = false;
};

bool startsWith(const pyx::Bytes& whole, const pyx::Bytes& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int reader = in.ConsumeIntegralInRange(0, 4);
    const bool debug = in.ConsumeBool();
    const bool lastLate = in.ConsumeBool();

    pyx::VirtualWorld world(1);
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& rw = world.createNode("rw", "192.168.0.200");
    Peer peer(rw);

    // The reply in pieces; all of them arrive within 3 s, before any reader gives up, unless
    // the last delay says otherwise.
    pyx::Bytes arrived;
    std::uint32_t at = 0;
    bool late = false;
    while (in.remaining_bytes() > 0 && peer.pieces.size() < 16) {
        const std::uint32_t step = in.ConsumeIntegralInRange<std::uint32_t>(0, 200);
        at += step;
        auto bytes =
            in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 20000));
        arrived.insert(arrived.end(), bytes.begin(), bytes.end());
        peer.pieces.push_back({std::move(bytes), at});
    }
    if (!peer.pieces.empty() && lastLate) {
        peer.pieces.back().delay += 10000; // the last piece comes after every time-out
        late = true;
    }
    // What reaches the reader before its time-out: the ring keeps its capacity's worth.
    pyx::Bytes onTime = arrived;
    if (late) onTime.resize(arrived.size() - peer.pieces.back().bytes.size());
    const std::size_t ringHolds = std::min(onTime.size(), pyx::RxBuffer::kCapacity);

    pyx::EngineState state;
    state.TCPIPPara.TCPServAddr = "192.168.0.200";
    state.TCPIPPara.TCPServPort = 9004;
    state.fDispDebugInfo = debug ? 1 : 0;
    pyx::MemoRecorder memo;
    pyx::UpdaterLog log(memo);
    pyx::QuietEngineUi ui;
    pyx::EngineLink link(pc, state, log, ui);
    pyx::BootCommands boot(link);
    check(link.OpenLink());

    switch (reader) {
    case 0: { // one acknowledgement byte
        const bool ok = boot.SendCmd1(0x48, 0x06);
        check(ok == (ringHolds >= 1 && onTime[0] == 0x06));
        break;
    }
    case 1: { // an inquiry reply: code, size, data, sum
        pyx::Bytes reply;
        const bool ok = boot.Inquire(0x20, 0x30, reply);
        if (ok) check(reply.size() == std::size_t(reply[1]) + 3 && startsWith(onTime, reply));
        const bool wellFormed = ringHolds >= 2 && onTime[0] == 0x30 &&
                                ringHolds >= std::size_t(onTime[1]) + 3 &&
                                onTime[onTime[1] + 2] == pyx::BootSum(onTime.data(), onTime[1] + 2);
        check(ok == wellFormed);
        break;
    }
    case 2: { // a memory-read reply: code, 4-byte size, data, sum
        const bool ok = boot.ReadMemory(1, 0xFFFA0000u, 256, true);
        const pyx::Bytes& r = boot.ReplyBuffer;
        if (ok) check(r.size() >= 6 && startsWith(onTime, r));
        std::size_t len = 0;
        if (ringHolds >= 5)
            len = ((std::size_t(onTime[1]) << 24) | (std::size_t(onTime[2]) << 16) |
                   (std::size_t(onTime[3]) << 8) | onTime[4]) +
                  6;
        const bool wellFormed = ringHolds >= 5 && onTime[0] == 0x52 && len <= ringHolds &&
                                onTime[len - 1] == pyx::BootSum(onTime.data(), len - 1);
        check(ok == wellFormed);
        break;
    }
    case 3: { // the program-state byte
        std::uint8_t reply = 0;
        const bool ok = boot.EnterProgEraseState(reply);
        check(ok == (ringHolds >= 1 && (onTime[0] == 0x06 || onTime[0] == 0x16)));
        break;
    }
    case 4: { // a lock-bit status byte or a refusal and its error code
        std::uint8_t status = 0;
        const bool ok = boot.ReadLockBit(0xFFF80000u, status);
        check(ok == (ringHolds >= 1 && onTime[0] != 0xF1));
        if (ok) check(status == onTime[0]);
        break;
    }
    }
    check(std::size_t(link.RxCount()) <= pyx::RxBuffer::kCapacity);
    return 0;
}
