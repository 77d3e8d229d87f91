// Everything the TCP/IP settings dialog decides, without a window: the adapter list and its grid,
// the proposed R/W address, which octet edits are locked, the mode choice, and what OK gives
// back. The window (widgets/SetIPAddr1Dlg.h) only shows this state and forwards the user's
// actions; both programs use it.
#pragma once

#include "tcpip/Ipv4.h"
#include "tcpip/PortNumber.h"
#include "tcpip/OctetEntry.h"
#include "tcpip/TcpIpPara.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pyx {

class SetIPAddrModel {
public:
    static constexpr int kMinDataRows = 4; // the grid shows at least four data rows
    static constexpr int kOctetMax = 255;
    // The port edits take every port number. A stored port outside 0..65535 (refused where it
    // was read) opens as kFallbackPort, never as a value cut or held to the range.
    static constexpr int kPortMax = pyx::kPortMax;
    static constexpr int kFallbackPort = 9004;

    struct Options {
        // true: at opening, octet edits whose mask octet is 255 (for the selected adapter) are
        // locked. false: all four are enabled until a grid row is clicked.
        bool lockOctetsAtOpening = true;
    };

    SetIPAddrModel(const tagTCPIPPara& para, std::vector<IpAdapter> adapters);
    SetIPAddrModel(const tagTCPIPPara& para, std::vector<IpAdapter> adapters, Options options);

    // --- the grid: row 0 is the header; data row r shows AdapterList entry r - 1 ---
    int rowCount() const; // header included; grows past four data rows with the list
    std::string cellText(int col, int row) const;
    int SelectedRow() const { return selectedRow_; } // 0 = none
    // A click on a row: an empty row changes nothing; a filled row becomes the selected one, its
    // adapter's own address fills the octet edits, which are locked where its mask octet is 255.
    void StringGrid1Click(int row);

    // --- the edits: octets held to 0..255; a port outside 0..65535 is refused (false) ---
    int octet(int n) const { return octets_[n]; } // n = 0..3: Ed_CIP1..Ed_CIP4
    bool octetEnabled(int n) const { return octetEnabled_[n]; }
    void setOctet(int n, int value);
    // Text with a dot typed or pasted into octet edit `box` (see OctetEntry.h); the octets take
    // what it gives. The result tells the edit what to do with its text.
    OctetEntry enterOctetText(int box, const std::string& text);
    int sPort() const { return sPort_; } // Ed_SPortNum
    int cPort() const { return cPort_; } // Ed_CPortNum
    bool setSPort(long long value);
    bool setCPort(long long value);
    bool sPortEnabled() const { return sPortEnabled_; }
    bool cPortEnabled() const { return cPortEnabled_; }

    // --- the mode choice RGIPMode: 0 = the R/W is the server ---
    int ipMode() const { return ipMode_; }
    void setIPMode(int index); // selects the item and applies RGIPModeClick
    void RGIPModeClick();

    // Takes the edits into the link settings (runs before the dialog closes with OK).
    void OKBtnClick();
    const tagTCPIPPara& para() const { return para_; }

    const std::vector<IpAdapter>& AdapterList() const { return adapters_; }
    // Releases the adapter list; closing is always allowed.
    bool FormCloseQuery();

private:
    void lockOctetsFor(const IpAdapter& adapter);

    tagTCPIPPara para_;
    std::vector<IpAdapter> adapters_;
    int selectedRow_ = 0;
    std::array<int, 4> octets_{};
    std::array<bool, 4> octetEnabled_{true, true, true, true};
    int sPort_ = 0, cPort_ = 0;
    bool sPortEnabled_ = true, cPortEnabled_ = true;
    int ipMode_ = 0;
};

// What "open the network settings" runs on this platform: a program and its arguments, or
// nothing when the platform has no tool for it. isAvailable tells whether a program can be found.
struct LaunchCommand {
    std::string program;
    std::vector<std::string> arguments;
    bool operator==(const LaunchCommand&) const = default;
};
enum class HostOs { Windows, Linux, Other };
HostOs CurrentHostOs();
std::optional<LaunchCommand> NetworkSettingsCommand(HostOs os,
                                                    bool (*isAvailable)(const std::string&));
// What the dialog says when there is no such tool to start.
inline constexpr const char* kNoNetworkToolText =
    "ネットワーク接続の設定ツールが見つかりません。ＯＳの設定画面からネットワークを確認してください";

} // namespace pyx
