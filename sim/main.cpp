// pyx-rw-sim: the simulated R/W on real sockets.
//
//   pyx-rw-sim --state DIR [--addr 127.0.0.2] [--tcp-port 9004] [--udp-port 30718] [--fast]
//              [--boot] [--keys FILE] [--fault KIND:PLACE[:N]]... [--verbose]
//   pyx-rw-sim --state DIR --inspect
#include "SimulatedRW.h"

#include "platform/QtPlatform.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kUsage[] =
    "usage: pyx-rw-sim --state DIR [--addr 127.0.0.2] [--tcp-port 9004] [--udp-port 30718]\n"
    "                  [--fast] [--boot] [--keys FILE] [--fault KIND:PLACE[:N]]... [--verbose]\n"
    "       pyx-rw-sim --state DIR --inspect\n";

int fail(const std::string& text) {
    std::fprintf(stderr, "pyx-rw-sim: %s\n", text.c_str());
    return 2;
}

bool parsePort(const std::string& s, std::uint16_t& out) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long v = std::stol(s);
    if (v < 1 || v > 65535) return false;
    out = std::uint16_t(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pyxsim::SimConfig cfg;
    bool inspect = false, haveState = false;
    std::string keysFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--state" && value(v)) {
            cfg.stateDir = v;
            haveState = !v.empty();
        } else if (a == "--addr" && value(v)) {
            cfg.address = v;
        } else if (a == "--tcp-port" && value(v)) {
            if (!parsePort(v, cfg.tcpPort)) return fail("bad TCP port: " + v);
        } else if (a == "--udp-port" && value(v)) {
            if (!parsePort(v, cfg.udpPort)) return fail("bad UDP port: " + v);
        } else if (a == "--keys" && value(v)) {
            keysFile = v;
        } else if (a == "--fault" && value(v)) {
            pyxsim::Fault f;
            std::string err;
            if (!pyxsim::parseFault(v, f, err)) return fail(err);
            cfg.faults.push_back(f);
        } else if (a == "--fast") {
            cfg.fast = true;
        } else if (a == "--boot") {
            cfg.boot = true;
        } else if (a == "--verbose") {
            cfg.verbose = true;
        } else if (a == "--inspect") {
            inspect = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return fail("unknown or incomplete argument: " + a);
        }
    }
    if (!haveState) {
        std::fputs(kUsage, stderr);
        return fail("--state DIR is required");
    }

    if (inspect) {
        std::string report, err;
        if (!pyxsim::SimulatedRW::inspect(cfg.stateDir, report, err)) return fail(err);
        std::fputs(report.c_str(), stdout);
        return 0;
    }

    if (!keysFile.empty()) {
        std::string err;
        if (!pyx::DeploymentKeys::load(keysFile, cfg.keys, err)) return fail(err);
    }
    // Killing the process is a power cut: every change is on disk already.
    cfg.onPowerCut = [] {
        std::fprintf(stderr, "pyx-rw-sim: power cut\n");
        std::fflush(nullptr);
        std::_Exit(3);
    };

    pyx::QtPlatform platform;
    pyxsim::SimulatedRW rw(platform, cfg);
    if (!rw.start()) return fail(rw.lastError());
    std::printf("pyx-rw-sim: R/W at %s, TCP %u, UDP %u, %s\n", cfg.address.c_str(),
                unsigned(cfg.tcpPort), unsigned(cfg.udpPort),
                rw.inBootMode() ? "waiting in boot mode" : "application running");
    std::fflush(stdout);
    return app.exec();
}
