#include "XPortUDP1.h"

#include "HexDump.h"
#include "text/DeviceText.h"

#include <algorithm>

namespace pyx {

std::uint8_t XPortSpeedValue(int speedCode) {
    switch (speedCode) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 0;
    case 3:
        return 9;
    case 4:
        return 8;
    default:
        return 1;
    }
}

std::optional<int> XPortSpeedCode(std::uint8_t value) {
    for (int code = 0; code <= 4; ++code)
        if (XPortSpeedValue(code) == (value & 0x0F)) return code;
    return std::nullopt;
}

std::optional<XPortIdentity> ParseIdentity(std::size_t length, const std::uint8_t* bytes) {
    if (length < 30 || bytes[3] != 0xF7) return std::nullopt;
    XPortIdentity id;
    // Any host on the network can send this datagram: its fields are kept escaped.
    id.id = EscapedDeviceText(bytes + 8, 2);
    const std::uint8_t major = std::uint8_t(bytes[7] + 0x30);
    const std::uint8_t minor = std::uint8_t((bytes[6] >> 4) + 0x30);
    id.firmware = EscapedDeviceText(&major, 1) + "." + EscapedDeviceText(&minor, 1);
    for (int i = 24; i < 30; ++i) {
        if (i > 24) id.mac += "-";
        id.mac += HexDigits(bytes[i], 2);
    }
    return id;
}

std::string XPortUdpLockName(std::uint16_t port) {
    return "xport-udp-" + std::to_string(port);
}

TXPortUDP::TXPortUDP(Platform& platform, UpdaterLog& log, std::uint16_t port)
    : platform_(platform), log_(log), port_(port) {}

TXPortUDP::~TXPortUDP() {
    CloseListener();
}

bool TXPortUDP::OpenListener() {
    CloseListener(); // an activation starts from an endpoint that holds nothing
    // The endpoint is ready as soon as it is bound; the pause before the first datagram goes
    // out is taken before binding, so the port (and the machine-wide lock that goes with it) is
    // held only for the exchange itself and other programs' exchanges go on meanwhile.
    platform_.sleep(200);
    // A port held past the wait counts as one that cannot be bound.
    portLock_ = platform_.lockMachineWide(XPortUdpLockName(port_), kPortLockWaitMs);
    if (portLock_) {
        IdUDPServer1 = platform_.createUdpEndpoint();
        IdUDPServer1->setOnDatagram([this](const Datagram& d) { IdUDPServer1UDPRead(d); });
    }
    if (!portLock_ || !IdUDPServer1->bind("", port_)) {
        IdUDPServer1.reset();
        portLock_.reset();
        active_ = false;
        log_.forced("接続エラー");
        return false;
    }
    active_ = true;
    return true;
}

bool TXPortUDP::CloseListener() {
    if (IdUDPServer1) {
        IdUDPServer1->close();
        IdUDPServer1.reset();
    }
    portLock_.reset(); // only once the port is no longer bound
    active_ = false;
    return true;
}

bool TXPortUDP::EnsureListener() {
    return active_ ? true : OpenListener();
}

void TXPortUDP::SendFunction(const std::string& host, std::uint8_t code) {
    SendFunctionData(host, code, 0, nullptr);
}

void TXPortUDP::SendFunctionData(const std::string& host, std::uint8_t code, std::size_t n,
                                 const std::uint8_t* data) {
    ReplyLength_ = 0;
    EnsureListener();
    Bytes d(4 + n, 0x00);
    d[3] = code;
    if (n) std::copy_n(data, n, d.begin() + 4);
    // Not bound: nothing goes out; the following wait runs into its time-out.
    if (IdUDPServer1) IdUDPServer1->sendTo(host, port_, d);
}

bool TXPortUDP::WaitDatagram(std::size_t n, const std::string& sender,
                             std::optional<std::uint8_t> code) {
    Stopwatch watch(platform_);
    watch.start();
    for (;;) {
        platform_.pump();
        if (ReplyLength_ >= n && sender_ == sender &&
            (!code || (ReplyLength_ > 3 && ReplyStore_[3] == *code)))
            return true;
        const std::uint32_t left = watch.remaining(kWaitMs);
        if (left == 0) {
            log_.forced("レスポンス待ち　タイムオーバー");
            return false;
        }
        platform_.waitForEvents(left);
    }
}

void TXPortUDP::IdUDPServer1UDPRead(const Datagram& d) {
    // Only the first 1024 bytes of a longer datagram are kept.
    const std::size_t stored = std::min(d.data.size(), kReplyStoreSize);
    std::copy_n(d.data.begin(), stored, ReplyStore_.begin());
    ReplyLength_ = d.data.size();
    sender_ = d.fromAddress;
    LogIdentity(stored, ReplyStore_.data());
}

bool TXPortUDP::LogIdentity(std::size_t length, const std::uint8_t* bytes) {
    const auto id = ParseIdentity(length, bytes);
    if (!id) return false;
    log_.forced("ID : " + id->id);
    log_.forced("Firmware : " + id->firmware);
    log_.forced("MAC Address : " + id->mac);
    return true;
}

bool SetXPortSpeed(Platform& platform, UpdaterLog& log, Stopwatch& engineWatch, int speedCode,
                   const std::string& address, std::uint16_t port) {
    auto udp = std::make_unique<TXPortUDP>(platform, log, port);
    udp->SendFunction(address, 0xF8);
    const bool result = udp->WaitDatagram(124, address, 0xF9);
    if (result) {
        std::array<std::uint8_t, 120> record;
        std::copy_n(udp->ReplyStore().begin() + 4, record.size(), record.begin());
        record[17] = std::uint8_t((record[17] & 0xF0) | XPortSpeedValue(speedCode));
        platform.sleep(100);
        udp->SendFunctionData(address, 0xFD, record.size(), record.data());
        const bool acknowledged =
            udp->WaitDatagram(4, address, std::nullopt) && udp->ReplyStore()[3] == 0xFB;
        // The read, change and write of the record are one exchange; the port is free again
        // before the pause, so other programs' exchanges go on meanwhile.
        udp->CloseListener();
        if (acknowledged) {
            // The XPort restarts its serial channel; let it settle.
            for (int i = 0; i < 100; ++i) {
                platform.sleep(10);
                platform.pump();
            }
        }
    }
    udp->CloseListener();
    engineWatch.start();
    while (!udp->EnsureListener()) {
        platform.pump();
        const std::uint32_t left = engineWatch.remaining(3000);
        if (left == 0) break;
        // Nothing announces a freed port: try again at a modest pace instead of spinning.
        platform.waitForEvents(std::min<std::uint32_t>(left, 100));
    }
    return result;
}

} // namespace pyx
