#include "SimulatedRW.h"

#include "BootProgram.h"
#include "DeviceMemory.h"
#include "DeviceTiming.h"
#include "HexText.h"
#include "McuPort.h"
#include "RWApplication.h"
#include "SimClock.h"

#include <algorithm>
#include <cstdio>

namespace pyx::sim {

namespace {

XPortConfig xportConfig(const SimConfig& c) {
    return {c.address, c.tcpPort,        c.udpPort, c.connectHost,
            c.connectPort, c.xportRestartMs, c.mac};
}

} // namespace

struct SimulatedRW::Impl : McuPort, XPortBoard {
    Impl(pyx::Platform& p, SimConfig c)
        : cfg(std::move(c)), clock(p),
          xport(clock, mem, *this, xportConfig(cfg), cfg.fast, wireTotal),
          hostSender(clock, cfg.fast, wireTotal) {
        for (auto& f : cfg.faults)
            if (f.kind == FaultKind::DemandIdCode) f.place = "enter";
        book = FaultBook(cfg.faults);
    }

    SimConfig cfg;
    double wireTotal = 0, busyTotal = 0; // line time (both directions) and device work, ms
    SimClock clock;
    DeviceMemory mem;
    XPort xport;
    FaultBook book;
    std::string error;
    bool memoryOpen = false;

    std::unique_ptr<Firmware> fw;
    McuRuns runs = McuRuns::Nothing;
    bool running = false, poweredOff = false;
    enum class Switch { None, Boot, Restart } pendingSwitch = Switch::None;
    bool slowNext = false, powerCutPending = false;
    // The next reply on the serial line loses a byte in its middle, or is cut by a power failure
    // half-way.
    bool loseByteNext = false, cutMidReplyNext = false;

    // The microcontroller's serial port: its transmitter's queue, its own working time, when it
    // starts listening after a reset, and its speed.
    double upBusy = 0, mcuTime = 0, deafUntil = -1;
    int mcuBaud = kAppBaud;
    int nextBaud = 0; // the speed from nextBaudAt on (0: none set)
    double nextBaudAt = 0;
    std::uint32_t rng = 0x2545F491u;

    // A further host on the line (the program's pseudo-terminal).
    LineHost* host = nullptr;
    LineSender hostSender;

    void logLine(const std::string& s) {
        if (cfg.logSink) cfg.logSink(s);
    }

