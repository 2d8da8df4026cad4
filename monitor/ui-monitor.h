// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's text screen, host-independent: a grid of character cells that the monitor
// pages are formatted into, and that a front end paints in a fixed-width font.
//
// The front end measures its text area in character cells (area height / font height rows,
// area width / font width columns; on the desktop, the client area less the status bar) and
// hands the numbers to monitor_set_screen_params whenever they change. After every page
// built, the present hook runs, so a front end that can paint at once shows each step of a
// run; a front end that paints later simply reads the grid in its draw handler:
//
//     monitor_set_screen_params(rows, cols);
//     monitor_update();                        // or monitor_key(vk), monitor_wheel(delta)
//     const MonitorGrid& g = monitor_get_grid();
//     for (int r = 0; r < g.rows; ++r) draw_text(0, r * font_h, g.row(r));   // white on black
//     if (g.separator_row > 0) draw_line(0, g.separator_row * font_h - 1);  // white, full width
//
// Text wider than the grid is cut at the last column; rows below the grid are dropped. Tabs in
// a line advance to the next multiple of eight columns.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

struct MonitorGrid {
    int rows = 0;
    int cols = 0;
    // A horizontal line belongs along the top edge of this row; -1 for none.
    int separator_row = -1;
    std::vector<char> cells; // rows * cols characters, blank where nothing was written

    // Row r as cols characters; valid until the next page is formatted.

    std::string_view row(int r) const {
        if (r < 0 || r >= rows) return {};
        return {cells.data() + static_cast<size_t>(r) * static_cast<size_t>(cols),
                static_cast<size_t>(cols)};
    }
};

// The largest grid side accepted; larger sizes are cut to it.
constexpr int MONITOR_MAX_CELLS_PER_SIDE = 4096;

// The text area in character cells, from the front end. Negative numbers count as 0.
void monitor_set_screen_params(int rows, int cols);
int monitor_get_rows();
int monitor_get_cols();

// Called after each page has been formatted (null: nothing is called).
void monitor_set_present_hook(void (*present)());

const MonitorGrid& monitor_get_grid();

// Sizes the grid to rows x columns, blank and without separator. Returns 1, or 0 (and an
// empty grid) when the text area is empty or the cells cannot be allocated.
int new_2d(int rows, int cols);
void free_2d();
// Writes text into row `row` from column 0, cut at the grid's edge.
void OutDisassString(int row, const char* text);
void DrawSeparator(int row);
// Hands the finished grid to the front end through the present hook.
void monitor_present();
