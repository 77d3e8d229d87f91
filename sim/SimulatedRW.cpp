#include "SimulatedRW.h"

#include "BootProgram.h"
#include "DeviceMemory.h"
#include "DeviceTiming.h"
#include "HexText.h"
#include "McuPort.h"
#include "RWApplication.h"

#include "checksum/Checksums.h"
#include "payloadgen/Payloads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pyxsim {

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

int linkSpeedCodeOfBaud(int baud) {
    switch (baud) {
    case 9600:
        return 0;
    case 19200:
        return 1;
    case 38400:
        return 2;
    case 57600:
        return 3;
    case 115200:
        return 4;
    default:
        return -1;
    }
}

pyx::Bytes uartReceive(const pyx::Bytes& sent, int txBaud, int rxBaud) {
    if (txBaud == rxBaud || sent.empty()) return sent;
    if (txBaud <= 0 || rxBaud <= 0) return {};
    // Time in bit times of the sender: each byte is a start bit (low), 8 data bits from the
    // least significant one and a stop bit (high); the line idles high.
    const double r = double(txBaud) / double(rxBaud); // one receiver bit in sender bits
    const double nbits = double(sent.size() * 10);
    auto level = [&](double t) -> int {
        if (t < 0 || t >= nbits) return 1;
        const auto i = std::size_t(t);
        const std::size_t pos = i % 10;
        if (pos == 0) return 0;
        if (pos == 9) return 1;
        return (sent[i / 10] >> (pos - 1)) & 1;
    };
    pyx::Bytes out;
    double t = 0;
    for (;;) {
        // The receiver waits for a falling edge; edges lie on the sender's bit boundaries.
        auto k = std::size_t(std::ceil(t));
        while (double(k) < nbits && !(level(double(k)) == 0 && level(double(k) - 0.5) == 1)) ++k;
        if (double(k) >= nbits) break;
        const double t0 = double(k);
        if (level(t0 + 0.5 * r) != 0) { // a glitch, not a start bit
            t = t0 + 1;
            continue;
        }
        std::uint8_t v = 0;
        for (int b = 0; b < 8; ++b)
            if (level(t0 + (1.5 + b) * r)) v = std::uint8_t(v | 1 << b);
        out.push_back(v); // a framing error still delivers the byte
        t = t0 + 9.5 * r;
    }
    return out;
}

namespace {

std::string hex4(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

std::string printable(const std::uint8_t* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return {};
    return s;
}

struct Inspection {
    const DeviceMemory& mem;

    std::string romVersion() const {
        return printable(mem.flash().data() +
                             (pyx::payload::kRomVersionAddress - DeviceMemory::kFlashBase),
                         pyx::payload::kVersionLength);
    }
    std::string chipVersion() const {
        return printable(mem.chip().data() + pyx::payload::kChipVersionAddress,
                         pyx::payload::kVersionLength);
    }
    std::uint16_t romCrc() const {
        return pyx::Crc16X25(mem.flash().data(), DeviceMemory::kFlashSize - DeviceMemory::kTopSize);
    }
    std::uint16_t romTopCrc() const {
        return pyx::Crc16X25(mem.flash().data() + DeviceMemory::kFlashSize - DeviceMemory::kTopSize,
                             DeviceMemory::kTopSize);
    }
    std::uint16_t chipCrc() const {
        return pyx::Crc16X25(mem.chip().data(), DeviceMemory::kChipImageSize);
    }
    // The loader's test: the application's product block, which an update programs last and
    // an erasure (top down) removes first, carries its marker and a readable version.
    bool loaderIntact() const {
        const std::uint8_t* v = mem.flash().data() + DeviceMemory::kFlashSize - 4;
        return !std::all_of(v, v + 4, [](std::uint8_t x) { return x == 0xFF; });
    }
    bool appIntact() const {
        const std::size_t at = pyx::payload::kRomInfoAddress - DeviceMemory::kFlashBase;
        const std::size_t n = sizeof pyx::payload::kRomInfoMarker - 1;
        return std::memcmp(mem.flash().data() + at, pyx::payload::kRomInfoMarker, n) == 0 &&
               !romVersion().empty();
    }
    int speedCode() const { return linkSpeedCodeOfBaud(xportBaud(mem.record()[17])); }

    std::string report() const {
        std::string r;
        r += "rom_version: " + romVersion() + "\n";
        r += "chip_version: " + chipVersion() + "\n";
        r += "rom_crc: " + hex4(romCrc()) + "\n";
        r += "rom_top_crc: " + hex4(romTopCrc()) + "\n";
        r += "chip_crc: " + hex4(chipCrc()) + "\n";
        r += std::string("app_intact: ") + (appIntact() ? "yes" : "no") + "\n";
        r += std::string("chip_intact: ") + (mem.chipValid() ? "yes" : "no") + "\n";
        r += "xport_speed_code: " + std::to_string(speedCode()) + "\n";
        return r;
    }
};

} // namespace

struct SimulatedRW::Impl : McuPort {
    Impl(pyx::Platform& p, SimConfig c) : platform(p), cfg(std::move(c)) {
        for (auto& f : cfg.faults)
            if (f.kind == FaultKind::DemandIdCode) f.place = "enter";
        book = FaultBook(cfg.faults);
        lastTick = platform.tick();
    }

