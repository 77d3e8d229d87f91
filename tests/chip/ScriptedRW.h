// A scripted R/W for link tests: listens (or connects in, for the server role) on its own node
// and answers each frame it receives with whatever the test's reply function returns.
#pragma once

#include "RWFrames.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <vector>

namespace pyx::test::chip {

using pyx::chip::Bytes;

class ScriptedRW {
public:
    using Reply = std::function<Bytes(const Bytes& frame)>;

    ScriptedRW(pyx::Platform& node, Reply reply, std::uint32_t delayMs = 2)
        : node_(node), reply_(std::move(reply)), delay_(delayMs) {}

    bool listen(std::uint16_t port) {
        server_ = node_.createTcpServer();
        server_->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) { attach(s); });
        return server_->listen("", port);
    }
    // For the server role: the R/W connects to the PC.
    void connectTo(const std::string& host, std::uint16_t port) {
        auto c = std::shared_ptr<pyx::TcpClient>(node_.createTcpClient());
        attach(c);
        c->connectTo(host, port);
    }
    // Sends bytes unasked on the newest connection.
    void push(const Bytes& b) {
        if (!streams_.empty()) streams_.back()->send(b);
    }

    // Ends the newest connection: closed in order, or reset.
    void endNewest(bool reset) {
        if (streams_.empty()) return;
        reset ? streams_.back()->reset() : streams_.back()->close();
    }

    int connections() const { return int(streams_.size()); }

    std::vector<Bytes> frames;        // every chunk received, in order
    std::vector<int> frameConnection; // the connection (0-based) each frame came on

private:
    void attach(std::shared_ptr<pyx::TcpStream> s) {
        const int index = int(streams_.size());
        streams_.push_back(s);
        std::weak_ptr<pyx::TcpStream> ws = s;
        s->setHandlers({nullptr, nullptr,
                        [this, ws, index] {
                            auto st = ws.lock();
                            if (!st) return;
                            Bytes chunk(st->bytesAvailable());
                            chunk.resize(st->read(chunk.data(), chunk.size()));
                            pending_.insert(pending_.end(), chunk.begin(), chunk.end());
                            while (const std::size_t n = frameLength()) {
                                const Bytes frame(pending_.begin(), pending_.begin() + n);
                                pending_.erase(pending_.begin(), pending_.begin() + n);
                                frames.push_back(frame);
                                frameConnection.push_back(index);
                                const Bytes r = reply_ ? reply_(frame) : Bytes{};
                                if (r.empty()) continue;
                                node_.callLater(delay_, [ws, r] {
                                    if (auto s2 = ws.lock()) s2->send(r);
                                });
                            }
                        },
                        nullptr});
    }

    // Length of the complete frame at the front of what was received, 0 when none is complete.
    std::size_t frameLength() const {
        const Bytes& p = pending_;
        std::size_t n = 0;
        if (p.size() >= 4 && p[0] == 0x02)
            n = std::size_t(p[3]) + 7;
        else if (p.size() >= 2 && p[0] == 0xBB && p[1] == 'W')
            n = 23;
        else if (p.size() >= 5 && p[0] == 0xBB)
            n = ((std::size_t(p[3]) << 8) | p[4]) + 8;
        return n && p.size() >= n ? n : 0;
    }

    pyx::Platform& node_;
    Reply reply_;
    Bytes pending_;
    std::uint32_t delay_;
    std::unique_ptr<pyx::TcpServer> server_;
    std::vector<std::shared_ptr<pyx::TcpStream>> streams_;
};

} // namespace pyx::test::chip
