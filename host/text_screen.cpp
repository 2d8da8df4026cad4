// SPDX-License-Identifier: GPL-3.0-or-later
// The text screen as text.
#include "host/text_screen.h"

#include "machine/mem_cgenie.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

// Turns the bytes of video memory into text in layers: text_screen_bytes walks the rows and passes
// each byte through text_screen_convert, text_screen_utf8 widens that result to UTF-8, and
// text_screen_copy trims the UTF-8 text for the desktop. Nothing is kept between calls, so each
// call shows the screen memory as it is at that moment.
uint8_t text_screen_convert(uint8_t code) {
    if (code <= 31)
        code = static_cast<uint8_t>(code + 64);
    else if (code >= 128)
        code = static_cast<uint8_t>(code - 32);
    // Tested after the shift, so code 30, which has just become 94, also ends up as a bracket, and
    // code 128, now 96, as an apostrophe.
    if (code == '^') return '[';
    if (code == '`') return '\'';
    return code;
}

std::string text_screen_bytes(const char* line_end) {
    uint32_t rows = video_get_rows();
    uint32_t columns = video_get_columns();
    const uint8_t* screen = video_get_screen_ram();
    if (!screen) screen = memory_get_video_ram_ptr() + (crtc.start_address & 0x3FFF);
    // The largest screen (127 x 255 from 7FFFh) ends inside the address space; a pointer
    // from anywhere else is not read at all.
    const uint8_t* end = memory + sizeof memory;
    std::string eol = line_end ? line_end : "\n";
    std::string text;
    text.reserve(rows * (columns + eol.size()));
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const uint8_t* p = screen + static_cast<size_t>(r) * columns + c;
            // Stops with the text gathered so far, so the last row may be short and lack its line
            // end.
            if (p < memory || p >= end) return text;
            text += static_cast<char>(text_screen_convert(*p));
        }
        text += eol;
    }
    return text;
}

std::string text_screen_copy() {
    const std::string rows = text_screen_utf8("\n");
    std::string text;
    size_t start = 0;
    while (start < rows.size()) {
        size_t end = rows.find('\n', start);
        if (end == std::string::npos) end = rows.size();
        size_t last = end;
        while (last > start && rows[last - 1] == ' ') --last;
        text.append(rows, start, last - start);
        text += '\n';
        start = end + 1;
    }
    // Each row ended in a line feed above, so two at the end mean that the last row is blank.
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n')
        text.pop_back();
    // A wholly blank screen has shrunk to one line feed here and gives an empty string.
    return text == "\n" ? std::string() : text;
}

std::string text_screen_utf8(const char* line_end) {
    std::string bytes = text_screen_bytes(line_end);
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        if (b < 0x80) {
            text += ch;
        } else {
            // Two bytes hold any value from 80h to FFh: DFh becomes C3h 9Fh.
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}
