// A TCP relay between a program and its R/W that resets the program's connection once, when the
// program has sent a given number of bytes through it: a link error in the middle of an
// exchange, as the program sees it. Each connection from the program gets its own connection to
// the R/W; the reset closes that one too, and the bytes that set it off are lost. Written against
// the platform layer, so it runs in virtual time and over real sockets alike.
#pragma once

#include "platform/Platform.h"

#include <memory>
#include <string>
#include <vector>

namespace pyx::test {

class ResettingRelay {
public:
    ResettingRelay(pyx::Platform& platform, std::string rwHost, std::uint16_t rwPort,
                   std::size_t resetAfter)
        : platform_(platform), rwHost_(std::move(rwHost)), rwPort_(rwPort),
          resetAfter_(resetAfter), server_(platform.createTcpServer()) {
        server_->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) { attach(s); });
    }
    ~ResettingRelay() {
        for (auto& p : pairs_) {
            p->program->setHandlers({});
            p->rw->setHandlers({});
        }
    }
    bool listen(const std::string& address, std::uint16_t port) {
        return server_->listen(address, port);
    }

    int connections() const { return int(pairs_.size()); }
    bool resetDone() const { return resetDone_; }
    std::size_t bytesFromProgram() const { return fromProgram_; }

private:
    struct Pair {
        std::shared_ptr<pyx::TcpStream> program;
        std::shared_ptr<pyx::TcpClient> rw;
        pyx::Bytes early; // from the program before the R/W side was up
    };

    static pyx::Bytes takeAll(pyx::TcpStream& s) {
        pyx::Bytes b(s.bytesAvailable());
        b.resize(s.read(b.data(), b.size()));
        return b;
    }

    void attach(std::shared_ptr<pyx::TcpStream> program) {
        auto p = std::make_shared<Pair>();
        p->program = std::move(program);
        p->rw = std::shared_ptr<pyx::TcpClient>(platform_.createTcpClient());
        pairs_.push_back(p);
        std::weak_ptr<Pair> wp = p;
        p->rw->setHandlers({[wp] {
                                auto q = wp.lock();
                                if (!q || q->early.empty()) return;
                                q->rw->send(q->early);
                                q->early.clear();
                            },
                            [wp] {
                                if (auto q = wp.lock()) q->program->close();
                            },
                            [wp] {
                                if (auto q = wp.lock()) q->program->send(takeAll(*q->rw));
                            },
                            nullptr});
        p->program->setHandlers({nullptr,
                                 [wp] {
                                     if (auto q = wp.lock()) q->rw->close();
                                 },
                                 [this, wp] {
                                     if (auto q = wp.lock()) fromProgram(*q);
                                 },
                                 nullptr});
        p->rw->connectTo(rwHost_, rwPort_);
    }

    void fromProgram(Pair& p) {
        const pyx::Bytes b = takeAll(*p.program);
        fromProgram_ += b.size();
        if (!resetDone_ && fromProgram_ >= resetAfter_) {
            resetDone_ = true;
            p.program->reset();
            p.rw->close();
            return;
        }
        if (p.rw->isConnected())
            p.rw->send(b);
        else
            p.early.insert(p.early.end(), b.begin(), b.end());
    }

    pyx::Platform& platform_;
    std::string rwHost_;
    std::uint16_t rwPort_;
    std::size_t resetAfter_;
    std::unique_ptr<pyx::TcpServer> server_;
    std::vector<std::shared_ptr<Pair>> pairs_;
    std::size_t fromProgram_ = 0;
    bool resetDone_ = false;
};

} // namespace pyx::test