    pyx::Platform& platform;
    SimConfig cfg;
    DeviceMemory mem;
    FaultBook book;
    std::string error;
    bool memoryOpen = false;

    std::unique_ptr<pyx::TcpServer> server;
    std::unique_ptr<pyx::UdpEndpoint> udp;
    std::shared_ptr<pyx::TcpStream> conn;
    std::vector<std::shared_ptr<pyx::TcpStream>> retired;
    std::shared_ptr<bool> alive; // timers of this power-on check it

    std::unique_ptr<Firmware> fw;
    bool bootMode = false;
    bool running = false, poweredOff = false, xportMuted = false;
    enum class Switch { None, Boot, Restart } pendingSwitch = Switch::None;
    bool slowNext = false, powerCutPending = false;

    // Time in ms on a continuous scale built from the 32-bit tick.
    std::uint32_t lastTick = 0;
    double clock = 0;
    int pendingDown = 0; // deliveries still scheduled
    double downBusy = 0, upBusy = 0, mcuTime = 0, channelDownUntil = -1, deafUntil = -1;
    int mcuBaud = kAppBaud;
    double busyTotal = 0, wireTotal = 0;
    int configWrites = 0;
    std::uint32_t rng = 0x2545F491u;

    double now() {
        const std::uint32_t t = platform.tick();
        clock += double(std::uint32_t(t - lastTick));
        lastTick = t;
        return clock;
    }
    int channelBaud() const { return xportBaud(mem.record()[17]); }

    // Runs fn at the moment when. The tick counts whole milliseconds and the true time lies up to
    // 1 ms past it, so the whole part of the delay lands on the moment on average; nothing adds
    // up over many exchanges, since every moment is computed from the ideal times.
    template <typename F> void at(double when, F fn) {
        const double delay = std::max(0.0, when - now());
        std::weak_ptr<bool> w = alive;
        platform.callLater(std::uint32_t(delay), [w, fn = std::move(fn)]() mutable {
            if (auto a = w.lock(); a && *a) fn();
        });
    }

    void logLine(const std::string& s) {
        if (cfg.logSink) cfg.logSink(s);
    }

    // --- McuPort ---
    Answer exchange(const std::string& place) override {
        const Fault* f = book.exchange(place);
        if (!f) return Answer::Normal;
        if (logging())
            logLine("fault " + faultKindName(f->kind) + " at " + place + " #" +
                    std::to_string(f->n));
        switch (f->kind) {
        case FaultKind::Nak:
            return Answer::Nak;
        case FaultKind::Corrupt:
            return Answer::Corrupt;
        case FaultKind::Slow:
            slowNext = true;
            return Answer::Normal;
        case FaultKind::Silence:
            return Answer::None;
        case FaultKind::XPortMute:
            xportMuted = true;
            return Answer::Normal;
        case FaultKind::Drop:
            dropConnection();
            return Answer::None;
        case FaultKind::PowerCut:
            powerCutPending = true;
            return Answer::None;
        case FaultKind::DemandIdCode:
            return Answer::Normal;
        }
        return Answer::Normal;
    }
    bool demandIdCode() override {
        return cfg.requireIdCode || book.plannedNow("enter", FaultKind::DemandIdCode) != nullptr;
    }
    void busy(double ms) override {
        if (cfg.fast) return;
        mcuTime += ms;
        busyTotal += ms;
    }
    void send(const pyx::Bytes& bytes) override {
        if (bytes.empty()) return;
        if (slowNext) {
            slowNext = false;
            mcuTime += kSlowReplyMs;
        }
        const double start = std::max(mcuTime, upBusy);
        const double dur = cfg.fast ? 0.0 : double(bytes.size()) * 10000.0 / mcuBaud;
        upBusy = start + dur;
        wireTotal += dur;
        if (logging()) logLine("mcu > " + hexText(bytes.data(), bytes.size()));
        const int txBaud = mcuBaud;
        at(upBusy, [this, bytes, txBaud] {
            if (now() < channelDownUntil) return; // the XPort's channel is restarting
            const pyx::Bytes got = uartReceive(bytes, txBaud, channelBaud());
            if (conn && conn->isConnected() && !got.empty()) conn->send(got);
        });
    }
    void setBaud(int bps) override { mcuBaud = bps; }
    void enterBootMode() override { pendingSwitch = Switch::Boot; }
    void restart() override { pendingSwitch = Switch::Restart; }
    DeviceMemory& memory() override { return mem; }
    const pyx::DeploymentKeys& keys() const override { return cfg.keys; }
    std::uint32_t random() override {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    }
    bool logging() const override { return bool(cfg.logSink); }
    void log(const std::string& line) override { logLine(line); }

