#include "ConsoleFormat.h"

#include "text/DeviceText.h"

#include <cstdio>

namespace pyx::updater::console {

namespace {

// Reads the reply data front to back; every read past the end fails and leaves ok() false.
class Reader {
public:
    explicit Reader(const Data& d) : d_(d) {}
    bool has(std::size_t n) const { return pos_ + n <= d_.size(); }
    bool byte(unsigned& v) {
        if (!has(1)) return false;
        v = d_[pos_++];
        return true;
    }
    bool u16(unsigned& v) {
        if (!has(2)) return false;
        v = unsigned(d_[pos_]) << 8 | d_[pos_ + 1];
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (!has(4)) return false;
        v = std::uint32_t(d_[pos_]) << 24 | std::uint32_t(d_[pos_ + 1]) << 16 |
            std::uint32_t(d_[pos_ + 2]) << 8 | d_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    bool text(std::size_t n, std::string& out) {
        if (!has(n)) return false;
        out.assign(d_.begin() + long(pos_), d_.begin() + long(pos_ + n));
        pos_ += n;
        return true;
    }

private:
    const Data& d_;
    std::size_t pos_ = 0;
};

std::string num(unsigned v) {
    return std::to_string(v);
}

} // namespace

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(v));
    return buf;
}

std::string frequencyText(unsigned hundredths) {
    char frac[4];
    std::snprintf(frac, sizeof frac, "%02u", hundredths % 100);
    const unsigned whole = hundredths / 100;
    return (whole ? std::to_string(whole) : std::string()) + "." + frac;
}

Lines deviceLines(const Data& d) {
    Lines out;
    Reader r(d);
    unsigned count = 0;
    if (!r.byte(count)) return out;
    out.push_back("デバイス数: " + num(count));
    for (int rec = 0; rec < 2; ++rec) {
        unsigned c = 0;
        if (!r.byte(c)) break;
        out.push_back("文字数: " + num(c));
        std::string code, name;
        if (!r.text(4, code)) break;
        out.push_back("デバイスコード: " + EscapedDeviceText(code));
        if (c < 4 || !r.text(c - 4, name)) break;
        out.push_back("品名: " + EscapedDeviceText(name));
    }
    return out;
}

Lines clockModeLines(const Data& d) {
    if (d.empty()) return {};
    return {"クロックモード: " + num(d[0])};
}

Lines ratioLines(const Data& d) {
    Lines out;
    Reader r(d);
    unsigned n = 0;
    if (!r.byte(n)) return out;
    out.push_back("クロック数: " + num(n));
    for (unsigned i = 0; i < n; ++i) {
        unsigned k = 0;
        if (!r.byte(k)) break;
        out.push_back("逓倍比種類: " + num(k));
        for (unsigned j = 0; j < k; ++j) {
            unsigned ratio = 0;
            if (!r.byte(ratio)) return out;
            out.push_back("逓倍比: " + num(ratio));
        }
    }
    return out;
}

Lines frequencyLines(const Data& d) {
    Lines out;
    Reader r(d);
    unsigned n = 0;
    if (!r.byte(n)) return out;
    out.push_back("クロック数: " + num(n));
    for (unsigned i = 0; i < n; ++i) {
        unsigned lo = 0, hi = 0;
        if (!r.u16(lo)) break;
        out.push_back("最小周波数: " + frequencyText(lo) + "MHz");
        if (!r.u16(hi)) break;
        out.push_back("最大周波数: " + frequencyText(hi) + "MHz");
    }
    return out;
}

Lines areaLines(const Data& d) {
    Lines out;
    Reader r(d);
    unsigned n = 0;
    if (!r.byte(n)) return out;
    out.push_back("領域数: " + num(n));
    for (unsigned k = 1; k <= n; ++k) {
        std::uint32_t first = 0, last = 0;
        if (!r.has(1)) break;
        out.push_back(num(k) + "--------------------------");
        if (!r.u32(first)) break;
        out.push_back("領域先頭アドレス: " + hex32(first));
        if (!r.u32(last)) break;
        out.push_back("領域最終アドレス: " + hex32(last));
    }
    return out;
}

Lines progSizeLines(const Data& d) {
    Reader r(d);
    unsigned size = 0;
    if (!r.u16(size)) return {};
    return {"書き込みサイズ: " + num(size)};
}

Lines dataPresenceLines(const Data& d) {
    return {!d.empty() && d[0] == 0x21 ? "データ領域あり" : "データ領域なし"};
}

Lines dataAreaLines(const Data& d) {
    Lines out;
    Reader r(d);
    unsigned n = 0;
    if (!r.byte(n)) return out;
    out.push_back("領域数: " + num(n));
    std::uint32_t first = 0, last = 0;
    if (!r.u32(first)) return out;
    out.push_back("データ領域先頭アドレス: " + hex32(first));
    if (!r.u32(last)) return out;
    out.push_back("データ領域最終アドレス: " + hex32(last));
    return out;
}

Lines sumLines(const Data& d) {
    Reader r(d);
    std::uint32_t sum = 0;
    if (!r.u32(sum)) return {};
    return {"サムチェック: " + hex32(sum)};
}

std::string bootStatusText(std::uint8_t code) {
    switch (code) {
    case 0x11:
        return "デバイス選択待ち";
    case 0x12:
        return "クロックモード選択待ち";
    case 0x13:
        return "ビットレート選択待ち";
    case 0x1F:
        return "書き込み消去ホストコマンド待ち状態への遷移待ち（ビットレート選択完了）";
    case 0x31:
        return "ユーザ領域の消去中/ユーザブート領域の消去中";
    case 0x3F:
        return "書き込み消去ホストコマンド待ち";
    case 0x4F:
        return "書き込みデータ受信待ち";
    case 0x5F:
        return "消去ブロック指定待ち";
    default:
        return "????";
    }
}

std::string bootErrorText(std::uint8_t code) {
    switch (code) {
    case 0x00:
        return "エラーなし";
    case 0x11:
        return "サムチェックエラー";
    case 0x21:
        return "デバイスコード不一致エラー";
    case 0x22:
        return "クロックモード不一致エラー";
    case 0x24:
        return "ビットレート選択不可エラー";
    case 0x25:
        return "入力周波数エラー";
    case 0x26:
        return "逓倍比エラー";
    case 0x27:
        return "動作周波数エラー";
    case 0x29:
        return "ブロック番号エラー";
    case 0x2A:
        return "アドレスエラー";
    case 0x2B:
        return "データ長エラー";
    case 0x51:
        return "消去エラー";
    case 0x52:
        return "未消去エラー";
    case 0x53:
        return "書き込みエラー";
    case 0x54:
        return "選択処理エラー";
    case 0x80:
        return "コマンドエラー";
    case 0xFF:
        return "ビットレート合わせ込み確認エラー";
    default:
        return "????";
    }
}

Lines bootStatusLines(const Data& d) {
    Lines out;
    if (d.size() >= 1) out.push_back("ステータス: " + bootStatusText(d[0]));
    if (d.size() >= 2) out.push_back("エラー: " + bootErrorText(d[1]));
    return out;
}

Lines lockBitLines(std::uint8_t status) {
    return {"ステータス: " + num(status), (status & 0x40) ? "アンロック状態" : "ロック状態"};
}

} // namespace pyx::updater::console
