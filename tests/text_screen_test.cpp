// SPDX-License-Identifier: GPL-3.0-or-later
// The text screen as text: the clipboard copy's conversion, the layout from the CRT
// controller's rows, columns and start address, and the UTF-8 form.
#include <gtest/gtest.h>

#include <cstring>

#include "host/text_screen.h"
#include "machine/mem_cgenie.h"
#include "video/crtc.h"

TEST(TextScreen, ConvertsCodesAsTheClipboardCopyDoes) {
    struct Case {
        uint8_t code;
        uint8_t ch;
    } cases[] = {
        {0, '@'},    {1, 'A'},     {26, 'Z'},    {30, '['},    {31, '_'},    {32, ' '},
        {'0', '0'},  {'A', 'A'},   {'^', '['},   {'`', '\''},  {'a', 'a'},   {127, 127},
        {128, '\''}, {129, 'a'},   {159, 127},   {160, 128},   {192, 160},   {255, 223},
    };
    for (const Case& c : cases) EXPECT_EQ(text_screen_convert(c.code), c.ch) << int(c.code);
}

TEST(TextScreen, RowsOfTheDisplayedColumnsFromTheStartAddress) {
    crtc_write_register(1, 4);  // columns
    crtc_write_register(6, 3);  // rows
    crtc_write_register(12, 0x04);
    crtc_write_register(13, 0x00);
    const char* screen = "MEM SIZE?   ";
    std::memcpy(&memory[0x4400], screen, 12);
    memory[0x4400 + 9] = 0x00; // machine code 0 reads "@"
    EXPECT_EQ(text_screen_bytes("\n"), "MEM \nSIZE\n?@  \n");
    EXPECT_EQ(text_screen_bytes("\r\n"), "MEM \r\nSIZE\r\n?@  \r\n");
    memory[0x4401] = 0xC1; // 0xC1 - 32 = 0xA1, Latin-1 inverted exclamation mark
    EXPECT_EQ(text_screen_utf8("\n"), "M\xC2\xA1M \nSIZE\n?@  \n");
    crtc_write_register(6, 0);
    EXPECT_EQ(text_screen_bytes("\n"), "");
}

// What Edit > Copy screen text hands over: no blanks at the ends of the lines, a line feed
// after each, no empty rows at the bottom; the blank rows between lines stay.
TEST(TextScreen, TheCopyLeavesOutTrailingBlanksAndTheEmptyRowsBelow) {
    crtc_write_register(1, 4);
    crtc_write_register(6, 4);
    crtc_write_register(12, 0x04);
    crtc_write_register(13, 0x00);
    struct Case {
        const char* screen; // 4 rows of 4
        const char* copied;
    } cases[] = {
        {"MEM SIZE?@      ", "MEM\nSIZE\n?@\n"},
        {"AB      C       ", "AB\n\nC\n"},
        {" A              ", " A\n"},
        {"                ", ""},
    };
    for (const Case& c : cases) {
        std::memcpy(&memory[0x4400], c.screen, 16);
        for (int i = 0; i < 16; ++i)
            if (memory[0x4400 + i] == '@') memory[0x4400 + i] = 0x00;
        EXPECT_EQ(text_screen_copy(), c.copied) << c.screen;
    }
}
