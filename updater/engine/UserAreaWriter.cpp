#include "UserAreaWriter.h"

#include "HexDump.h"
#include "image/ProgramImage.h"

namespace pyx {

bool UserAreaWriter::EraseUserArea(const ProgramImage& image, bool normalMode) {
    EngineUi& ui = link_.ui();
    ui.setGauge(0);
    if (cmd_.BlankCheckUserArea()) {
        link_.Log("User ROM : BLANK", false);
        return true;
    }
    link_.Log("User ROM : NO BLANK", false);
    if (!cmd_.SelectErase()) {
        link_.Log("NG: 消去選択", false);
        return false;
    }
    bool ok = true;
    if (image.CpuType() == 5) {
        std::uint32_t n = (image.RomEnd() - image.RomStart()) / 2048 + 1;
        std::uint32_t a = 0xFFFFF800u;
        if (normalMode) {
            n -= 8;
            a = 0xFFFFB800u;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!cmd_.EraseBlockAt(a)) {
                link_.Log(std::to_string(i) + "Erase 失敗 : 0x" + HexDigits(i, 8), false);
                ok = false;
                break;
            }
            a -= 2048;
            ui.setGauge(int((i + 1) * 100 / n));
        }
        cmd_.EraseBlockAt(image.RomEnd());
    } else {
        const int first = normalMode ? 4 : 0;
        for (int i = first; i <= 29; ++i) {
            if (!cmd_.EraseBlock(std::uint8_t(i))) {
                link_.Log(std::to_string(i) + "Erase 失敗", false);
                ok = false;
                break;
            }
            link_.Log(std::to_string(i) + "Erase 成功", false);
            ui.setGauge((i - first + 1) * 100 / (30 - first));
        }
        cmd_.EraseBlock(boot::kEraseEnd);
    }
    link_.Log(ok ? "OK: 消去" : "NG: 消去", false);
    return ok;
}

bool UserAreaWriter::WriteUserArea(const ProgramImage& image, TextLabel* addressLabel,
                                   bool normalMode) {
    EngineUi& ui = link_.ui();
    ui.setGauge(0);
    if (!cmd_.SelectUserAreaProg()) {
        link_.Log("NG: ユーザ領域書き込み選択", false);
        return false;
    }
    const std::uint64_t size = std::uint64_t(image.RomEnd()) - image.RomStart() + 1;
    const std::uint64_t n = (normalMode ? size - kKeptTop : size) / 256;
    std::uint32_t a = image.RomStart();
    bool ok = true;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Between two blocks the boot program waits for the next command: the write can end
        // here and be written again in rewrite mode.
        if (ui.stopRequested()) {
            link_.Log(kStoppedText, true);
            ok = false;
            break;
        }
        if (addressLabel) addressLabel->setText(HexDigits(a, 8));
        const ProgramImage::Block block = image.blockAt(a);
        if (ProgramImage::IsBlockUsed(block) && !cmd_.Program256(a, block.data())) {
            link_.Log("Write 失敗", false);
            ok = false;
            break;
        }
        a += 256;
        ui.setGauge(int((i + 1) * 100 / n));
    }
    if (ok) cmd_.Program256End();
    link_.Log(ok ? "OK: Prog" : "NG: Prog", false);
    return ok;
}

bool UserAreaWriter::VerifyCRC(const ProgramImage& image) {
    link_.RxFlush();
    const std::uint8_t code = boot::kImageCrc;
    link_.SendBytes(&code, 1);
    if (!link_.WaitRx(BootCommands::kTimeout, 3)) return false;
    if (link_.RxByte() != boot::kImageCrc) return false;
    const std::uint8_t hi = link_.RxByte();
    const std::uint8_t lo = link_.RxByte();
    targetCrc_ = std::uint16_t((hi << 8) | lo);
    link_.Log("CRC Data: 0x" + HexDigits(targetCrc_, 4), false);
    return targetCrc_ == image.ImageCRC();
}

} // namespace pyx