    // --- the microcontroller ---
    void runBoot(double listenFrom) {
        fw = std::make_unique<BootProgram>(*this);
        bootMode = true;
        mcuBaud = kMatchBaud;
        deafUntil = listenFrom;
        if (logging()) logLine("mcu: boot program waits for bit-rate matching");
    }
    void runApp(double listenFrom) {
        fw = std::make_unique<RWApplication>(*this);
        bootMode = false;
        mcuBaud = kAppBaud;
        deafUntil = listenFrom;
        if (logging()) logLine("mcu: application runs");
    }
    // Power-up or restart. At power-up with the boot request set the microcontroller waits in
    // boot mode whatever the flash holds; the request is taken at power-up only, so the restart
    // that ends an update starts the firmware just written. Otherwise the reset vector starts the
    // loader in the top 16 KiB, which starts the application when it is intact and else waits in
    // boot mode; without a reset vector (the top erased by a rewrite that did not finish) nothing
    // runs at all.
    void loader(double listenFrom, bool powerUp) {
        const Inspection state{mem};
        if ((powerUp && cfg.boot) || (state.loaderIntact() && !state.appIntact())) {
            runBoot(listenFrom);
        } else if (state.loaderIntact()) {
            runApp(listenFrom + (powerUp ? 0 : kAppStartMs));
        } else {
            fw.reset();
            bootMode = false;
            if (logging()) logLine("mcu: no reset vector, nothing runs");
        }
    }
    void applyPendingSwitch() {
        const Switch s = pendingSwitch;
        pendingSwitch = Switch::None;
        const double after = std::max(upBusy, now());
        if (s == Switch::Boot) runBoot(after + kBootEntryMs);
        if (s == Switch::Restart) loader(after + kBootEntryMs, false);
    }

    void deliverDown(pyx::Bytes chunk) {
        const double t = now();
        if (t < channelDownUntil) return; // lost while the channel restarts
        const int txBaud = channelBaud();
        const double start = std::max(t, downBusy);
        const double dur = cfg.fast ? 0.0 : double(chunk.size()) * 10000.0 / std::max(txBaud, 300);
        downBusy = start + dur;
        wireTotal += dur;
        const double end = downBusy;
        auto deliver = [this, chunk = std::move(chunk), txBaud, end] {
            if (!fw || poweredOff || end < deafUntil || end < channelDownUntil) return;
            const pyx::Bytes got = uartReceive(chunk, txBaud, mcuBaud);
            mcuTime = std::max(mcuTime, end);
            fw->receive(got.data(), got.size());
            if (powerCutPending) return powerCut();
            applyPendingSwitch();
        };
        // Bytes that are through within the millisecond go to the microcontroller at once (it
        // works on their ideal time), unless earlier ones are still on the way.
        if (end - t < 1.0 && pendingDown == 0) return deliver();
        ++pendingDown;
        at(end, [this, deliver = std::move(deliver)]() mutable {
            --pendingDown;
            deliver();
        });
    }

