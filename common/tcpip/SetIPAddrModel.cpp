#include "tcpip/SetIPAddrModel.h"

#include <algorithm>

namespace pyx {

SetIPAddrModel::SetIPAddrModel(const tagTCPIPPara& para, std::vector<IpAdapter> adapters)
    : SetIPAddrModel(para, std::move(adapters), Options{}) {}

SetIPAddrModel::SetIPAddrModel(const tagTCPIPPara& para, std::vector<IpAdapter> adapters,
                               Options options)
    : para_(para), adapters_(std::move(adapters)) {
    std::uint32_t rw = ParseDottedIpv4(para_.TCPServAddr);

    // The last adapter on the R/W's network wins.
    int matched = -1;
    for (std::size_t i = 0; i < adapters_.size(); ++i)
        if (AdapterMatches(adapters_[i], rw)) matched = int(i);

    ipMode_ = para_.fTCPServer;
    RGIPModeClick();
    if (!setSPort(para_.TCPPort)) sPort_ = kFallbackPort;
    if (!setCPort(para_.TCPServPort)) cPort_ = kFallbackPort;

    if (matched >= 0) {
        selectedRow_ = matched + 1;
    } else if (!adapters_.empty()) {
        // Nothing on the R/W's network: propose the first adapter's own address.
        selectedRow_ = 1;
        matched = 0;
        rw = adapters_[0].address;
    } else {
        // No address but loopback: keep the stored address, select nothing, lock nothing.
        selectedRow_ = 0;
    }
    for (int n = 0; n < 4; ++n) octets_[n] = Ipv4Octet(rw, n);
    if (options.lockOctetsAtOpening && matched >= 0) lockOctetsFor(adapters_[std::size_t(matched)]);
}

int SetIPAddrModel::rowCount() const {
    return 1 + std::max<int>(kMinDataRows, int(adapters_.size()));
}

std::string SetIPAddrModel::cellText(int col, int row) const {
    if (row == 0) return col == 0 ? "IP Address" : "NET MASK";
    if (row < 1 || row > int(adapters_.size())) return {};
    const IpAdapter& a = adapters_[std::size_t(row - 1)];
    return DottedIpv4(col == 0 ? a.address : a.mask);
}

void SetIPAddrModel::StringGrid1Click(int row) {
    std::string text = cellText(0, row);
    if (row <= 0 || text.find_first_not_of(' ') == std::string::npos) return;
    selectedRow_ = row;
    const IpAdapter& a = adapters_[std::size_t(row - 1)];
    for (int n = 0; n < 4; ++n) octets_[n] = Ipv4Octet(a.address, n);
    lockOctetsFor(a);
}

void SetIPAddrModel::lockOctetsFor(const IpAdapter& adapter) {
    for (int n = 0; n < 4; ++n) octetEnabled_[n] = Ipv4Octet(adapter.mask, n) != 0xFF;
}

void SetIPAddrModel::setOctet(int n, int value) {
    octets_[n] = std::clamp(value, 0, kOctetMax);
}

OctetEntry SetIPAddrModel::enterOctetText(int box, const std::string& text) {
    const OctetEntry e = EnterOctetText(box, text);
    if (e.kind == OctetEntry::Kind::Taken)
        for (int n = 0; n < 4; ++n)
            if (e.values[std::size_t(n)]) setOctet(n, *e.values[std::size_t(n)]);
    return e;
}

bool SetIPAddrModel::setSPort(long long value) {
    if (!IsPortNumber(value)) return false;
    sPort_ = int(value);
    return true;
}
bool SetIPAddrModel::setCPort(long long value) {
    if (!IsPortNumber(value)) return false;
    cPort_ = int(value);
    return true;
}

void SetIPAddrModel::setIPMode(int index) {
    ipMode_ = index;
    RGIPModeClick();
}

void SetIPAddrModel::RGIPModeClick() {
    cPortEnabled_ = ipMode_ == 0;
    sPortEnabled_ = ipMode_ != 0;
}

void SetIPAddrModel::OKBtnClick() {
    para_.fTCPServer = ipMode_;
    para_.TCPPort = sPort_;
    para_.TCPServPort = cPort_;
    para_.TCPServAddr = DottedIpv4(Ipv4FromOctets(octets_[0], octets_[1], octets_[2], octets_[3]));
}

bool SetIPAddrModel::FormCloseQuery() {
    adapters_.clear();
    adapters_.shrink_to_fit();
    return true;
}

HostOs CurrentHostOs() {
#if defined(_WIN32)
    return HostOs::Windows;
#elif defined(__linux__)
    return HostOs::Linux;
#else
    return HostOs::Other;
#endif
}

std::optional<LaunchCommand> NetworkSettingsCommand(HostOs os,
                                                    bool (*isAvailable)(const std::string&)) {
    if (os == HostOs::Windows) return LaunchCommand{"control.exe", {"ncpa.cpl,,"}};
    if (os != HostOs::Linux) return std::nullopt;
    // The desktop's own connection editors, most specific first.
    const LaunchCommand candidates[] = {
        {"nm-connection-editor", {}},
        {"gnome-control-center", {"network"}},
        {"systemsettings", {"kcm_networkmanagement"}},
    };
    for (const LaunchCommand& c : candidates)
        if (isAvailable(c.program)) return c;
    return std::nullopt;
}

} // namespace pyx
