#include "Advice.h"

namespace pyx::updater {

namespace {
const char* const kPowerCycle = "ソフトを終了し、R/Wの電源を入れ直してください。";
const char* const kAgain = "再度ソフトを起動し、もう一度書き込みを行ってください。";
const char* const kRewrite =
    "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";
// The given line names the box by another wording than the box itself: where it is.
const char* const kRewriteWhere =
    "［再書込み行う］は、TCP/IPの設定の［再書込み設定...］にある「再書き込みを行う」のチェックボックスです。";
const char* const kCheckConnection = "R/Wの接続、設定を確認してください。";
// The XPort answered, but to the program named above, which holds its port on this PC.
const char* const kEndPortHolder =
    "XPortの応答を受け取れません。上記のプログラムを終了してください。";
// The control firmware is written; only the chip's program could not be put to work.
const char* const kChipUpdaterFolder =
    "上記のフォルダの空き容量と書き込み権限を確認してから、もう一度書き込みを行ってください。";
const std::string kUnattendedRewriteHead = "画面を使わない場合は PYXFWUpdateLAN ";
const std::string kUnattendedRewriteTail = " で再書き込みを行ってください。";
} // namespace

std::string UnattendedRewriteAdvice(const std::string& arguments) {
    return kUnattendedRewriteHead + arguments + kUnattendedRewriteTail;
}

std::vector<std::string> AdviceLines(int failedStage) {
    switch (failedStage) {
    case 3:
        return {kPowerCycle, kRewrite, kRewriteWhere};
    case 1:
    case 2:
    case 4:
        return {kPowerCycle, kAgain};
    case kChipUpdaterStage:
        return {kChipUpdaterFolder};
    case kXPortPortStage:
        return {kEndPortHolder, kPowerCycle, kAgain};
    default:
        return {kCheckConnection, kPowerCycle, kAgain};
    }
}

const char* AdviceKey(int failedStage) {
    switch (failedStage) {
    case 3:
        return "power-cycle-rewrite";
    case 1:
    case 2:
    case 4:
        return "power-cycle-retry";
    case kChipUpdaterStage:
        return "chip-updater-folder";
    case kXPortPortStage:
        return "xport-port-in-use";
    default:
        return "check-connection";
    }
}

} // namespace pyx::updater