    void onTcpReadable(const std::shared_ptr<pyx::TcpStream>& s) {
        pyx::Bytes chunk(s->bytesAvailable());
        chunk.resize(s->read(chunk.data(), chunk.size()));
        if (s != conn || chunk.empty() || !running) return;
        deliverDown(std::move(chunk));
    }
    void retire(std::shared_ptr<pyx::TcpStream> s) {
        if (!s) return;
        retired.push_back(std::move(s));
        platform.callLater(0, [this, w = std::weak_ptr<bool>(alive)] {
            if (w.lock()) retired.clear();
        });
    }
    void dropConnection() {
        if (!conn) return;
        if (logging()) logLine("xport: connection dropped");
        conn->close();
        retire(std::move(conn));
        conn.reset();
    }
    void onConnection(std::shared_ptr<pyx::TcpStream> s) {
        if (!running) {
            s->close();
            retire(std::move(s));
            return;
        }
        if (conn) { // one connection at a time: the newer one wins
            conn->close();
            retire(std::move(conn));
        }
        conn = s;
        std::weak_ptr<pyx::TcpStream> ws = s;
        s->setHandlers({nullptr,
                        [this, ws] {
                            auto st = ws.lock();
                            if (st && st == conn) {
                                retire(std::move(conn));
                                conn.reset();
                            }
                        },
                        [this, ws] {
                            if (auto st = ws.lock()) onTcpReadable(st);
                        },
                        nullptr});
        if (logging()) logLine("xport: connection from " + s->peerAddress());
    }

    // --- the XPort's UDP configuration ---
    void onDatagram(const pyx::Datagram& d) {
        if (!running || xportMuted || d.data.size() < 4 || d.data[0] || d.data[1] || d.data[2])
            return;
        const std::uint8_t fn = d.data[3];
        if (fn != 0xF8 && fn != 0xFD && fn != 0xF6) return;
        if (fn == 0xFD && d.data.size() < 4 + DeviceMemory::kRecordSize) return;
        if (logging()) logLine("xport < " + hexText(d.data.data(), 4));
        const Answer a = exchange("xport");
        if (powerCutPending) return powerCut();
        if (a == Answer::None) return;
        if (xportMuted) return; // muted by this very exchange
        pyx::Bytes r{0, 0, 0, 0};
        if (a == Answer::Nak) {
            r[3] = 0xFA; // refused; nothing read or written
        } else if (fn == 0xF8) {
            r[3] = 0xF9;
            r.insert(r.end(), mem.record().begin(), mem.record().end());
        } else if (fn == 0xFD) {
            r[3] = 0xFB;
            const int before = channelBaud();
            mem.setRecord(d.data.data() + 4);
            ++configWrites;
            // The module restarts its serial channel; bytes on the way are lost.
            channelDownUntil = now() + kChannelRestartMs;
            downBusy = upBusy = 0;
            if (logging())
                logLine("xport: serial channel " + std::to_string(before) + " -> " +
                        std::to_string(channelBaud()) + " bit/s, restarting");
        } else { // identity
            r[3] = 0xF7;
            r.resize(30, 0);
            r[6] = 0x80; // firmware 6.8
            r[7] = 0x06;
            r[8] = 'X';
            r[9] = '5';
            const std::uint8_t mac[6] = {0x00, 0x20, 0x4A, 0x9C, 0x31, 0x07};
            std::copy(mac, mac + 6, r.begin() + 24);
        }
        if (a == Answer::Corrupt) r.pop_back(); // one byte short
        const bool slow = slowNext;
        slowNext = false;
        at(now() + (slow ? kSlowReplyMs : 0), [this, r, to = d.fromAddress, port = d.fromPort] {
            if (udp && !xportMuted) udp->sendTo(to, port, r);
        });
    }

