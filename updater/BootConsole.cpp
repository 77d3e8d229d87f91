#include "BootConsole.h"

#include "Frequency.h"

namespace pyx::updater {

using console::Data;
using console::Lines;

namespace {

// The data bytes of an inquiry reply: after its code and size, without its SUM.
Data replyData(const Bytes& reply) {
    if (reply.size() < 3) return {};
    return Data(reply.begin() + 2, reply.end() - 1);
}

using Inquiry = bool (TFlashWrRXCont::*)(Bytes&);
using Format = Lines (*)(const Data&);

std::function<bool(TFlashWrRXCont&, Lines&)> inquiry(Inquiry op, Format fmt) {
    return [op, fmt](TFlashWrRXCont& e, Lines& out) {
        Bytes reply;
        if (!(e.*op)(reply)) return false;
        out = fmt(replyData(reply));
        return true;
    };
}

std::function<bool(TFlashWrRXCont&, Lines&)> plain(std::function<bool(TFlashWrRXCont&)> op) {
    return [op = std::move(op)](TFlashWrRXCont& e, Lines&) { return op(e); };
}

} // namespace

std::vector<ConsoleItem> CommandItems(const ConsoleContext& ctx) {
    const WriterSettings& w = ctx.writer;
    const int cpuProg = ctx.window.fCpuProg;
    std::vector<ConsoleItem> items = {
        {"MnBitRate", "ビットレート合わせ込み", "", "", nullptr},
        {"MnSupportDevice", "サポートデバイス", "OK: サポートデバイス問い合わせ ",
         "NG: サポートデバイス問い合わせ ",
         inquiry(&TFlashWrRXCont::InquireDevices, console::deviceLines)},
        {"MnDeviceSelect", "デバイス選択", "OK: デバイス選択", "NG: デバイス選択",
         plain([](TFlashWrRXCont& e) { return e.SelectDevice("8a02"); })},
        {"MnClockInfo", "クロックモード問い合わせ", "OK: クロックモード問い合わせ ",
         "NG: クロックモード問い合わせ ",
         inquiry(&TFlashWrRXCont::InquireClockModes, console::clockModeLines)},
        {"MnSelectClockMode", "クロックモード選択", "OK: クロックモード選択",
         "NG: クロックモード選択", plain([](TFlashWrRXCont& e) { return e.SelectClockMode(0); })},
        {"MnTeibaiInfo", "逓倍比問い合わせ", "OK: 逓倍比問い合わせ", "NG: 逓倍比問い合わせ",
         inquiry(&TFlashWrRXCont::InquireMultRatios, console::ratioLines)},
        {"MnGetClockInfo", "動作周波数問い合わせ", "OK: 動作周波数問い合わせ",
         "NG: 動作周波数問い合わせ",
         inquiry(&TFlashWrRXCont::InquireFrequencies, console::frequencyLines)},
        {"MnBootAreaInfo", "ブートモード領域情報問い合わせ", "OK: ユーザブート領域情報問い合わせ",
         "NG: ユーザブート領域情報問い合わせ",
         inquiry(&TFlashWrRXCont::InquireUserBootArea, console::areaLines)},
        {"MnUserAreaInfo", "ユーザ領域情報問い合わせ",
         "OK: ユーザ領域情報問い合わせ ユーザ領域の個数",
         "NG: ユーザ領域情報問い合わせ ユーザ領域の個数",
         inquiry(&TFlashWrRXCont::InquireUserArea, console::areaLines)},
        {"MnEraseBlockInfo", "消去ブロック情報問い合わせ", "OK: 消去ブロック情報問い合わせ",
         "NG: 消去ブロック情報問い合わせ",
         inquiry(&TFlashWrRXCont::InquireUserArea, console::areaLines)},
        {"MnWriteSizeinfo", "書き込みサイズ問い合わせ", "OK: // 書き込みサイズ問い合わせ",
         "NG: // 書き込みサイズ問い合わせ",
         inquiry(&TFlashWrRXCont::InquireProgSize, console::progSizeLines)},
        {"MnDataAreaChk", "データ領域有無問い合わせ", "OK: データ領域有無問い合わせ",
         "NG: データ領域有無問い合わせ",
         inquiry(&TFlashWrRXCont::InquireDataAreaPresence, console::dataPresenceLines)},
        {"MnDataAreaInfo", "データ領域情報問い合わせ", "OK: データ領域情報問い合わせ",
         "NG: データ領域情報問い合わせ",
         inquiry(&TFlashWrRXCont::InquireDataArea, console::dataAreaLines)},
        {"MnSelectBitRate", "新ビットレート選択", "OK: 新ビットレート選択",
         "NG: 新ビットレート選択", plain([&w](TFlashWrRXCont& e) {
             return e.SelectNewBitRate(std::uint16_t(w.BPSspeed / 100),
                                       std::uint16_t(FrequencyHundredths(w.freq)), w.teibai1,
                                       w.teibai2);
         })},
        {"MnEraseStatusSet", "書き込み消去ステータス遷移", "OK: 書き込み消去ステータス遷移",
         "NG: 書き込み消去ステータス遷移",
         plain([](TFlashWrRXCont& e) { return e.EnterProgEraseState(); })},
        {"MnBootProgInfo", "ブートプログラムステータス問い合わせ",
         "OK: ブートプログラムステータス問い合わせ", "NG: ブートプログラムステータス問い合わせ",
         inquiry(&TFlashWrRXCont::InquireBootStatus, console::bootStatusLines)},
        {"MnRX210_IDCheck", "ID コードチェック", "OK: ID コードチェック", "NG: ID コードチェック",
         plain([](TFlashWrRXCont& e) { return e.CheckIdCode(std::string(16, '\xFF')); })},
        {"MnSelUserBootArea", "ユーザブート領域書き込み選択", "OK: ユーザブート領域書き込み選択",
         "NG: ユーザブート領域書き込み選択",
         plain([](TFlashWrRXCont& e) { return e.SelectUserBootAreaProg(); })},
        {"MnSelUSerArea", "ユーザ領域書き込み選択", "OK: ユーザ領域書き込み選択",
         "NG: ユーザ領域書き込み選択",
         plain([](TFlashWrRXCont& e) { return e.SelectUserAreaProg(); })},
        {"MnWrite256Bytes", "256バイト書き込み", "OK: 256バイト書き込み", "NG: 256バイト書き込み",
         plain([](TFlashWrRXCont& e) {
             const Bytes block(256, 0xFF);
             return e.Program256(0xFFFFFFFFu, block.data());
         })},
        {"MnSelErase", "消去選択", "OK: 消去選択", "NG: 消去選択",
         plain([](TFlashWrRXCont& e) { return e.SelectErase(); })},
        {"MnBlockErase", "ブロック消去", "OK: ブロック消去", "NG: ブロック消去",
         plain([](TFlashWrRXCont& e) { return e.EraseBlock(0xFF); })},
        {"MnMemRead", "メモリリード", "OK: メモリリード", "NG: メモリリード",
         plain([cpuProg](TFlashWrRXCont& e) {
             return e.ReadMemory(1, 0xFFFA0000u, 256, cpuProg != 0);
         })},
        {"MnUserBootSumCheck", "ユーザブート領域サムチェック", "OK: ユーザブート領域サムチェック",
         "NG: ユーザブート領域サムチェック",
         inquiry(&TFlashWrRXCont::SumUserBootArea, console::sumLines)},
        {"MnUserAreaSumCheck", "ユーザ領域サムチェック", "OK: ユーザ領域サムチェック",
         "NG: ユーザ領域サムチェック", inquiry(&TFlashWrRXCont::SumUserArea, console::sumLines)},
        {"MnDataSumCheck", "データ領域チェックサム", "OK: データ領域チェックサム",
         "NG: データ領域チェックサム", inquiry(&TFlashWrRXCont::SumDataArea, console::sumLines)},
        {"MnUserBootBlankCheck", "ユーザブート領域ブランクチェック",
         "OK: ユーザブート領域ブランクチェック", "NG: ユーザブート領域ブランクチェック",
         plain([](TFlashWrRXCont& e) { return e.BlankCheckUserBootArea(); })},
        {"MnUserAreaBlankCheck", "ユーザ領域ブランクチェック", "OK: ユーザ領域ブランクチェック",
         "NG: ユーザ領域ブランクチェック",
         plain([](TFlashWrRXCont& e) { return e.BlankCheckUserArea(); })},
        {"MnReadLockBitStatus", "リードロックビットステータス", "OK: リードロックビットステータス",
         "NG: リードロックビットステータス",
         [](TFlashWrRXCont& e, Lines& out) {
             std::uint8_t status = 0;
             if (!e.ReadLockBit(0xFFFEFFFFu, status)) return false;
             out = console::lockBitLines(status);
             return true;
         }},
        {"MnProgLockBit", "ロックビットプログラム", "OK: ロックビットプログラム",
         "NG: ロックビットプログラム",
         plain([](TFlashWrRXCont& e) { return e.ProgramLockBit(0xFFFEFFFFu); })},
        {"MnEnLockBit", "ロックビット有効", "OK: ロックビット有効", "NG: ロックビット有効",
         plain([](TFlashWrRXCont& e) { return e.EnableLockBit(); })},
        {"MnDisaLockBit", "ロックビット無効", "OK: ロックビット無効", "NG: ロックビット無効",
         plain([](TFlashWrRXCont& e) { return e.DisableLockBit(); })},
    };
    const char* idle[][2] = {{"MnReadSts", "ステータスリード"},
                             {"MnVer1", "バージョン情報"},
                             {"MnErase", "全イレーズ"},
                             {"MnClrSts", "ステータスクリア"},
                             {"MnSetProgMode", "プログラムモードへ移行"},
                             {"MnSetReStart", "リスタート"},
                             {"MnCRC1", "CRC計算"}};
    for (const auto& i : idle) items.push_back({i[0], i[1], "", "", nullptr});
    for (const auto& it : items) {
        if (it.name == "MnRX210_IDCheck") {
            ConsoleItem same = it;
            same.name = "MnIDCheck";
            same.caption = "ＩＤチェック";
            items.push_back(same);
            break;
        }
    }
    return items;
}

std::vector<std::string> CommandCheckOrder() {
    return {"MnBitRate",         "MnSupportDevice", "MnDeviceSelect",  "MnClockInfo",
            "MnSelectClockMode", "MnTeibaiInfo",    "MnGetClockInfo",  "MnSelectBitRate",
            "MnBootAreaInfo",    "MnUserAreaInfo",  "MnDataAreaChk",   "MnDataAreaInfo",
            "MnEraseBlockInfo",  "MnWriteSizeinfo", "MnEraseStatusSet"};
}

void RunConsoleItem(TFlashWrRXCont& engine, const ConsoleItem& item,
                    const std::function<void(const std::string&, bool)>& log) {
    if (!item.run) return;
    Lines lines;
    if (item.run(engine, lines)) {
        log(item.ok, false);
        for (const auto& l : lines) log(l, false);
    } else {
        log(item.ng, true);
    }
}

} // namespace pyx::updater
