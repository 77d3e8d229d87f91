#include "EngineLink.h"

#include "XPortRepeat.h"
#include "XPortUDP1.h"
#include "platform/ResendWait.h"
#include "tcpip/PortNumber.h"

#include <algorithm>

namespace pyx {

EngineLink::EngineLink(Platform& platform, EngineState& state, UpdaterLog& log, EngineUi& ui)
    : platform_(platform), state_(state), log_(log), ui_(ui), watch_(platform),
      ClientSocket1(platform.createTcpClient()) {
    ClientSocket1->setHandlers({
        nullptr, // connect and disconnect only move the state that IsLinkOpen reports
        nullptr,
        [this] { ClientSocket1Read(); },
        [this](const std::string&) { Log("ClientSocket Error", false); },
    });
}

EngineLink::~EngineLink() {
    ClientSocket1->setHandlers({});
}

void EngineLink::Log(const std::string& text, bool force) {
    log_.setDebugDisplay(state_.fDispDebugInfo != 0);
    log_.log(text, force);
}

bool EngineLink::IsLinkOpen() const {
    return ClientSocket1->isConnected();
}

int LinkSpeedBps(int code) {
    switch (code) {
    case kSpeed9600:
        return 9600;
    case kSpeed19200:
        return 19200;
    case kSpeed38400:
        return 38400;
    case kSpeed57600:
        return 57600;
    case kSpeed115200:
        return 115200;
    default:
        return 19200;
    }
}

void EngineLink::countWire(std::size_t bytes) {
    wireSeconds_ += double(bytes) * 10.0 / LinkSpeedBps(wireSpeedCode_);
}

// Takes everything the socket holds, a chunk (and a dump line) at a time; what the ring cannot
// hold is dropped, so a peer that floods the link costs no more than the ring and the socket's
// capped buffer.
void EngineLink::ClientSocket1Read() {
    std::uint8_t buf[kReadChunk];
    for (;;) {
        const std::size_t n = ClientSocket1->read(buf, sizeof buf);
        if (n == 0) return;
        rx_.write(buf, n);
        countWire(n);
        if (state_.fDispRecInfo && debugShown()) Log(HexDump("RX: ", buf, n), false);
    }
}

bool EngineLink::WaitSinceStart(const std::function<bool()>& cond, std::uint32_t t) {
    for (;;) {
        platform_.pump();
        // Bytes nobody was told of (a read event swallowed by a nested event loop) are taken in
        // here, or the capped socket buffer would stop the link.
        if (ClientSocket1->bytesAvailable() > 0) ClientSocket1Read();
        if (cond()) return true;
        const std::uint32_t left = watch_.remaining(t);
        if (left == 0)
            return WaitOutResends(
                platform_, watch_, t,
                [&] { return ClientSocket1->isConnected() && ClientSocket1->sendPending(); },
                [&] {
                    if (ClientSocket1->bytesAvailable() > 0) ClientSocket1Read();
                    return cond();
                });
        platform_.waitForEvents(left);
    }
}

bool EngineLink::WaitRx(std::uint32_t timeoutMs, std::size_t n) {
    watch_.start();
    return WaitSinceStart([&] { return rx_.count() >= n; }, timeoutMs);
}

bool EngineLink::WaitLinkState(bool open) {
    auto reached = [&] {
        return open ? ClientSocket1->isConnected()
                    : ClientSocket1->state() == TcpStream::State::Unconnected;
    };
    platform_.pump();
    if (reached()) return true;
    ui_.setStatusText("ソケット処理中...");
    platform_.pump();
    platform_.pump();
    watch_.start();
    return WaitSinceStart(reached, LinkTimeout);
}

bool EngineLink::OpenLink() {
    rx_.reset();
    if (IsLinkOpen()) {
        ClientSocket1->close();
        WaitLinkState(false);
    }
    if (!IsPortNumber(state_.TCPIPPara.TCPServPort)) return false; // never another port
    const bool restarting = xportRestarting_;
    xportRestarting_ = false;
    ClientSocket1->connectTo(state_.TCPIPPara.TCPServAddr,
                             std::uint16_t(state_.TCPIPPara.TCPServPort));
    if (!restarting) return WaitLinkState(true);
    // After a configuration write the XPort restarts as a whole and takes no connection until it
    // is back: the connection is tried again, at a modest pace, within the link time-out.
    ui_.setStatusText("ソケット処理中...");
    watch_.start();
    for (;;) {
        const bool settled = WaitSinceStart(
            [&] {
                return ClientSocket1->isConnected() ||
                       ClientSocket1->state() == TcpStream::State::Unconnected;
            },
            LinkTimeout);
        if (ClientSocket1->isConnected()) return true;
        const std::uint32_t left = watch_.remaining(LinkTimeout);
        if (!settled || left == 0) return false;
        const std::uint32_t pause = std::min<std::uint32_t>(left, kReconnectPauseMs);
        const std::uint32_t from = platform_.tick();
        for (std::uint32_t gone = 0; gone < pause; gone = platform_.tick() - from)
            platform_.waitForEvents(pause - gone);
        ClientSocket1->connectTo(state_.TCPIPPara.TCPServAddr,
                                 std::uint16_t(state_.TCPIPPara.TCPServPort));
    }
}

void EngineLink::CloseLink() {
    if (!IsLinkOpen()) return;
    ClientSocket1->close();
    WaitLinkState(false);
}

int EngineLink::SendBytes(const std::uint8_t* data, std::size_t n, SecretSpan secret) {
    rx_.reset();
    if (!IsLinkOpen()) return 0;
    const std::int64_t sent = ClientSocket1->send(data, n);
    if (sent > 0) countWire(std::size_t(sent));
    if (state_.fDispTxInfo && debugShown()) Log(HexDump("TX: ", data, n, secret), false);
    return sent < 0 ? 0 : int(sent);
}

bool EngineLink::SetLinkSpeed(int code) {
    CloseLink();
    const std::string& address = state_.TCPIPPara.TCPServAddr;
    // A datagram lost on the LAN is sent again rather than failing the speed change.
    const bool ok = SetXPortSpeed(platform_, log_, watch_, code, address,
                                  std::uint16_t(state_.XPortUdpPort), firstXPortRecord(address),
                                  kXPortTries, &state_.XPortPortTaken);
    if (ok) {
        wireSpeedCode_ = code;
        xportRestarting_ = true;
    }
    return ok;
}

} // namespace pyx
