// A TCP peer on a virtual node that answers each chunk it receives with the next scripted reply
// (nothing when the script has run out), and keeps what it received.
#pragma once

#include "platform/Platform.h"

#include <deque>
#include <functional>
#include <memory>

namespace pyx::test {

class ScriptedPeer {
public:
    explicit ScriptedPeer(pyx::Platform& platform, std::uint16_t port = 9004)
        : platform_(platform), server_(platform.createTcpServer()) {
        server_->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) {
            stream_ = s;
            s->setHandlers({nullptr, nullptr, [this] { onRead(); }, nullptr});
        });
        server_->listen("", port);
    }

    // Reply to the next chunk (empty: no reply to it).
    void then(pyx::Bytes reply) { script_.push_back(std::move(reply)); }
    // Answers every chunk with what respond gives (after the script has run out).
    void respondWith(std::function<pyx::Bytes(const pyx::Bytes&)> respond) {
        respond_ = std::move(respond);
    }
    // Sends bytes now, unasked.
    void push(const pyx::Bytes& b) {
        if (stream_) stream_->send(b);
    }

    pyx::Bytes received;

private:
    void onRead() {
        std::uint8_t buf[4096];
        const std::size_t n = stream_->read(buf, sizeof buf);
        received.insert(received.end(), buf, buf + n);
        if (script_.empty()) {
            if (respond_) {
                const pyx::Bytes r = respond_(pyx::Bytes(buf, buf + n));
                if (!r.empty()) stream_->send(r);
            }
            return;
        }
        pyx::Bytes reply = std::move(script_.front());
        script_.pop_front();
        if (!reply.empty()) stream_->send(reply);
    }

    pyx::Platform& platform_;
    std::unique_ptr<pyx::TcpServer> server_;
    std::shared_ptr<pyx::TcpStream> stream_;
    std::deque<pyx::Bytes> script_;
    std::function<pyx::Bytes(const pyx::Bytes&)> respond_;
};

} // namespace pyx::test
