#include "MOL6C1.h"

#include "platform/ResendWait.h"
#include "tcpip/PortNumber.h"

#include <algorithm>

namespace pyx::chip {

namespace {
const char* const kNoReply1 = "リーダーからの応答がありません。";
const char* const kNoReply2 = "リーダーが接続されていない可能性があります。";
} // namespace

TMOL6ContDlg::TMOL6ContDlg(pyx::Platform& platform, const pyx::tagTCPIPPara& para, pyx::Memo& memo,
                           ChipUnlockKeys keys)
    : platform_(platform), para_(para), log_(memo), keys_(std::move(keys)), stopwatch_(platform) {
    parser_.setHooks({[this](const std::string& t) { Log(t); },
                      [this](const std::string& t) {
                          if (sumErrorBox_) sumErrorBox_(t);
                      }});
    if (para_.fTCPServer == 0) {
        client_ = platform_.createTcpClient();
        client_->setHandlers({
            [this] {
                connected_ = true;
                Log("接続完了");
            },
            [this] {
                if (!connected_) return; // a failed attempt, already reported as an error
                connected_ = false;
                Log("接続→切断");
            },
            [this] { readFrom(*client_); },
            [this](const std::string&) { onClientError(); },
        });
        startConnecting();
    } else {
        server_ = platform_.createTcpServer();
        server_->setOnConnection(
            [this](std::shared_ptr<pyx::TcpStream> s) { onAccepted(std::move(s)); });
        if (!pyx::IsPortNumber(para_.TCPServPort) ||
            !server_->listen("", std::uint16_t(para_.TCPServPort)))
            Log("接続エラー");
    }
}

TMOL6ContDlg::~TMOL6ContDlg() {
    *alive_ = false;
    retry_.cancel();
    if (client_) {
        client_->setHandlers({});
        client_->close();
    }
    for (auto& s : accepted_) {
        s->setHandlers({});
        s->close();
    }
    if (server_) server_->close();
    if (com_) com_->setOnReadyRead(nullptr);
}

void TMOL6ContDlg::startConnecting() {
    if (!pyx::IsPortNumber(para_.TCPServPort)) { // never another port cut to 16 bits
        Log("接続エラー");
        return;
    }
    client_->connectTo(para_.TCPServAddr, std::uint16_t(para_.TCPServPort));
}

// An error on an established connection (a reset by the R/W) closes it and connects again at
// once; the run goes on over the new connection, and a frame lost on the way is sent again by
// its caller. A failed attempt is retried after a pause (a refused connection on loopback fails
// at once, so retrying at once would keep the program busy). A connection the R/W closes in
// order is not re-opened.
void TMOL6ContDlg::onClientError() {
    Log("接続エラー");
    if (connected_) {
        connected_ = false;
        client_->close();
        retry_.cancel();
        // From the event loop: the socket finishes its own handling of the error first.
        retry_ = platform_.callLater(0, [this, alive = alive_] {
            if (*alive && !connected_) startConnecting();
        });
        return;
    }
    if (retry_.pending()) return;
    retry_ = platform_.callLater(kRetryDelayMs, [this, alive = alive_] {
        if (*alive && !connected_) startConnecting();
    });
}

void TMOL6ContDlg::onAccepted(std::shared_ptr<pyx::TcpStream> stream) {
    accepted_.push_back(stream);
    std::weak_ptr<pyx::TcpStream> weak = stream;
    stream->setHandlers({
        nullptr,
        [this, weak] {
            auto s = weak.lock();
            std::erase_if(accepted_, [&](const auto& a) { return a == s; });
            connected_ = !accepted_.empty();
            Log("接続→切断");
        },
        [this, weak] {
            if (auto s = weak.lock()) readFrom(*s);
        },
        [this, weak](const std::string&) {
            Log("接続エラー");
            if (auto s = weak.lock()) s->close();
        },
    });
    connected_ = true;
    Log("接続完了");
    Log("ActiveConnections: " + std::to_string(accepted_.size()));
}

// Takes everything the connection holds, a chunk at a time, each parsed at once: a peer that
// floods the link costs no more than the ring and the socket's capped buffer.
void TMOL6ContDlg::readFrom(pyx::TcpStream& stream) {
    std::uint8_t buf[kMaxRead];
    for (;;) {
        const std::size_t n = stream.read(buf, sizeof buf);
        if (n == 0) return;
        appendToRing(buf, n);
        ParseReceived();
    }
}

// What arrived while nobody was told of it (a read event swallowed by a nested event loop, such
// as the modal sum error box) is taken in after every pump of a wait.
void TMOL6ContDlg::drainSockets() {
    if (client_ && client_->bytesAvailable() > 0) readFrom(*client_);
    for (const auto& s : accepted_)
        if (s->bytesAvailable() > 0) readFrom(*s);
}

std::size_t TMOL6ContDlg::SendFrame(const Bytes& frame) {
    parser_.reset();
    if (frameObserver_) frameObserver_(frame);
    // An open COM port is the R/W's serial line itself: it carries the frames.
    if (comOpen()) {
        const std::int64_t written = com_->write(frame);
        return written > 0 ? std::size_t(written) : 0;
    }
    if (!connected_) return 0;
    pyx::TcpStream* s = server_ ? (accepted_.empty() ? nullptr : accepted_.back().get())
                                : static_cast<pyx::TcpStream*>(client_.get());
    if (!s) return 0;
    const std::int64_t sent = s->send(frame);
    return sent > 0 ? std::size_t(sent) : 0;
}

// A full ring drops what it cannot hold: writing on would overwrite bytes not yet parsed and
// make the waiting count wrap. One slot stays free so that equal indices mean "empty".
void TMOL6ContDlg::appendToRing(const std::uint8_t* data, std::size_t n) {
    const std::size_t room = kRingSize - 1 - ringWaiting();
    const std::size_t stored = std::min(n, room);
    for (std::size_t i = 0; i < stored; ++i) {
        ring_[w_] = data[i];
        w_ = (w_ + 1) % kRingSize;
    }
    ringDropped_ += n - stored;
}

std::size_t TMOL6ContDlg::ringWaiting() const {
    return w_ >= r_ ? w_ - r_ : kRingSize - r_ + w_;
}

void TMOL6ContDlg::ParseReceived() {
    if (parsing_) return; // the bytes stay in the ring for the next call
    parsing_ = true;
    std::size_t n = ringWaiting();
    while (n-- > 0) {
        const std::uint8_t b = ring_[r_];
        r_ = (r_ + 1) % kRingSize;
        parser_.feed(b);
    }
    parsing_ = false;
}

bool TMOL6ContDlg::WaitAck() {
    stopwatch_.start();
    for (;;) {
        platform_.pump();
        drainSockets();
        if (parser_.ReplyComplete()) {
            const std::uint8_t status = parser_.replyStatus();
            if (status == '0') return true;
            if (status == '1') {
                Log("NACK 受信");
                return false;
            }
        }
        const std::uint32_t left = stopwatch_.remaining(ReplyTimeout);
        if (left == 0) break;
        platform_.waitForEvents(left);
    }
    if (awaitResends(ReplyTimeout, [&] {
            return parser_.ReplyComplete() &&
                   (parser_.replyStatus() == '0' || parser_.replyStatus() == '1');
        })) {
        if (parser_.replyStatus() == '0') return true;
        Log("NACK 受信");
        return false;
    }
    logNoReply();
    return false;
}

bool TMOL6ContDlg::sendPending() const {
    if (!connected_ || comOpen()) return false;
    const pyx::TcpStream* s = server_ ? (accepted_.empty() ? nullptr : accepted_.back().get())
                                      : static_cast<const pyx::TcpStream*>(client_.get());
    return s && s->isConnected() && s->sendPending();
}

bool TMOL6ContDlg::awaitResends(std::uint32_t ms, const std::function<bool()>& done) {
    return pyx::WaitOutResends(platform_, stopwatch_, ms, [this] { return sendPending(); },
                               [&] {
                                   drainSockets();
                                   return done();
                               });
}

bool TMOL6ContDlg::WaitReply(std::uint32_t ms) {
    stopwatch_.start();
    for (;;) {
        platform_.pump();
        drainSockets();
        if (comOpen() && !parsing_) ParseReceived();
        if (parser_.ReplyComplete()) return true;
        const std::uint32_t left = stopwatch_.remaining(ms);
        if (left == 0) break;
        platform_.waitForEvents(left);
    }
    if (awaitResends(ms, [&] { return parser_.ReplyComplete(); })) return true;
    if (ms > 500) Log(std::string(kNoReply1) + "\r\n" + kNoReply2);
    return false;
}

void TMOL6ContDlg::logNoReply() {
    Log(kNoReply1);
    Log(kNoReply2);
}

bool TMOL6ContDlg::OpenComLink(const std::string& portName, int speed) {
    if (com_ && com_->isOpen()) com_->close();
    w_ = r_ = 0;
    parser_.reset();
    if (!com_) {
        com_ = platform_.createSerialPort();
        com_->setOnReadyRead([this] { readCom(); });
    }
    if (com_->open(portName, speed)) {
        Log("Open : " + portName);
    } else {
        Log(portName + "がオープン出来ません!!");
        Log("  ポートを及びパラメータ設定を再確認してください。");
    }
    return com_->isOpen();
}

void TMOL6ContDlg::CloseComLink() {
    if (com_ && com_->isOpen()) com_->close();
}

bool TMOL6ContDlg::comOpen() const {
    return com_ && com_->isOpen();
}

// Bytes from the COM port go straight into the ring and are parsed at once (where a poll timer
// would otherwise pick them up a millisecond later).
void TMOL6ContDlg::readCom() {
    std::uint8_t buf[kMaxRead];
    while (com_ && com_->bytesAvailable() > 0) {
        const std::size_t n = com_->read(buf, sizeof buf);
        if (n == 0) break;
        appendToRing(buf, n);
    }
    ParseReceived();
}

} // namespace pyx::chip
