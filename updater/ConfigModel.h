// What the settings dialogs decide, without their windows: the values TConfigDlg shows, how its
// OK changes the settings, and the TCP/IP dialog's caption after the rewrite setting.
#pragma once

#include "Settings.h"

#include <string>
#include <vector>

namespace pyx::updater {

struct ConfigValues {
    int RGProgSpeed = 4; // speed code 0..4
    bool CBDispDebugInfo = false;
    bool CBDispTxInfo = false;
    bool CBDispRecInfo = false;
    double EdFreq = 0;
    double EdTeibai1 = 0;
    double EdTeibai2 = 0;
    double EdSpeed = 0;
    double EdResTime = 0;
    int CBSelCPU = 2;   // 0 RX630, 1 RX63T, 2 RX231, -1 none
    int CBRomSize = 11; // index into RomSizeList(), -1 when the typed text matches no item
};

const std::vector<std::string>& CpuList();
const std::vector<std::string>& RomSizeList();
// The index of a text in RomSizeList(), or -1.
int RomSizeIndex(const std::string& text);

ConfigValues FillConfig(const WriterSettings& writer, const WindowSettings& window);
// OK of TConfigDlg; the caller then hands the record and the display options to the engine.
void ApplyConfig(const ConfigValues& v, WriterSettings& writer, WindowSettings& window);

// The TCP/IP dialog's caption after TConfErrDlg was confirmed.
std::string RewriteCaption(bool rewrite);

} // namespace pyx::updater
