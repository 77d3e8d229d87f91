#include "text/DeviceText.h"

#include <gtest/gtest.h>

namespace {

using pyx::EscapedDeviceText;

TEST(DeviceText, ControlAndNonAsciiBytesAreEscapedPrintableAsciiStays) {
    const struct {
        std::string raw;
        std::string shown;
    } cases[] = {
        {"V2.40R101", "V2.40R101"},
        {" !~", " !~"},                                    // the ends of printable ASCII
        {"\x1B[2J\x1B" "c", "\\x1B[2J\\x1Bc"},             // screen clear, terminal reset
        {"V1\r\n12:00 OK", "V1\\x0D\\x0A12:00 OK"},        // a forged log line
        {std::string("A\0B", 3), "A\\x00B"},               // NUL does not end the text
        {"\x7F\x80\xFF", "\\x7F\\x80\\xFF"},               // DEL and bytes from 80h
        {"\xE3\x83\xAD", "\\xE3\\x83\\xAD"},               // UTF-8 of a kana is not passed on
        {"\t\x07\x08", "\\x09\\x07\\x08"},                 // tab, bell, backspace
        {"\\x1B", "\\\\x1B"},                              // a literal escape cannot be forged
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedDeviceText(c.raw), c.shown) << c.shown;

    const std::uint8_t bytes[] = {'I', 'D', 0x1B, 0x00};
    EXPECT_EQ(EscapedDeviceText(bytes, sizeof bytes), "ID\\x1B\\x00");
}

TEST(DeviceText, EveryByteShowsAsPrintableAsciiOnly) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    const std::string shown = EscapedDeviceText(all);
    for (const char ch : shown) {
        EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
        EXPECT_LE(static_cast<unsigned char>(ch), 0x7E);
    }
    // 95 printable characters, the backslash doubled, 161 others as four characters each.
    EXPECT_EQ(shown.size(), 94u + 2u + 161u * 4u);
}

} // namespace