    // --- faults (McuPort and XPortBoard) ---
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
            xport.mute();
            return Answer::Normal;
        case FaultKind::Drop:
            xport.dropConnection();
            return Answer::None;
        case FaultKind::PowerCut:
            powerCutPending = true;
            return Answer::None;
        case FaultKind::DemandIdCode:
            return Answer::Normal;
        case FaultKind::LoseByte:
            // A datagram is not a byte stream: it loses its last byte.
            if (place == "xport") return Answer::Corrupt;
            loseByteNext = true;
            return Answer::Normal;
        case FaultKind::CutMidReply:
            if (place == "xport") {
                powerCutPending = true;
                return Answer::None;
            }
            cutMidReplyNext = true;
            return Answer::Normal;
        }
        return Answer::Normal;
    }
    bool cutPowerIfPending() override {
        if (!powerCutPending) return false;
        powerCut();
        return true;
    }
    bool takeSlowReply() override {
        const bool slow = slowNext;
        slowNext = false;
        return slow;
    }
    bool demandIdCode() override {
        return cfg.requireIdCode || book.plannedNow("enter", FaultKind::DemandIdCode) != nullptr;
    }

    // --- McuPort ---
    void busy(double ms) override {
        if (cfg.fast) return;
        ms *= cfg.busyScale;
        mcuTime += ms;
        busyTotal += ms;
    }
    void send(const pyx::Bytes& given) override {
        if (given.empty()) return;
        pyx::Bytes bytes = given;
        if (slowNext) {
            slowNext = false;
            mcuTime += kSlowReplyMs;
        }
        if (loseByteNext) {
            loseByteNext = false;
            bytes.erase(bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
            if (bytes.empty()) return;
        }
        if (cutMidReplyNext) {
            cutMidReplyNext = false;
            // Half of the reply leaves before the power fails; a one-byte reply never leaves.
            bytes.resize(bytes.size() / 2);
            const double at =
                std::max(mcuTime, upBusy) + (cfg.fast ? 0.0 : lineMs(bytes.size(), mcuBaud));
            if (!bytes.empty()) sendNow(bytes);
            clock.at(at, [this] { powerCut(); });
            return;
        }
        sendNow(bytes);
    }
    void sendNow(const pyx::Bytes& bytes) {
        const double start = std::max(mcuTime, upBusy);
        const double dur = cfg.fast ? 0.0 : lineMs(bytes.size(), mcuBaud);
        upBusy = start + dur;
        wireTotal += dur;
        if (logging()) logLine("mcu > " + hexText(bytes.data(), bytes.size()));
        const int txBaud = mcuBaud;
        clock.at(upBusy, [this, bytes, txBaud] {
            xport.fromMcu(bytes, txBaud);
            if (host) host->fromMcu(bytes, txBaud);
        });
    }
    void setBaud(int bps) override {
        mcuBaud = bps;
        nextBaud = 0;
    }
    void setBaudAfterSent(int bps) override {
        nextBaud = bps;
        nextBaudAt = std::max(mcuTime, upBusy) + (cfg.fast ? 0.0 : 1000.0 / double(mcuBaud));
    }
    // The speed change set for a moment, once that moment has come.
    void settleBaud(double t) {
        if (nextBaud == 0 || t < nextBaudAt) return;
        mcuBaud = nextBaud;
        nextBaud = 0;
    }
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
        fw = std::make_unique<BootProgram>(*this, cfg.matchZeros);
        runs = McuRuns::BootProgram;
        mcuBaud = kMatchBaud;
        nextBaud = 0;
        deafUntil = listenFrom;
        if (logging()) logLine("mcu: boot program waits for bit-rate matching");
    }
    void runApp(double listenFrom) {
        fw = std::make_unique<RWApplication>(*this);
        runs = McuRuns::Application;
        mcuBaud = kAppBaud;
        nextBaud = 0;
        deafUntil = listenFrom;
        if (logging()) logLine("mcu: application runs");
    }
    // Power-up or restart: the loader decides (Loader.h); the boot request is taken at power-up
    // only, so the restart that ends an update starts the firmware just written.
    void reset(double listenFrom, bool powerUp) {
        switch (loaderChoice(mem, powerUp && cfg.boot)) {
        case McuRuns::BootProgram:
            runBoot(listenFrom);
            break;
        case McuRuns::Application:
            runApp(listenFrom + (powerUp ? 0 : cfg.appStartMs));
            break;
        case McuRuns::Nothing:
            fw.reset();
            runs = McuRuns::Nothing;
            if (logging()) logLine("mcu: no reset vector, nothing runs");
            break;
        }
    }
    void applyPendingSwitch() {
        const Switch s = pendingSwitch;
        pendingSwitch = Switch::None;
        const double after = std::max(upBusy, clock.now());
        if (s == Switch::Boot) runBoot(after + cfg.bootEntryMs);
        if (s == Switch::Restart) reset(after + cfg.bootEntryMs, false);
    }

    // --- the microcontroller's receiving end of the serial line ---
    void lineIn(const pyx::Bytes& bytes, int baud, double end) override {
        if (!fw || poweredOff || end < deafUntil) return;
        mcuTime = std::max(mcuTime, end);
        // Bytes through before the moment of a speed change still meet the old speed.
        settleBaud(end);
        // While the boot program measures the host's bit rate it sees each byte with the rate it
        // came at; then its receiver runs at the rate it chose.
        std::size_t i = 0;
        for (; i < bytes.size() && fw && fw->measuringBitRate(); ++i)
            fw->receiveMeasured(bytes[i], baud);
        if (i < bytes.size() && fw) {
            const pyx::Bytes rest(bytes.begin() + std::ptrdiff_t(i), bytes.end());
            const pyx::Bytes got = uartReceive(rest, baud, mcuBaud);
            fw->receive(got.data(), got.size());
        }
        if (cutPowerIfPending()) return;
        applyPendingSwitch();
    }

    // --- power ---
    bool start() {
        if (running) return true;
        error.clear();
        if (!memoryOpen) {
            if (!cfg.factoryFlash.empty() || !cfg.factoryChip.empty())
                mem.setFactoryFirmware(cfg.factoryFlash, cfg.factoryChip);
            if (!mem.open(cfg.stateDir, error)) return false;
            memoryOpen = true;
        }
        clock.powerOn();
        poweredOff = slowNext = powerCutPending = loseByteNext = cutMidReplyNext = false;
        pendingSwitch = Switch::None;
        upBusy = mcuTime = 0;
        deafUntil = -1;
        hostSender.reset();
        if (!xport.start(error)) {
            clock.powerOff();
            return false;
        }
        running = true;
        rng ^= clock.platform().tick(); // challenges differ from one power-up to the next
        if (rng == 0) rng = 0x2545F491u;
        reset(clock.now(), true);
        return true;
    }
    void stop() {
        if (!running) return;
        running = false;
        clock.powerOff();
        xport.stop();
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
void SimulatedRW::inject(FaultKind kind) {
    if (!d_->running) return;
    if (d_->logging()) d_->logLine("fault " + faultKindName(kind) + " now");
    switch (kind) {
    case FaultKind::PowerCut:
        d_->powerCut();
        break;
    case FaultKind::Drop:
        d_->xport.dropConnection();
        break;
    case FaultKind::XPortMute:
        d_->xport.mute();
        break;
    default:
        break;
    }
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
    return d_->runs == McuRuns::BootProgram;
}
McuRuns SimulatedRW::mcuRuns() const {
    return d_->runs;
}

void SimulatedRW::attachLineHost(LineHost* host) {
    d_->host = host;
}
void SimulatedRW::lineHostSend(pyx::Bytes bytes, int baud) {
    if (!d_->running || bytes.empty()) return;
    d_->hostSender.send(std::move(bytes), baud, [this](const pyx::Bytes& b, int bd, double end) {
        d_->lineIn(b, bd, end);
    });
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
    return d_->xport.configWrites();
}
double SimulatedRW::xportRestartMs() const {
    return d_->xport.restartedMs();
}
int SimulatedRW::appRestartMs() const {
    return d_->cfg.bootEntryMs + d_->cfg.appStartMs;
}

bool SimulatedRW::inspect(const std::string& stateDir, std::string& report, std::string& error) {
    DeviceMemory mem;
    if (!mem.loadReadOnly(stateDir, error)) return false;
    report = Inspection{mem}.report();
    return true;
}

} // namespace pyx::sim
