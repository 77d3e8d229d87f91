// The R/W commands that the chip updater sends, and the chip unlock handshake.
#include "MOL6C1.h"

#include "checksum/Checksums.h"
#include "text/DeviceText.h"

namespace pyx::chip {

namespace {
using rw::kCommandN;
using rw::kCommandO;
using rw::kCommandU;
constexpr std::uint8_t kParamTag = 't';
constexpr std::uint8_t kChipCode = 0xB1, kFinishCode = 0x08;
constexpr std::uint8_t kUnlockBlock = 0xFF;
} // namespace

void TMOL6ContDlg::SetOperationMode() {
    SendFrame(rw::CommandFrame(kCommandN, Bytes(7, 0x00)));
}

void TMOL6ContDlg::GetChipVersion() {
    SendFrame(rw::CommandFrame(kCommandU, {rw::kVersionQuery, 0x00}));
}

void TMOL6ContDlg::RestartChip() {
    SendFrame(rw::CommandFrame(kCommandU, {rw::kRestartTag}));
}

void TMOL6ContDlg::RestartRW() {
    SendFrame(rw::CommandFrame(kCommandN, {rw::kRestartTag}));
}

bool TMOL6ContDlg::ReadParameter(std::uint8_t block, Bytes& data) {
    data.clear();
    SendFrame(rw::CommandFrame(kCommandO, {kParamTag, block}));
    stopwatch_.start();
    for (;;) {
        platform_.pump();
        if (parser_.AckReceived()) break;
        const std::uint32_t left = stopwatch_.remaining(ReplyTimeout);
        if (left == 0) {
            logNoReply();
            return false;
        }
        platform_.waitForEvents(left);
    }
    const Bytes reply = parser_.commandData();
    if (reply.empty() || reply[0] != kParamTag) return false;
    data.assign(reply.begin() + 1, reply.end());
    return true;
}

void TMOL6ContDlg::WriteParameter(std::uint8_t block, std::uint8_t b0, std::uint8_t b1) {
    SendFrame(rw::CommandFrame(kCommandN, {kParamTag, block, b0, b1}));
}

bool TMOL6ContDlg::SendBulk(std::uint8_t type, std::uint8_t code, const Bytes& payload) {
    SendFrame(BuildBulkFrame(type, code, payload));
    return WaitReply(ReplyTimeout);
}

bool TMOL6ContDlg::StartChipWrite() {
    return SendBulk(0x00, kChipCode, {});
}

bool TMOL6ContDlg::FinishChipWrite() {
    return SendBulk(0x00, kFinishCode, {});
}

bool TMOL6ContDlg::WriteRecord(std::uint16_t address, const std::uint8_t* data16) {
    Bytes payload{std::uint8_t(address >> 8), std::uint8_t(address)};
    payload.insert(payload.end(), data16, data16 + 16);
    return SendBulk('W', kChipCode, payload);
}

bool TMOL6ContDlg::WriteRecords(std::uint16_t address, const std::uint8_t* data128) {
    Bytes payload{std::uint8_t(address >> 8), std::uint8_t(address)};
    payload.insert(payload.end(), data128, data128 + 128);
    return SendBulk('X', kChipCode, payload);
}

bool TMOL6ContDlg::UnlockChip(int mode) {
    if (mode != 0 && mode != 1) return false;
    Bytes data;
    if (!ReadParameter(kUnlockBlock, data)) return false;
    // The challenge is the third and fourth data bytes of the reply (the first being "t").
    if (data.size() < 3) {
        Log("NG : ロック解除の応答が短すぎます");
        return false;
    }
    Bytes block(keys_.accessCode.begin(), keys_.accessCode.end());
    block.push_back(data[1]);
    block.push_back(data[2]);
    const std::uint16_t response =
        pyx::UnlockCRC(block.data(), block.size(), keys_.seeds[std::size_t(mode)]);
    WriteParameter(kUnlockBlock, std::uint8_t(response), std::uint8_t(response >> 8));
    return WaitAck();
}

std::string TMOL6ContDlg::ChipVersionText() const {
    const Bytes data = parser_.commandData();
    if (data.size() <= 2) return {};
    return std::string(data.begin() + 2, data.end());
}

bool TMOL6ContDlg::QueryChipVersion(std::string* version) {
    GetChipVersion();
    if (!WaitReply(100)) {
        GetChipVersion();
        if (!WaitReply(2500)) return false;
    }
    const std::string text = ChipVersionText();
    Log("チップファームウェアバージョン : " + pyx::EscapedDeviceText(text));
    if (version) *version = text;
    return true;
}

} // namespace pyx::chip
