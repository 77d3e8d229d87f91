// A PC node and an R/W node in virtual time, with raw byte exchanges against the simulated R/W.
#pragma once

#include "SimulatedRW.h"

#include "checksum/Checksums.h"
#include "keys/DeploymentKeys.h"
#include "platform/Stopwatch.h"
#include "platform/VirtualWorld.h"

#include <memory>
#include <string>
#include <vector>

namespace pyx::test::sim {

using pyx::Bytes;

inline Bytes hexBytes(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline pyx::DeploymentKeys testKeys() {
    pyx::DeploymentKeys k;
    std::string err;
    pyx::DeploymentKeys::parse("IdCode1 = TEST-IDCODE-AA01\n"
                               "IdCode2 = TEST-IDCODE-BB02\n"
                               "ProgModeCode = TESTPROG7\n"
                               "ChipAccessCode = 271828182\n"
                               "UnlockSeed0 = 0x1D0F\n"
                               "UnlockSeed1 = 0xB00B\n",
                               k, err);
    return k;
}

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A boot-mode frame: command, size, data, SUM.
inline Bytes bootFrame(std::uint8_t cmd, const Bytes& data) {
    Bytes f{cmd, std::uint8_t(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(pyx::BootSum(f));
    return f;
}

inline Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// An R/W command frame with its SUM.
inline Bytes rwFrame(char code, const Bytes& data) {
    Bytes f{0x02, 0x00, std::uint8_t(code), std::uint8_t(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x03);
    f.push_back(pyx::RWFrameSum(f));
    f.push_back(0x0D);
    return f;
}

// A full-form bulk frame with its CRC.
inline Bytes bulkFrame(std::uint8_t type, std::uint8_t code, const Bytes& payload) {
    Bytes f{0xBB, type, code, std::uint8_t(payload.size() >> 8), std::uint8_t(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x7E);
    const std::uint16_t crc = pyx::BulkFrameCRC(f.data() + 1, f.size() - 1);
    f.push_back(std::uint8_t(crc >> 8));
    f.push_back(std::uint8_t(crc));
    return f;
}

struct Bench {
    explicit Bench(pyx::sim::SimConfig extra = {}, bool startNow = true) {
        cfg = std::move(extra);
        cfg.address = "192.168.0.200";
        cfg.keys = testKeys();
        cfg.logSink = [this](const std::string& s) { log.push_back(s); };
        rw = std::make_unique<pyx::sim::SimulatedRW>(dev, cfg);
        if (startNow) started = rw->start();
        udp = pc.createUdpEndpoint();
        udp->setOnDatagram([this](const pyx::Datagram& d) { datagrams.push_back(d); });
        udp->bind("", 30718);
        makeSocket();
    }

    void makeSocket() {
        sock = pc.createTcpClient();
        sock->setHandlers({nullptr, [this] { ++disconnects; },
                           [this] {
                               std::uint8_t buf[2048];
                               const std::size_t n = sock->read(buf, sizeof buf);
                               rx.insert(rx.end(), buf, buf + n);
                           },
                           nullptr});
    }
    bool connect() {
        makeSocket();
        sock->connectTo(cfg.address, cfg.tcpPort);
        return pc.waitUntil([this] { return sock->isConnected(); }, 1000);
    }
    void send(const Bytes& b) {
        rx.clear();
        sock->send(b);
    }
    // Waits for at least n bytes, as the engines do; false after the time-out.
    bool waitRx(std::size_t n, std::uint32_t ms = 4000) {
        return pc.waitUntil([&] { return rx.size() >= n; }, ms);
    }
    // Sends and waits for exactly what is expected to arrive (n bytes).
    Bytes ask(const Bytes& b, std::size_t n, std::uint32_t ms = 4000) {
        send(b);
        waitRx(n, ms);
        pc.waitForEvents(5); // anything beyond n shows up too
        return rx;
    }

    // XPort UDP: one function, the reply (empty when none within 1 s); to another address than
    // the R/W's when given.
    Bytes udpAsk(const Bytes& datagram, const std::string& to = {}) {
        datagrams.clear();
        udp->sendTo(to.empty() ? cfg.address : to, cfg.udpPort, datagram);
        if (!pc.waitUntil([this] { return !datagrams.empty(); }, 1000)) return {};
        return datagrams.front().data;
    }
    // Sets the XPort's serial speed value, keeping the rest of the record, and waits while the
    // module restarts.
    bool setXPortSpeed(int moduleValue) {
        Bytes rec = udpAsk({0, 0, 0, 0xF8});
        if (rec.size() != 124) return false;
        Bytes w{0, 0, 0, 0xFD};
        w.insert(w.end(), rec.begin() + 4, rec.end());
        w[21] = std::uint8_t((w[21] & 0xF0) | moduleValue);
        const Bytes ack = udpAsk(w);
        pc.sleep(std::uint32_t(cfg.xportRestartMs) + 100);
        pc.pump();
        return ack.size() == 4 && ack[3] == 0xFB;
    }

    // Brings the microcontroller from the application to the program/erase state (or, without
    // enter, to the command that enters it), ending at 115200 bit/s with an open link. Returns
    // the first step that failed, or empty.
    std::string climb(bool fromApp = true, bool enter = true) {
        if (fromApp) {
            Bytes pm{0x9B};
            const auto& c = cfg.keys.progModeCode;
            pm.insert(pm.end(), c.begin(), c.end());
            if (ask(rwFrame('N', pm), 7).size() < 7 || rx[2] != '0') return "setprogmode";
        }
        sock->close();
        if (!setXPortSpeed(1) || !connect()) return "speed 19200";
        if (ask(Bytes(10, 0x00), 1, 200) != Bytes{0x00}) return "matching";
        if (ask({0x55}, 1) != Bytes{0xE6}) return "55h";
        if (ask(hexBytes("10 04 38 61 30 32 F1"), 1) != Bytes{0x46}) return "device";
        if (ask(hexBytes("3F 07 04 80 00 00 02 02 01 31"), 1) != Bytes{0x06}) return "bitrate";
        sock->close();
        if (!setXPortSpeed(8) || !connect()) return "speed 115200";
        if (ask({0x06}, 1) != Bytes{0x06}) return "confirm";
        if (enter && ask({0x40}, 1) != Bytes{0x06}) return "enter";
        return {};
    }

    pyx::VirtualWorld world{11, 0xFFFF0000u};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("rw", "192.168.0.200");
    pyx::sim::SimConfig cfg;
    std::unique_ptr<pyx::sim::SimulatedRW> rw;
    bool started = false;
    std::unique_ptr<pyx::UdpEndpoint> udp;
    std::unique_ptr<pyx::TcpClient> sock;
    std::vector<pyx::Datagram> datagrams;
    Bytes rx;
    int disconnects = 0;
    std::vector<std::string> log;
};

} // namespace pyx::test::sim
