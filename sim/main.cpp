// pyx-rw-sim: the simulated R/W on real sockets (usage: kHelp below).
//
// SIGTERM and SIGINT stop it gracefully (the state is on disk already, so nothing is lost);
// SIGKILL is a power cut.
#include "FirmwareMemory.h"
#include "PseudoTerminal.h"
#include "SimulatedRW.h"

#include "fs/FileWrite.h"
#include "platform/QtPlatform.h"
#include "platform/StopSignals.h"
#include "text/Decimal.h"
#include "text/Options.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char kUsage[] =
    "usage: pyx-rw-sim --state DIR [--addr 127.0.0.2] [--tcp-port 9004] [--udp-port 30718]\n"
    "                  [--fast] [--boot] [--keys FILE] [--fault KIND:PLACE[:N]]... [--verbose]\n"
    "                  [--report FILE] [--connect HOST:PORT] [--pty PATH]\n"
    "                  [--control-firmware FILE.mot] [--chip-firmware FILE.hex]\n"
    "                  [--xport-restart MS] [--match-zeros N] [--mac M]\n"
    "       pyx-rw-sim --state DIR --inspect\n"
    "       pyx-rw-sim --help\n";

const char kHelp[] =
    "NAME\n"
    "    pyx-rw-sim - a simulated PYX R/W (XPort, RX boot program, R/W application, chip)\n"
    "\n"
    "SYNOPSIS\n"
    "    pyx-rw-sim --state DIR [OPTIONS]\n"
    "    pyx-rw-sim --state DIR --inspect\n"
    "    pyx-rw-sim --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Runs an R/W on loopback: the XPort's TCP port carries the microcontroller's serial line\n"
    "    and its UDP port answers the configuration protocol. Its memories (the XPort's setup\n"
    "    record, the 256 KiB flash, the chip) live in DIR/rw-memory.bin, always current on disk;\n"
    "    a new DIR is a factory-fresh R/W with the generated older firmware pair. SIGTERM and\n"
    "    SIGINT stop it (nothing is lost); SIGKILL is a power cut. --inspect prints the memory's\n"
    "    versions, CRCs and the XPort's settings as \"key: value\" lines and exits.\n"
    "\n"
    "OPTIONS\n"
    "    --addr A              the R/W's IPv4 address (127.0.0.2).\n"
    "    --tcp-port P          the XPort's TCP port (9004).\n"
    "    --udp-port P          the XPort's configuration port (30718).\n"
    "    --mac M               the XPort's MAC address (default 00-20-4A and the address's last\n"
    "                          three bytes: 00-20-4A-00-00-02 for 127.0.0.2).\n"
    "    --fast                no line timing and no busy times: as fast as the host goes.\n"
    "    --boot                power up waiting in boot mode (the rewrite case).\n"
    "    --keys FILE           the deployment keys the R/W expects (default: the build's).\n"
    "    --fault KIND:PLACE[:N] a fault to play, any number of times (sim/README.md lists them).\n"
    "    --verbose             log every exchange on standard error.\n"
    "    --report FILE         keep busy and line times in FILE, for a benchmark.\n"
    "    --connect HOST:PORT   the XPort also connects out to HOST:PORT (HOST an IPv4 address),\n"
    "                          at power-up and again after a refusal or an ended connection;\n"
    "                          it still takes connections on its TCP port.\n"
    "    --pty PATH            also offer the serial line as a pseudo-terminal linked at PATH.\n"
    "    --control-firmware FILE.mot, --chip-firmware FILE.hex\n"
    "                          a new DIR starts with this firmware instead of the generated\n"
    "                          older pair (each on its own; an existing DIR keeps its memory), to\n"
    "                          rehearse an update with the firmware a build carries.\n"
    "    --xport-restart MS    how long the XPort takes to restart after a configuration write\n"
    "                          or a reset (2000; modules take 1500 to 5000).\n"
    "    --match-zeros N       the 00h bytes the boot program's bit-rate matching takes before\n"
    "                          it answers (10; 1 to 30).\n"
    "\n"
    "EXIT STATUS\n"
    "    0 stopped by a signal; 2 wrong arguments, a file that does not load, a port or state\n"
    "    that cannot be had; 3 a power-cut fault ended it.\n";

