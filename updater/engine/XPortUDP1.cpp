#include "XPortUDP1.h"

#include "HexDump.h"
#include "XPortRepeat.h"
#include "tcpip/Ipv4.h"
#include "text/DeviceText.h"

#include <algorithm>

namespace pyx {

std::uint8_t XPortSpeedValue(int speedCode) {
    switch (speedCode) {
    case kSpeed9600:
        return 2;
    case kSpeed19200:
        return 1;
    case kSpeed38400:
        return 0;
    case kSpeed57600:
        return 9;
    case kSpeed115200:
        return 8;
    default:
        return 1;
    }
}

std::optional<int> XPortSpeedCode(std::uint8_t value) {
    for (int code = kSpeed9600; code <= kSpeed115200; ++code)
        if (XPortSpeedValue(code) == (value & 0x0F)) return code;
    return std::nullopt;
}

namespace {

constexpr std::size_t kSpeedByte = 17;
constexpr std::uint8_t kIdentityCode = 0xF7;
const std::string kPortInUseHead = "UDPポート";
const std::string kPortInUseTail = "を他のプログラムが使用中です（";
const char* const kNotTheRWsRecord =
    "受信したXPortの設定がR/Wのものではないため、書き込みを中止しました。";

} // namespace

bool IsRecordOf(const XPortRecord& record, const std::string& address,
                const std::optional<XPortRecord>& earlier) {
    const std::uint32_t rw = ParseDottedIpv4(address);
    std::uint32_t field = 0;
    for (int i = 0; i < 4; ++i) field = field << 8 | record[std::size_t(i)];
    if (rw == kIpv4None || (field != rw && field != 0)) return false;
    if (!earlier) return true;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const std::uint8_t kept = i == kSpeedByte ? 0xF0 : 0xFF;
        if ((record[i] & kept) != ((*earlier)[i] & kept)) return false;
    }
    return true;
}

std::optional<XPortIdentity> ParseIdentity(std::size_t length, const std::uint8_t* bytes) {
    if (length < 30 || bytes[3] != kIdentityCode) return std::nullopt;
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
    return Rebind();
}

bool TXPortUDP::Rebind() {
    CloseListener();
    // The endpoint is made before the lock is taken (making one is not free): under the lock it
    // is only bound.
    IdUDPServer1 = platform_.createUdpEndpoint();
    IdUDPServer1->setOnDatagram([this](const Datagram& d) { IdUDPServer1UDPRead(d); });
    // A port held past the wait counts as one that cannot be bound.
    portLock_ = platform_.lockMachineWide(XPortUdpLockName(port_), kPortLockWaitMs);
    const bool hadLock = portLock_ != nullptr;
    if (!portLock_ || !IdUDPServer1->bind("", port_)) {
        IdUDPServer1.reset();
        if (!portLock_) {
            // Named, so that the user can see whose program keeps the port (another user's
            // included) rather than look for a fault in the network.
            const std::string holder = platform_.machineLockHolder(XPortUdpLockName(port_));
            if (!holder.empty()) {
                log_.forced(kPortInUseHead + std::to_string(port_) + kPortInUseTail + holder + "）");
                portTaken_ = true;
            }
        }
        portLock_.reset();
        active_ = false;
        log_.forced("接続エラー");
        // The lock was had, so no program of ours holds the port: another one does.
        if (hadLock) lookForHolder(false);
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
    pending_.clear();
    peer_ = host;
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
        while (!pending_.empty()) {
            Pending p = std::move(pending_.front());
            pending_.pop_front();
            // An identity reply is never asked for, so it answers no request.
            const bool identity = p.length > 3 && p.head[3] == kIdentityCode;
            if (p.length >= n && p.sender == sender && !identity &&
                (!code || (p.length > 3 && p.head[3] == *code))) {
                std::copy(p.head.begin(), p.head.end(), ReplyStore_.begin());
                ReplyLength_ = p.length;
                sender_ = std::move(p.sender);
                return true;
            }
        }
        const std::uint32_t left = watch.remaining(kWaitMs);
        if (left == 0) {
            log_.forced("レスポンス待ち　タイムオーバー");
            if (active_) lookForHolder(true);
            return false;
        }
        platform_.waitForEvents(left);
    }
}

void TXPortUDP::lookForHolder(bool bound) {
    if (holderLooked_ || peer_.empty()) return;
    holderLooked_ = true;
    const std::optional<UdpPortHolder> holder = platform_.udpPortHolder(peer_, port_);
    if (!holder) return;
    portTaken_ = true;
    if (bound)
        log_.forced("XPortの応答が他のプログラムに渡っています（" + holder->address + ":" +
                    std::to_string(holder->port) + "、" + holder->who + "）");
    else
        log_.forced(kPortInUseHead + std::to_string(port_) + kPortInUseTail + holder->who + "）");
}

void TXPortUDP::IdUDPServer1UDPRead(const Datagram& d) {
    // Anyone on the network can send to this port: only the module asked is heard.
    if (peer_.empty() || d.fromAddress != peer_ || d.fromPort != port_) return;
    // Only the first 1024 bytes of a longer datagram are kept.
    const std::size_t stored = std::min(d.data.size(), kReplyStoreSize);
    LogIdentity(stored, d.data.data());
    // A module that sends without end cannot make the store grow: beyond the limit its further
    // datagrams are dropped until the next send.
    if (pending_.size() >= kPendingLimit) return;
    pending_.push_back({Bytes(d.data.begin(), d.data.begin() + std::ptrdiff_t(stored)),
                        d.data.size(), d.fromAddress});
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
                   const std::string& address, std::uint16_t port,
                   std::optional<XPortRecord>* firstRecord, int tries, bool* portTaken) {
    auto udp = std::make_unique<TXPortUDP>(platform, log, port);
    bool result = AskXPort(*udp, log, address, {0xF8, nullptr, 0, 124, 0xF9}, tries);
    XPortRecord record;
    if (result) {
        std::copy_n(udp->ReplyStore().begin() + 4, record.size(), record.begin());
        const std::optional<XPortRecord> none;
        result = IsRecordOf(record, address, firstRecord ? *firstRecord : none);
        if (!result)
            log.forced(kNotTheRWsRecord);
        else if (firstRecord && !*firstRecord)
            *firstRecord = record;
    }
    if (result) {
        record[kSpeedByte] =
            std::uint8_t((record[kSpeedByte] & 0xF0) | XPortSpeedValue(speedCode));
        // The record is read: nothing more comes to the port until the write goes out, so the
        // pause before the write is taken with the port free and other programs' exchanges go
        // on meanwhile. The write binds it again, without the pause of a first activation.
        udp->CloseListener();
        platform.sleep(100);
        udp->Rebind();
        const bool acknowledged =
            AskXPort(*udp, log, address, {0xFD, record.data(), record.size(), 4, std::nullopt},
                     tries) &&
            udp->ReplyStore()[3] == 0xFB;
        // The write and its acknowledgement are the exchange; the port is free again before the
        // settling pause, so other programs' exchanges go on meanwhile.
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
    if (portTaken) *portTaken = udp->PortTaken();
    return result;
}

} // namespace pyx
