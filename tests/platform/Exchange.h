// A small request/reply peer and a client-side wait written only against the platform layer,
// so the same exchange runs in virtual time and over real sockets.
#pragma once

#include "platform/Platform.h"
#include "platform/Stopwatch.h"

#include <memory>
#include <string>
#include <vector>

namespace pyx::test {

// Answers each received chunk with "OK:" + chunk after replyDelayMs, unless the chunk is
// "quiet", which it never answers.
class ReplyPeer {
public:
    ReplyPeer(pyx::Platform& platform, std::uint32_t replyDelayMs)
        : platform_(platform), server_(platform.createTcpServer()), delay_(replyDelayMs) {
        server_->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) {
            streams_.push_back(s);
            std::weak_ptr<pyx::TcpStream> ws = s;
            s->setHandlers({nullptr, nullptr,
                            [this, ws] {
                                auto st = ws.lock();
                                if (!st) return;
                                std::string chunk(st->bytesAvailable(), '\0');
                                chunk.resize(st->read(reinterpret_cast<std::uint8_t*>(chunk.data()),
                                                      chunk.size()));
                                received += chunk;
                                if (chunk == "quiet") return;
                                platform_.callLater(delay_, [ws, chunk] {
                                    if (auto s2 = ws.lock()) {
                                        const std::string r = "OK:" + chunk;
                                        s2->send(reinterpret_cast<const std::uint8_t*>(r.data()),
                                                 r.size());
                                    }
                                });
                            },
                            nullptr});
        });
    }
    bool listen(const std::string& addr, std::uint16_t port) { return server_->listen(addr, port); }
    std::uint16_t port() const { return server_->port(); }
    // Ends every accepted connection: closed in order, or reset.
    void endConnections(bool reset) {
        for (auto& s : streams_) reset ? s->reset() : s->close();
    }
    // Sends on every accepted connection.
    void sendToAll(const pyx::Bytes& b) {
        for (auto& s : streams_) s->send(b);
    }
    std::string received;

private:
    pyx::Platform& platform_;
    std::unique_ptr<pyx::TcpServer> server_;
    std::uint32_t delay_;
    std::vector<std::shared_ptr<pyx::TcpStream>> streams_;
};

// The client side: connect, send, wait for a reply of at least n bytes within a time-out.
struct Client {
    explicit Client(pyx::Platform& p) : platform(p), socket(p.createTcpClient()), watch(p) {
        socket->setHandlers({[this] {
                                 ++connects;
                                 events += 'c';
                             },
                             [this] {
                                 ++disconnects;
                                 events += 'd';
                             },
                             [this] {
                                 if (!reading) return;
                                 std::uint8_t buf[1024];
                                 const std::size_t n = socket->read(buf, sizeof buf);
                                 rx.append(reinterpret_cast<char*>(buf), n);
                             },
                             [this](const std::string&) {
                                 ++errors;
                                 events += 'e';
                             }});
    }
    bool open(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) {
        socket->connectTo(host, port);
        return platform.waitUntil([this] { return socket->isConnected() || errors > 0; },
                                  timeoutMs) &&
               socket->isConnected();
    }
    void send(const std::string& s) {
        rx.clear();
        socket->send(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    // Waits as the engines do: on one stopwatch, blocking between events.
    bool waitRx(std::size_t n, std::uint32_t timeoutMs) {
        watch.start();
        for (;;) {
            platform.pump();
            if (rx.size() >= n) return true;
            const std::uint32_t left = watch.remaining(timeoutMs);
            if (left == 0) return false;
            platform.waitForEvents(left);
        }
    }

    pyx::Platform& platform;
    std::unique_ptr<pyx::TcpClient> socket;
    pyx::Stopwatch watch;
    std::string rx;
    bool reading = true; // the read handler takes bytes
    int connects = 0, disconnects = 0, errors = 0;
    std::string events; // c connect, d disconnect, e error, in order
};

// A peer's orderly close reaches the client as a disconnect alone; a reset as an error, then
// the disconnect. Returns the client's events for each, in that order.
// The peer listens on addr:port (0: any free port) of peerSide.
inline std::vector<std::string> peerEndings(pyx::Platform& peerSide, pyx::Platform& platform,
                                            const std::string& addr, std::uint16_t port) {
    std::vector<std::string> out;
    for (bool reset : {false, true}) {
        ReplyPeer peer(peerSide, 0);
        if (!peer.listen(addr, port)) return {};
        Client client(platform);
        if (!client.open(addr, peer.port(), 2000)) return {};
        // The connection is accepted on the peer's side once a byte went through.
        client.send("x");
        client.waitRx(4, 2000);
        peer.endConnections(reset);
        platform.waitUntil([&] { return client.disconnects > 0; }, 2000);
        // Anything late would show here.
        platform.waitUntil([] { return false; }, 100);
        out.push_back(client.events);
    }
    return out;
}

} // namespace pyx::test
