#include "XPort.h"

#include "DeviceTiming.h"
#include "HexText.h"

#include <algorithm>
#include <cstdio>

namespace pyx::sim {

std::array<std::uint8_t, 6> addressMac(const std::string& address) {
    std::array<std::uint8_t, 4> ip{};
    record::parseIPv4(address, ip);
    return {0x00, 0x20, 0x4A, ip[1], ip[2], ip[3]};
}

int xportBaud(int v) {
    switch (v & 0x0F) {
    case 0x0:
        return 38400;
    case 0x1:
        return 19200;
    case 0x2:
        return 9600;
    case 0x3:
        return 4800;
    case 0x4:
        return 2400;
    case 0x5:
        return 1200;
    case 0x6:
        return 600;
    case 0x7:
        return 300;
    case 0x8:
        return 115200;
    case 0x9:
        return 57600;
    case 0xA:
        return 230400;
    case 0xB:
        return 460800;
    case 0xC:
        return 921600;
    default:
        return 0;
    }
}

namespace record {

bool parseIPv4(const std::string& text, std::array<std::uint8_t, 4>& out) {
    unsigned a[4];
    char tail;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (a[i] > 255) return false;
        out[std::size_t(i)] = std::uint8_t(a[i]);
    }
    return true;
}

bool parseMac(const std::string& text, std::array<std::uint8_t, 6>& out) {
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != text[2]) return false;
        unsigned v = 0;
        for (std::size_t k = at; k < at + 2; ++k) {
            const char c = text[k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
            if (d < 0) return false;
            v = v << 4 | unsigned(d);
        }
        out[i] = std::uint8_t(v);
    }
    return text[2] == '-' || text[2] == ':';
}

namespace {
void putPort(Record& r, std::size_t at, std::uint16_t port) {
    r[at] = std::uint8_t(port);
    r[at + 1] = std::uint8_t(port >> 8);
}
} // namespace

void applyNetworkSetup(Record& r, const XPortConfig& cfg) {
    std::array<std::uint8_t, 4> ip{};
    parseIPv4(cfg.address, ip);
    std::copy(ip.begin(), ip.end(), r.begin() + kAddress);
    r[kHostBits] = 8;
    std::fill_n(r.begin() + kPassword, 4, 0);
    std::array<std::uint8_t, 4> gw = ip;
    gw[3] = ip[3] == 1 ? 254 : 1;
    std::copy(gw.begin(), gw.end(), r.begin() + kGateway);
    putPort(r, kLocalPort, cfg.tcpPort);
    std::array<std::uint8_t, 4> remote{};
    const bool active = !cfg.connectHost.empty() && parseIPv4(cfg.connectHost, remote);
    r[kConnectMode] = std::uint8_t(kAcceptIncoming | (active ? kAutoStart : 0));
    std::copy(remote.begin(), remote.end(), r.begin() + kRemoteAddress);
    putPort(r, kRemotePort, active ? cfg.connectPort : 0);
}

bool activeConnect(const Record& r) {
    return (r[kConnectMode] & 0x0F) == kAutoStart && remotePort(r) != 0;
}

namespace {
std::string dotted(const Record& r, std::size_t at) {
    return std::to_string(r[at]) + "." + std::to_string(r[at + 1]) + "." +
           std::to_string(r[at + 2]) + "." + std::to_string(r[at + 3]);
}
} // namespace

std::string remoteAddress(const Record& r) {
    return dotted(r, kRemoteAddress);
}

std::string moduleAddress(const Record& r) {
    return dotted(r, kAddress);
}

std::uint16_t remotePort(const Record& r) {
    return std::uint16_t(r[kRemotePort] | r[kRemotePort + 1] << 8);
}

} // namespace record

XPort::XPort(SimClock& clock, DeviceMemory& mem, XPortBoard& board, XPortConfig cfg,
             const bool& fast, double& wireMs)
    : clock_(clock), mem_(mem), board_(board), cfg_(std::move(cfg)),
      mac_(cfg_.mac ? *cfg_.mac : addressMac(cfg_.address)), sender_(clock, fast, wireMs) {}

XPort::~XPort() {
    stop();
}

int XPort::channelBaud() const {
    return xportBaud(mem_.record()[record::kSpeed]);
}

