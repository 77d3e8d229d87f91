#include "ConfigModel.h"

#include <algorithm>

namespace pyx::updater {

const std::vector<std::string>& CpuList() {
    static const std::vector<std::string> list{"RX630", "RX63T", "RX231"};
    return list;
}

const std::vector<std::string>& RomSizeList() {
    static const std::vector<std::string> list{
        "4K",   "8K",   "12K",  "16K",  "24K",  "32K",  "48K", "64K",  "96K", "128K",
        "192K", "256K", "320K", "384K", "512K", "768K", "1M",  "1.5M", "2M"};
    return list;
}

int RomSizeIndex(const std::string& text) {
    const auto& list = RomSizeList();
    const auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : int(it - list.begin());
}

ConfigValues FillConfig(const WriterSettings& writer, const WindowSettings& window) {
    ConfigValues v;
    v.RGProgSpeed = writer.BpsMode;
    v.CBDispDebugInfo = window.fDispDebugInfo != 0;
    v.CBDispTxInfo = window.fDispTxInfo != 0;
    v.CBDispRecInfo = window.fDispRecInfo != 0;
    v.EdFreq = writer.freq;
    v.EdTeibai1 = writer.teibai1;
    v.EdTeibai2 = writer.teibai2;
    v.EdSpeed = writer.BPSspeed;
    v.EdResTime = window.ResWaitTime;
    v.CBSelCPU = writer.fCPUType == 6 ? 0 : writer.fCPUType == 7 ? 1 : 2;
    v.CBRomSize = writer.fROMSize;
    return v;
}

void ApplyConfig(const ConfigValues& v, WriterSettings& writer, WindowSettings& window) {
    writer.BpsMode = v.RGProgSpeed;
    window.fDispDebugInfo = v.CBDispDebugInfo ? 1 : 0;
    window.fDispTxInfo = v.CBDispTxInfo ? 1 : 0;
    window.fDispRecInfo = v.CBDispRecInfo ? 1 : 0;
    writer.freq = float(v.EdFreq);
    writer.teibai1 = std::uint8_t(static_cast<long long>(v.EdTeibai1));
    writer.teibai2 = std::uint8_t(static_cast<long long>(v.EdTeibai2));
    writer.BPSspeed = int(static_cast<long long>(v.EdSpeed));
    window.ResWaitTime = 1000; // the wait after the restart is fixed, whatever the edit shows
    writer.fCPUType = v.CBSelCPU == 0 ? 6 : v.CBSelCPU == 1 ? 7 : 5;
    writer.fROMSize = v.CBRomSize;
}

std::string RewriteCaption(bool rewrite) {
    return rewrite ? "ＰＣ側のＴＣＰ／ＩＰの設定（再書込みモード）" : "ＰＣ側のＴＣＰ／ＩＰの設定";
}

} // namespace pyx::updater