    // --- power ---
    bool start() {
        if (running) return true;
        error.clear();
        if (!memoryOpen) {
            if (!mem.open(cfg.stateDir, error)) return false;
            memoryOpen = true;
        }
        closedStreams.clear();
        closedServer.reset();
        closedUdp.reset();
        alive = std::make_shared<bool>(true);
        poweredOff = xportMuted = slowNext = powerCutPending = false;
        pendingSwitch = Switch::None;
        downBusy = upBusy = mcuTime = 0;
        pendingDown = 0;
        channelDownUntil = deafUntil = -1;
        udp = platform.createUdpEndpoint();
        udp->setOnDatagram([this](const pyx::Datagram& d) { onDatagram(d); });
        if (!udp->bind(cfg.address, cfg.udpPort)) {
            error = "cannot bind UDP " + cfg.address + ":" + std::to_string(cfg.udpPort);
            udp.reset();
            return false;
        }
        server = platform.createTcpServer();
        server->setOnConnection([this](std::shared_ptr<pyx::TcpStream> s) { onConnection(s); });
        if (!server->listen(cfg.address, cfg.tcpPort)) {
            error = "cannot listen on TCP " + cfg.address + ":" + std::to_string(cfg.tcpPort);
            server.reset();
            udp.reset();
            return false;
        }
        running = true;
        rng ^= platform.tick(); // challenges differ from one power-up to the next
        if (rng == 0) rng = 0x2545F491u;
        loader(now(), true);
        return true;
    }
    // Endpoints closed by stop() are kept until the next start (stop may run inside one of
    // their own handlers).
    std::vector<std::shared_ptr<pyx::TcpStream>> closedStreams;
    std::unique_ptr<pyx::TcpServer> closedServer;
    std::unique_ptr<pyx::UdpEndpoint> closedUdp;

    void stop() {
        if (!running) return;
        running = false;
        *alive = false;
        if (conn) conn->close();
        closedStreams = std::move(retired);
        if (conn) closedStreams.push_back(std::move(conn));
        conn.reset();
        retired.clear();
        if (server) server->close();
        if (udp) udp->close();
        closedServer = std::move(server);
        closedUdp = std::move(udp);
    }
    void powerCut() {
        powerCutPending = false;
        if (logging()) logLine("power cut");
        stop();
        poweredOff = true;
        if (cfg.onPowerCut) cfg.onPowerCut();
    }
};

SimulatedRW::SimulatedRW(pyx::Platform& platform, SimConfig config)
    : d_(std::make_unique<Impl>(platform, std::move(config))) {
    if (d_->cfg.verbose && !d_->cfg.logSink)
        d_->cfg.logSink = [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); };
}

SimulatedRW::~SimulatedRW() {
    d_->stop();
}

bool SimulatedRW::start() {
    return d_->start();
}
void SimulatedRW::stop() {
    d_->stop();
}
bool SimulatedRW::powerCycle() {
    d_->stop();
    return d_->start();
}
const std::string& SimulatedRW::lastError() const {
    return d_->error;
}
bool SimulatedRW::running() const {
    return d_->running;
}
bool SimulatedRW::poweredOff() const {
    return d_->poweredOff;
}
bool SimulatedRW::inBootMode() const {
    return d_->bootMode;
}

std::string SimulatedRW::romVersion() const {
    return Inspection{d_->mem}.romVersion();
}
std::string SimulatedRW::chipVersion() const {
    return Inspection{d_->mem}.chipVersion();
}
std::uint16_t SimulatedRW::romCrc() const {
    return Inspection{d_->mem}.romCrc();
}
std::uint16_t SimulatedRW::romTopCrc() const {
    return Inspection{d_->mem}.romTopCrc();
}
std::uint16_t SimulatedRW::chipCrc() const {
    return Inspection{d_->mem}.chipCrc();
}
bool SimulatedRW::appIntact() const {
    return Inspection{d_->mem}.appIntact();
}
bool SimulatedRW::loaderIntact() const {
    return Inspection{d_->mem}.loaderIntact();
}
bool SimulatedRW::chipIntact() const {
    return d_->mem.chipValid();
}
int SimulatedRW::xportSpeedCode() const {
    return Inspection{d_->mem}.speedCode();
}
const std::vector<std::uint8_t>& SimulatedRW::flash() const {
    return d_->mem.flash();
}
const std::vector<std::uint8_t>& SimulatedRW::chipMemory() const {
    return d_->mem.chip();
}
int SimulatedRW::count(const std::string& place) const {
    return d_->book.count(place);
}
double SimulatedRW::busyMs() const {
    return d_->busyTotal;
}
double SimulatedRW::wireMs() const {
    return d_->wireTotal;
}
int SimulatedRW::xportConfigWrites() const {
    return d_->configWrites;
}

bool SimulatedRW::inspect(const std::string& stateDir, std::string& report, std::string& error) {
    DeviceMemory mem;
    if (!mem.loadReadOnly(stateDir, error)) return false;
    report = Inspection{mem}.report();
    return true;
}

} // namespace pyxsim