bool XPort::start(std::string& error) {
    if (running_) return true;
    closedStreams_.clear();
    closedServer_.reset();
    closedUdp_.reset();
    muted_ = connectPending_ = false;
    restartEnd_ = -1;
    sender_.reset();

    record::Record r = mem_.record();
    record::applyNetworkSetup(r, cfg_);
    if (r != mem_.record()) mem_.setRecord(r.data());

    boundAddress_ = cfg_.address;
    boundRecordAddress_ = record::moduleAddress(mem_.record());
    if (!bindUdp(error)) return false;
    if (!listen(error)) {
        udp_.reset();
        return false;
    }
    running_ = true;
    if (record::activeConnect(mem_.record())) connectOut();
    return true;
}

bool XPort::bindUdp(std::string& error) {
    udp_ = clock_.platform().createUdpEndpoint();
    udp_->setOnDatagram([this](const pyx::Datagram& d) { onDatagram(d); });
    if (udp_->bind(boundAddress_, cfg_.udpPort)) return true;
    error = "cannot bind UDP " + boundAddress_ + ":" + std::to_string(cfg_.udpPort);
    udp_.reset();
    return false;
}

bool XPort::listen(std::string& error) {
    server_ = clock_.platform().createTcpServer();
    server_->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) { onConnection(s); });
    if (server_->listen(boundAddress_, cfg_.tcpPort)) return true;
    error = "cannot listen on TCP " + boundAddress_ + ":" + std::to_string(cfg_.tcpPort);
    server_.reset();
    return false;
}

void XPort::stop() {
    if (!running_) return;
    running_ = false;
    if (conn_) conn_->close();
    if (outgoing_) outgoing_->close();
    closedStreams_ = std::move(retired_);
    if (conn_) closedStreams_.push_back(std::move(conn_));
    if (outgoing_) closedStreams_.push_back(std::move(outgoing_));
    conn_.reset();
    outgoing_.reset();
    retired_.clear();
    if (server_) server_->close();
    if (udp_) udp_->close();
    closedServer_ = std::move(server_);
    closedUdp_ = std::move(udp_);
}

// --- the serial channel ---

void XPort::fromMcu(const pyx::Bytes& bytes, int baud) {
    if (restarting()) return;
    const pyx::Bytes got = uartReceive(bytes, baud, channelBaud());
    if (conn_ && conn_->isConnected() && !got.empty()) conn_->send(got);
}

void XPort::toMcu(pyx::Bytes chunk) {
    if (restarting()) return; // lost while the module restarts
    sender_.send(std::move(chunk), channelBaud(),
                 [this](const pyx::Bytes& b, int baud, double end) {
                     if (end < restartEnd_) return;
                     board_.lineIn(b, baud, end);
                 });
}

// --- the TCP bridge ---

void XPort::onTcpReadable(const std::shared_ptr<pyx::TcpStream>& s) {
    pyx::Bytes chunk(s->bytesAvailable());
    chunk.resize(s->read(chunk.data(), chunk.size()));
    if (s != conn_ || chunk.empty() || !running_) return;
    toMcu(std::move(chunk));
}

void XPort::retire(std::shared_ptr<pyx::TcpStream> s) {
    if (!s) return;
    retired_.push_back(std::move(s));
    clock_.platform().callLater(0, [this, w = clock_.token()] {
        if (auto a = w.lock(); a && *a) retired_.clear();
    });
}

void XPort::dropConnection() {
    if (!conn_) return;
    log("xport: connection dropped");
    conn_->close();
    retire(std::move(conn_));
    conn_.reset();
    scheduleConnect(clock_.now() + kConnectRetryMs);
}

void XPort::onConnection(std::shared_ptr<pyx::TcpStream> s) {
    if (!running_) {
        s->close();
        retire(std::move(s));
        return;
    }
    if (conn_) { // one connection at a time: the newer one wins
        conn_->close();
        retire(std::move(conn_));
    }
    conn_ = s;
    std::weak_ptr<pyx::TcpStream> ws = s;
    s->setHandlers({nullptr,
                    [this, ws] {
                        auto st = ws.lock();
                        if (st && st == conn_) {
                            retire(std::move(conn_));
                            conn_.reset();
                            scheduleConnect(clock_.now() + kConnectRetryMs);
                        }
                    },
                    [this, ws] {
                        if (auto st = ws.lock()) onTcpReadable(st);
                    },
                    nullptr});
    log("xport: connection from " + s->peerAddress());
}

