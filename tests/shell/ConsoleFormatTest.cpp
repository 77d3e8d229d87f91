#include "ConsoleFormat.h"

#include <gtest/gtest.h>

namespace {

using namespace pyx::updater::console;

TEST(ConsoleFormat, FrequencyPattern) {
    EXPECT_EQ(frequencyLines({1, 0x04, 0xD2, 0x00, 0x32}),
              (Lines{"クロック数: 1", "最小周波数: 12.34MHz", "最大周波数: .50MHz"}));
    EXPECT_EQ(frequencyText(0), ".00");
    EXPECT_EQ(frequencyText(10000), "100.00");
}

TEST(ConsoleFormat, DeviceRecordsStopAtTheEndOfTheReply) {
    const Data one = {1, 10, '8', 'a', '0', '2', 'R', 'X', '2', '3', '1', 'x'};
    EXPECT_EQ(deviceLines(one),
              (Lines{"デバイス数: 1", "文字数: 10", "デバイスコード: 8a02", "品名: RX231x"}));
    const Data cut = {2, 6, '8', 'a', '0', '2', 'A', 'B', 9, 'z'};
    EXPECT_EQ(deviceLines(cut), (Lines{"デバイス数: 2", "文字数: 6", "デバイスコード: 8a02",
                                       "品名: AB", "文字数: 9"}));
}

// Device codes and product names are the boot program's bytes: shown escaped.
TEST(ConsoleFormat, DeviceCodeAndNameAreShownEscaped) {
    const Data d = {1, 8, '8', 0x1B, '0', '2', 'R', '\r', '\n', 0xFF};
    EXPECT_EQ(deviceLines(d), (Lines{"デバイス数: 1", "文字数: 8", "デバイスコード: 8\\x1B02",
                                     "品名: R\\x0D\\x0A\\xFF"}));
}

TEST(ConsoleFormat, AreasRatiosAndSums) {
    EXPECT_EQ(areaLines({1, 0xFF, 0xF8, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Lines{"領域数: 1", "1--------------------------", "領域先頭アドレス: 0xFFF80000",
                     "領域最終アドレス: 0xFFFFFFFF"}));
    EXPECT_EQ(ratioLines({2, 1, 4, 2, 1, 2}), (Lines{"クロック数: 2", "逓倍比種類: 1", "逓倍比: 4",
                                                     "逓倍比種類: 2", "逓倍比: 1", "逓倍比: 2"}));
    EXPECT_EQ(sumLines({0x00, 0x12, 0xAB, 0xCD}), (Lines{"サムチェック: 0x0012ABCD"}));
    EXPECT_EQ(dataAreaLines({1, 0, 0x10, 0, 0, 0, 0x10, 0x1F, 0xFF}),
              (Lines{"領域数: 1", "データ領域先頭アドレス: 0x00100000",
                     "データ領域最終アドレス: 0x00101FFF"}));
}

TEST(ConsoleFormat, StatusAndLockTexts) {
    EXPECT_EQ(bootStatusLines({0x3F, 0x53}),
              (Lines{"ステータス: 書き込み消去ホストコマンド待ち", "エラー: 書き込みエラー"}));
    EXPECT_EQ(bootStatusLines({0x20, 0x99}), (Lines{"ステータス: ????", "エラー: ????"}));
    EXPECT_EQ(lockBitLines(0x40), (Lines{"ステータス: 64", "アンロック状態"}));
    EXPECT_EQ(lockBitLines(0x00), (Lines{"ステータス: 0", "ロック状態"}));
    EXPECT_EQ(dataPresenceLines({0x21}), (Lines{"データ領域あり"}));
    EXPECT_EQ(dataPresenceLines({0x20}), (Lines{"データ領域なし"}));
}

} // namespace
