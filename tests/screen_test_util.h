// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the renderer tests: a CRT controller programmed as the BASIC ROM programs it
// (40 x 25 text, 8 scan lines per row, 312-line frames), and a checker that compares the text
// area of a picture with the glyphs of the screen's characters in their colours.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "machine/mem_cgenie.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

namespace screen_test {

// The controller record as the ROM leaves it (registers 46 28 34 96 26 00 19 1F A0 07 40 07,
// start address `start`), with the smoothed sync line settled.
inline void program_rom_crtc(uint32_t start = 0x400) {
    static constexpr uint32_t regs[16] = {0x46, 0x28, 0x34, 0x96, 0x26, 0x00, 0x19, 0x1F,
                                          0xA0, 0x07, 0x40, 0x07, 0x04, 0x00, 0x44, 0x0A};
    crtc = Crtc{};
    for (int i = 0; i < 16; ++i)
        crtc.registers[i] = regs[i];
    crtc.horizontal_total = 0x46 + 1;
    crtc.horizontal_displayed = 40;
    crtc.hsync_position = 0x34 + 1;
    crtc.sync_width = 0x96;
    crtc.vertical_total = 0x26;
    crtc.vertical_adjust = 0;
    crtc.vertical_displayed = 25;
    crtc.vsync_position = 0x1F + 1;
    crtc.max_raster = 7;
    crtc.cursor_mode = 0x40;
    crtc.cursor_start = 0;
    crtc.cursor_end = 7;
    crtc.start_address = start;
    crtc.cursor_address = 0xFFFF; // off the screen unless a test moves it
    crtc.displayed_lines = 200;
    crtc.vsync_line = 248;
    crtc.vsync_average = 248;
    crtc.bottom_border = 48;
    crtc.top_border = 40;
    crtc.cursor_on = 0;
}

inline void set_rows(uint32_t rows, uint32_t max_raster) {
    crtc.vertical_displayed = rows;
    crtc.max_raster = max_raster;
    crtc.displayed_lines = rows * (max_raster + 1);
}

// Port FFh as the port decoder hands it on.
inline void write_port_ff(uint32_t value) {
    video_graphic_background(value & 0xC4);
    video_charset_select(value & 0x18);
    video_mode_select(value & 0x20);
}

// The glyph byte the machine shows for `code` on glyph line r, by the charset latch.
inline uint32_t expected_glyph(uint32_t code, uint32_t r) {
    if (r >= 8) return 0;
    bool ram = code >= 0x80 && (video_charset_selected & (code < 0xC0 ? 0x10 : 0x08)) == 0;
    return ram ? memory[0xF400 + (code & 0x7F) * 8 + r] : current_charset[code * 8 + r];
}

// Which colour RAM cell colours screen cell n: by position (line-based engine) or by the
// controller address (cycle-based engine).
enum class ColourBy { Position, Address };

struct TextArea {
    int x0, y0; // picture position of cell 0's top-left pixel
    uint32_t rows, columns, lines_per_row;
    uint32_t start; // controller address of cell 0
    ColourBy colour_by;
    // The cursor as the picture was drawn: cell index, shown or not, its glyph lines.
    uint32_t cursor_cell = 0xFFFFFFFF;
    uint32_t cursor_on = 0;
    uint32_t cursor_start = 0, cursor_end = 0;
};

inline uint32_t cell_colour(const TextArea& a, uint32_t n) {
    uint32_t index = a.colour_by == ColourBy::Position ? n : n + a.start;
    return memory[0xF000 + (index & 0x3FF)] & 0x0F;
}

// Empty when every pixel of the text area is the glyph of its cell's character in the
// cell's colour on the background; otherwise the first difference.
inline std::string check_text_area(const uint8_t* picture, const TextArea& a, uint32_t background) {
    for (uint32_t row = 0; row < a.rows; ++row)
        for (uint32_t line = 0; line < a.lines_per_row; ++line) {
            int y = a.y0 + static_cast<int>(row * a.lines_per_row + line);
            if (y < 0 || y >= VIDEO_HEIGHT) continue;
            for (uint32_t col = 0; col < a.columns; ++col) {
                uint32_t n = row * a.columns + col;
                uint32_t code = memory[0x4000 + ((a.start + n) & 0x3FFF)];
                uint32_t glyph = expected_glyph(code, line);
                if (a.cursor_on && n == a.cursor_cell && a.cursor_start <= line &&
                    line <= a.cursor_end)
                    glyph ^= 0xFF;
                uint32_t colour = cell_colour(a, n);
                for (uint32_t bit = 0; bit < 8; ++bit) {
                    int x = a.x0 + static_cast<int>(col * 8 + bit);
                    if (x < 0 || x >= VIDEO_WIDTH) continue;
                    uint32_t want = (glyph & (0x80 >> bit)) ? colour : background;
                    uint32_t got = picture[y * VIDEO_WIDTH + x];
                    if (got != want) {
                        std::ostringstream os;
                        os << "cell row " << row << " col " << col << " line " << line << " bit "
                           << bit << " (x " << x << ", y " << y << "): code " << code
                           << " want colour " << want << ", got " << got;
                        return os.str();
                    }
                }
            }
        }
    return {};
}

// Where the text area lies in a picture whose placement is not known in advance.
inline std::optional<std::pair<int, int>> find_text_area(const uint8_t* picture, TextArea a,
                                                         uint32_t background) {
    const int height = static_cast<int>(a.rows * a.lines_per_row);
    const int width = static_cast<int>(a.columns * 8);
    for (int y = 0; y + height <= VIDEO_HEIGHT; ++y)
        for (int x = 0; x + width <= VIDEO_WIDTH; ++x) {
            a.x0 = x;
            a.y0 = y;
            if (check_text_area(picture, a, background).empty()) return std::make_pair(x, y);
        }
    return std::nullopt;
}

// A screen whose every cell differs from its neighbours: characters 21h..7Eh and the upper
// codes, colours 1..15 by cell. Fills the whole video RAM and colour RAM.
inline void fill_varied_screen() {
    for (uint32_t a = 0; a < 0x4000; ++a)
        memory[0x4000 + a] = static_cast<uint8_t>(0x21 + (a * 7) % 0xDF);
    for (uint32_t a = 0; a < 0x400; ++a)
        memory[0xF000 + a] = static_cast<uint8_t>(1 + (a * 5) % 15);
}

// A character generator and character RAM with distinct glyphs per code and line.
inline void fill_glyphs() {
    for (uint32_t i = 0; i < 2048; ++i)
        current_charset[i] = static_cast<uint8_t>((i * 37 + 11) ^ (i >> 3));
    for (uint32_t i = 0; i < 1024; ++i)
        memory[0xF400 + i] = static_cast<uint8_t>((i * 91 + 5) ^ 0xA5);
}

} // namespace screen_test