// Active connect: the module connects to the record's remote address and port at start-up and,
// while it carries no connection, again kConnectRetryMs after an attempt failed or a connection
// ended.
void XPort::connectOut() {
    connectPending_ = false;
    if (!running_ || restarting() || !record::activeConnect(mem_.record())) return;
    if (conn_ && conn_->isConnected()) return; // busy: it connects again when this one ends
    if (outgoing_) retire(std::move(outgoing_));
    const std::string host = record::remoteAddress(mem_.record());
    const std::uint16_t port = record::remotePort(mem_.record());
    std::shared_ptr<pyx::TcpClient> c = clock_.platform().createTcpClient();
    outgoing_ = c;
    std::weak_ptr<pyx::TcpClient> wc = c;
    c->setHandlers({[this, wc, host, port] {
                        auto st = wc.lock();
                        if (!st || st != outgoing_) return;
                        if (conn_ && conn_ != st) { // the newer connection wins
                            conn_->close();
                            retire(std::move(conn_));
                        }
                        conn_ = st;
                        log("xport: connected to " + host + ":" + std::to_string(port));
                    },
                    [this, wc] {
                        auto st = wc.lock();
                        if (!st || st != outgoing_) return;
                        if (st == conn_) {
                            retire(std::move(conn_));
                            conn_.reset();
                        }
                        scheduleConnect(clock_.now() + kConnectRetryMs);
                    },
                    [this, wc] {
                        if (auto st = wc.lock()) onTcpReadable(st);
                    },
                    [this, wc](const std::string&) {
                        auto st = wc.lock();
                        if (!st || st != outgoing_ || st->isConnected()) return;
                        scheduleConnect(clock_.now() + kConnectRetryMs);
                    }});
    c->connectTo(host, port);
}

void XPort::scheduleConnect(double when) {
    if (connectPending_ || !running_ || !record::activeConnect(mem_.record())) return;
    connectPending_ = true;
    clock_.at(when, [this] { connectOut(); });
}

// --- the UDP configuration ---

namespace {
namespace fn {
constexpr std::uint8_t kReset = 0x03, kVersion = 0xF4, kIdentity = 0xF6, kQuery = 0xF8,
                       kSetKeepAddress = 0xFA, kWriteAck = 0xFB, kIpSetup = 0xFC, kWrite = 0xFD;
} // namespace fn
constexpr char kIpSetupText[] = "IP-SETUP"; // the first 8 data bytes of an IP set-up
constexpr std::size_t kIpSetupLength = 4 + 8 + 2 + 2 + 4; // text, two zeros, serial, address
} // namespace

bool XPort::takes(std::uint8_t code, std::size_t length) {
    switch (code) {
    case fn::kReset:
        return length >= 6;
    case fn::kVersion:
    case fn::kIdentity:
    case fn::kQuery:
        return true;
    case fn::kSetKeepAddress:
    case fn::kWrite:
        return length >= 4 + DeviceMemory::kRecordSize;
    case fn::kIpSetup:
        return length >= kIpSetupLength;
    default:
        return false;
    }
}

// An IP set-up names its module by the serial number, as it may come as a broadcast.
bool XPort::ipSetupForThisModule(const pyx::Bytes& d) const {
    return std::equal(kIpSetupText, kIpSetupText + 8, d.begin() + 4) && d[12] == 0 && d[13] == 0 &&
           d[14] == serial(0) && d[15] == serial(1);
}

void XPort::onDatagram(const pyx::Datagram& d) {
    if (!running_ || muted_ || restarting() || d.data.size() < 4 || d.data[0] || d.data[1] ||
        d.data[2])
        return;
    const std::uint8_t code = d.data[3];
    if (!takes(code, d.data.size())) return;
    // A node reset without the software type, or an IP set-up for another module: not for it.
    if (code == fn::kReset && (d.data[4] != std::uint8_t(kSoftwareType[0]) ||
                               d.data[5] != std::uint8_t(kSoftwareType[1])))
        return;
    if (code == fn::kIpSetup && !ipSetupForThisModule(d.data)) return;
    log("xport < " + hexText(d.data.data(), 4));
    const Answer a = board_.exchange("xport");
    if (board_.cutPowerIfPending()) return;
    if (a == Answer::None) return;
    if (muted_) return;          // muted by this very exchange
    pyx::Bytes r{0, 0, 0, 0xFA}; // refused; nothing read or written
    if (a != Answer::Nak) r = reply(code, d);
    if (r.empty()) return; // a reset and an IP set-up are not answered
    if (a == Answer::Corrupt) r.pop_back(); // one byte short
    const bool slow = board_.takeSlowReply();
    clock_.at(clock_.now() + (slow ? kSlowReplyMs : 0),
              [this, r, to = d.fromAddress, port = d.fromPort] {
                  if (udp_ && !muted_) udp_->sendTo(to, port, r);
              });
}