int fail(const std::string& text) {
    std::fprintf(stderr, "pyx-rw-sim: %s\n", text.c_str());
    return 2;
}

// "HOST:PORT" with HOST a dotted IPv4 address.
bool parseEndpoint(const std::string& s, std::string& host, std::uint16_t& port) {
    const auto colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    std::array<std::uint8_t, 4> ip{};
    host = s.substr(0, colon);
    if (!pyx::sim::record::parseIPv4(host, ip)) return false;
    const auto p = pyx::ParseDecimal(s.substr(colon + 1), 1, 65535);
    if (p) port = std::uint16_t(*p);
    return p.has_value();
}

// What the microcontroller runs at power-up, as the start line tells it.
const char* runsText(pyx::sim::McuRuns runs) {
    switch (runs) {
    case pyx::sim::McuRuns::Application:
        return "application running";
    case pyx::sim::McuRuns::BootProgram:
        return "waiting in boot mode";
    case pyx::sim::McuRuns::Nothing:
        break;
    }
    return "nothing running (no reset vector: power up with --boot to rewrite)";
}

// The time the device worked and its line carried bytes, kept current in a small file for a
// benchmark that runs the simulator as a separate process.
class Report {
public:
    explicit Report(std::string path) : path_(std::move(path)) {}
    bool enabled() const { return !path_.empty(); }
    // Rewrites the file when the figures changed since the last write (always when forced).
    void write(const pyx::sim::SimulatedRW& rw, bool force) {
        if (!enabled()) return;
        char text[240];
        std::snprintf(text, sizeof text,
                      "busy_ms: %.3f\nwire_ms: %.3f\nxport_writes: %d\nxport_restart_ms: %.3f\n"
                      "app_restart_ms: %d\n",
                      rw.busyMs(), rw.wireMs(), rw.xportConfigWrites(), rw.xportRestartMs(),
                      rw.appRestartMs());
        if (!force && last_ == text) return;
        std::string why;
        if (!pyx::WriteFileWhole(QString::fromStdString(path_), QByteArray(text), &why)) {
            if (!failed_)
                std::fprintf(stderr, "pyx-rw-sim: cannot write %s (%s)\n", path_.c_str(),
                             why.c_str());
            failed_ = true;
            return;
        }
        last_ = text;
    }

private:
    std::string path_, last_;
    bool failed_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pyx::sim::SimConfig cfg;
    bool inspect = false, haveState = false;
    std::string keysFile, reportFile, ptyPath;
    pyx::OptionReader args(argc, argv);
    const auto port = [&args](std::uint16_t& out) {
        if (const auto p = args.number(1, 65535, "a port number")) out = std::uint16_t(*p);
    };
    while (args.next()) {
        std::optional<std::string> v;
        if (args.is("--state")) {
            if ((v = args.value())) {
                cfg.stateDir = *v;
                haveState = !v->empty();
            }
        } else if (args.is("--addr")) {
            if ((v = args.value())) cfg.address = *v;
        } else if (args.is("--mac")) {
            std::array<std::uint8_t, 6> mac{};
            if ((v = args.value()) && !pyx::sim::record::parseMac(*v, mac))
                return fail("bad MAC address for --mac (six hexadecimal pairs joined by - or :): " +
                            *v);
            cfg.mac = mac;
        } else if (args.is("--tcp-port")) {
            port(cfg.tcpPort);
        } else if (args.is("--udp-port")) {
            port(cfg.udpPort);
        } else if (args.is("--keys")) {
            if ((v = args.value())) keysFile = *v;
        } else if (args.is("--fault")) {
            if ((v = args.value())) {
                pyx::sim::Fault f;
                std::string err;
                if (!pyx::sim::parseFault(*v, f, err)) return fail(err);
                cfg.faults.push_back(f);
            }
        } else if (args.is("--fast")) {
            cfg.fast = true;
        } else if (args.is("--boot")) {
            cfg.boot = true;
        } else if (args.is("--verbose")) {
            cfg.verbose = true;
        } else if (args.is("--connect")) {
            if ((v = args.value()) && !parseEndpoint(*v, cfg.connectHost, cfg.connectPort))
                return fail("bad address for --connect (HOST:PORT, HOST an IPv4 address): " + *v);
        } else if (args.is("--pty")) {
            if ((v = args.value())) ptyPath = *v;
        } else if (args.is("--report")) {
            if ((v = args.value())) reportFile = *v;
        } else if (args.is("--control-firmware")) {
            std::string err;
            if ((v = args.value()) && !pyx::sim::loadControlFirmware(*v, cfg.factoryFlash, err))
                return fail(err);
        } else if (args.is("--chip-firmware")) {
            std::string err;
            if ((v = args.value()) && !pyx::sim::loadChipFirmware(*v, cfg.factoryChip, err))
                return fail(err);
        } else if (args.is("--xport-restart")) {
            if (const auto ms = args.number(0, 60000, "milliseconds"))
                cfg.xportRestartMs = int(*ms);
        } else if (args.is("--match-zeros")) {
            if (const auto n = args.number(pyx::sim::kMatchZerosMin, pyx::sim::kMatchZerosMax,
                                           "a count of 00h bytes"))
                cfg.matchZeros = int(*n);
        } else if (args.is("--inspect")) {
            inspect = true;
        } else if (args.is("--help") || args.is("-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else {
            args.unknown();
        }
    }
    if (args.failed()) {
        std::fputs(kUsage, stderr);
        return fail(args.error());
    }
    if (!haveState) {
        std::fputs(kUsage, stderr);
        return fail("--state DIR is required");
    }

    if (inspect) {
        std::string report, err;
        if (!pyx::sim::SimulatedRW::inspect(cfg.stateDir, report, err)) return fail(err);
        std::fputs(report.c_str(), stdout);
        return 0;
    }

    if (!keysFile.empty()) {
        std::string err;
        if (!pyx::DeploymentKeys::load(keysFile, cfg.keys, err)) return fail(err);
    }
    Report report(reportFile);
    const pyx::sim::SimulatedRW* device = nullptr;
    // Killing the process is a power cut: every change is on disk already.
    cfg.onPowerCut = [&report, &device] {
        if (device) report.write(*device, true);
        std::fprintf(stderr, "pyx-rw-sim: power cut\n");
        std::fflush(nullptr);
        std::_Exit(3);
    };

    // SIGTERM and SIGINT end the event loop instead of the process.
    if (!pyx::CallOnStopSignals(&app, {SIGTERM, SIGINT}, [](int) { QCoreApplication::quit(); }))
        return fail("cannot handle SIGTERM");

    pyx::QtPlatform platform;
    pyx::sim::SimulatedRW rw(platform, cfg);
    device = &rw;
    if (!rw.start()) return fail(rw.lastError());
    pyx::sim::PseudoTerminal pty(rw);
    if (!ptyPath.empty()) {
        std::string err;
        if (!pty.open(ptyPath, err)) return fail(err);
    }
    QTimer reportTimer;
    if (report.enabled()) {
        report.write(rw, true);
        QObject::connect(&reportTimer, &QTimer::timeout, [&] { report.write(rw, false); });
        reportTimer.start(100);
    }
    std::printf("pyx-rw-sim: R/W at %s, TCP %u, UDP %u, %s\n", cfg.address.c_str(),
                unsigned(cfg.tcpPort), unsigned(cfg.udpPort), runsText(rw.mcuRuns()));
    if (!cfg.connectHost.empty())
        std::printf("pyx-rw-sim: XPort connects to %s:%u\n", cfg.connectHost.c_str(),
                    unsigned(cfg.connectPort));
    if (!ptyPath.empty())
        std::printf("pyx-rw-sim: serial line at %s (%s)\n", ptyPath.c_str(),
                    pty.terminalName().c_str());
    std::fflush(stdout);
    const int code = app.exec();
    rw.stop();
    report.write(rw, true);
    return code;
}
