#include "XPortSweep.h"

#include "XPortUDP1.h"
#include "platform/Stopwatch.h"
#include "tcpip/Ipv4.h"

namespace pyx {

namespace {

constexpr std::uint8_t kIdentityQuery = 0xF6, kIdentityReply = 0xF7;
constexpr std::uint8_t kFirmwareQuery = 0xF4, kFirmwareReply = 0xF5;
constexpr std::uint8_t kRecordQuery = 0xF8, kRecordReply = 0xF9;
constexpr int kAllReplies = 7;

} // namespace

std::optional<std::string> ParseFirmwareVersion(std::size_t length, const std::uint8_t* bytes) {
    if (length < 32 || bytes[0] || bytes[1] || bytes[2] || bytes[3] != kFirmwareReply)
        return std::nullopt;
    std::string text;
    for (std::size_t i = 16; i < 32 && bytes[i]; ++i)
        text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? char(bytes[i]) : '?';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    if (text.empty()) return std::nullopt;
    return text;
}

void XPortSweep::onDatagram(const Datagram& d) {
    const std::uint32_t from = ParseDottedIpv4(d.fromAddress);
    if (from == kIpv4None || d.fromPort != xportPort_) return;
    const auto it = answers_.find(from);
    if (it == answers_.end() || d.data.size() < 4 || d.data[0] || d.data[1] || d.data[2]) return;
    XPortAnswer& a = it->second;
    int& seen = seen_[from];
    const std::uint8_t code = d.data[3];
    if (code == kIdentityReply) {
        const auto id = ParseIdentity(d.data.size(), d.data.data());
        if (!id) return;
        a.mac = id->mac;
        if (a.firmware.empty()) a.firmware = id->firmware;
        seen |= 1;
    } else if (code == kFirmwareReply) {
        const auto text = ParseFirmwareVersion(d.data.size(), d.data.data());
        if (!text) return;
        a.firmware = *text; // the full version text wins over the identity's two digits
        seen |= 2;
    } else if (code == kRecordReply && d.data.size() >= 124) {
        // Record byte 17 (datagram byte 21): the serial channel's speed.
        a.speedCode = XPortSpeedCode(d.data[21]);
        seen |= 4;
    } else {
        return;
    }
    a.answered = true;
}

void XPortSweep::ask(UdpEndpoint& udp, const std::vector<std::uint32_t>& addresses) {
    std::size_t sent = 0;
    for (std::uint32_t a : addresses) {
        const std::string host = DottedIpv4(a);
        for (std::uint8_t q : {kIdentityQuery, kFirmwareQuery, kRecordQuery})
            udp.sendTo(host, xportPort_, Bytes{0, 0, 0, q});
        if (++sent % kBurst == 0) platform_.pump();
    }
}

bool XPortSweep::run(const std::vector<std::uint32_t>& addresses) {
    answers_.clear();
    seen_.clear();
    for (std::uint32_t a : addresses) answers_[a];
    auto udp = platform_.createUdpEndpoint();
    udp->setOnDatagram([this](const Datagram& d) { onDatagram(d); });
    if (!udp->bind("", 0)) return false;
    udp->setReceiveBuffer(kReceiveBufferBytes);
    ask(*udp, addresses);
    Stopwatch watch(platform_);
    watch.start();
    auto complete = [&] {
        for (const auto& [address, seen] : seen_)
            if (seen != kAllReplies) return false;
        return seen_.size() == answers_.size();
    };
    bool askedAgain = false;
    for (;;) {
        platform_.pump();
        if (complete()) break;
        if (!askedAgain && watch.remaining(kAskAgainMs) == 0) {
            askedAgain = true;
            std::vector<std::uint32_t> silent;
            for (const auto& [address, answer] : answers_)
                if (!answer.answered) silent.push_back(address);
            ask(*udp, silent);
            continue;
        }
        const std::uint32_t left = watch.remaining(kReplyWaitMs);
        if (left == 0) break;
        platform_.waitForEvents(askedAgain ? left : watch.remaining(kAskAgainMs));
    }
    udp->close();
    return true;
}

} // namespace pyx