pyx::Bytes XPort::reply(std::uint8_t code, const pyx::Datagram& d) {
    pyx::Bytes r(4, 0);
    r[3] = std::uint8_t(code + 1);
    switch (code) {
    case fn::kReset: // resets at once, without a reply
        log("xport: node reset, restarting");
        clock_.at(clock_.now(), [this] { restart(); });
        return {};
    case fn::kIpSetup: { // the new address, then a restart on it, without a reply
        record::Record rec = mem_.record();
        std::copy(d.data.begin() + 16, d.data.begin() + 20, rec.begin() + record::kAddress);
        mem_.setRecord(rec.data());
        log("xport: IP set-up to " + record::moduleAddress(rec) + ", restarting");
        clock_.at(clock_.now(), [this] { restart(); });
        return {};
    }
    case fn::kQuery: // the setup record
        r.resize(4 + DeviceMemory::kRecordSize);
        std::copy(mem_.record().begin(), mem_.record().end(), r.begin() + 4);
        break;
    case fn::kSetKeepAddress: // a new setup record, its address left as it is
    case fn::kWrite:          // a new setup record, taken as sent
        r[3] = fn::kWriteAck;
        takeConfiguration(d.data.data() + 4, code == fn::kSetKeepAddress);
        break;
    case fn::kIdentity: { // the firmware image's head, device information, MAC address
        r.resize(30, 0);
        r[6] = std::uint8_t(kFirmwareMinor << 4);
        r[7] = std::uint8_t(kFirmwareMajor);
        r[8] = std::uint8_t(kSoftwareType[0]);
        r[9] = std::uint8_t(kSoftwareType[1]);
        r[22] = serial(0);
        r[23] = serial(1);
        std::copy(mac_.begin(), mac_.end(), r.begin() + 24);
        break;
    }
    case fn::kVersion: // firmware version: 32 bytes, the version text in the second half
        r.resize(32, 0);
        for (std::size_t i = 0; kFirmwareText[i]; ++i) r[16 + i] = std::uint8_t(kFirmwareText[i]);
        break;
    default:
        break;
    }
    return r;
}

void XPort::takeConfiguration(const std::uint8_t* record120, bool keepAddress) {
    const int before = channelBaud();
    record::Record rec;
    std::copy(record120, record120 + rec.size(), rec.begin());
    if (keepAddress)
        std::copy(mem_.record().begin() + record::kAddress,
                  mem_.record().begin() + record::kAddress + 4, rec.begin() + record::kAddress);
    mem_.setRecord(rec.data());
    ++configWrites_;
    log("xport: serial channel " + std::to_string(before) + " -> " + std::to_string(channelBaud()) +
        " bit/s, restarting");
    // The module restarts as soon as this exchange is over; its reply, made after this, still
    // goes out (also when a slow fault holds it back).
    clock_.at(clock_.now(), [this] { restart(); });
}

// The module resets as a whole: its connections drop, bytes on the way are lost both ways, and
// for restartMs it neither listens nor answers.
void XPort::restart() {
    if (!running_) return;
    restartEnd_ = clock_.now() + cfg_.restartMs;
    restartedMs_ += cfg_.restartMs;
    sender_.restart();
    connectPending_ = false;
    if (conn_) {
        log("xport: connection dropped");
        conn_->close();
        retire(std::move(conn_));
        conn_.reset();
    }
    if (outgoing_) {
        outgoing_->close();
        retire(std::move(outgoing_));
        outgoing_.reset();
    }
    if (server_) server_->close();
    closedServer_ = std::move(server_);
    clock_.at(restartEnd_, [this] { finishRestart(); });
}

void XPort::finishRestart() {
    if (!running_) return;
    std::string error;
    // Back on the address its record holds now (an IP set-up or a write may have changed it).
    const std::string address = record::moduleAddress(mem_.record());
    if (address != boundRecordAddress_) {
        boundAddress_ = boundRecordAddress_ = address;
        if (udp_) udp_->close();
        closedUdp_ = std::move(udp_);
        if (!bindUdp(error)) log("xport: " + error);
    }
    if (!listen(error)) log("xport: " + error);
    log("xport: restarted");
    if (record::activeConnect(mem_.record())) connectOut();
}

} // namespace pyx::sim
