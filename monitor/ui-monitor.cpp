// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ui-monitor.h"

#include <algorithm>
#include <new>

namespace {

// Holds the one character grid that monitor pages are written into, and the callback that shows
// it. A page is built in a fixed order: new_2d blanks the grid, OutDisassString and DrawSeparator
// fill it, and monitor_present runs the hook. The measured text area is kept apart from the grid's
// own size, so a new measurement takes effect only when the next page is built.
struct MonitorScreen {
    int rows = 0; // text area in character cells, as the front end measured it
    int cols = 0;
    void (*present)() = nullptr;
    MonitorGrid grid;
};

MonitorScreen screen;

int clamp_side(int n) { return std::clamp(n, 0, MONITOR_MAX_CELLS_PER_SIDE); }

} // namespace

void monitor_set_screen_params(int rows, int cols) {
    screen.rows = clamp_side(rows);
    screen.cols = clamp_side(cols);
}

int monitor_get_rows() { return screen.rows; }
int monitor_get_cols() { return screen.cols; }

void monitor_set_present_hook(void (*present)()) { screen.present = present; }

const MonitorGrid& monitor_get_grid() { return screen.grid; }

int new_2d(int rows, int cols) {
    MonitorGrid& g = screen.grid;
    rows = clamp_side(rows);
    cols = clamp_side(cols);
    // Any earlier separator is lost here, so DrawSeparator has to come after this call.
    g.separator_row = -1;
    if (rows == 0 || cols == 0) {
        free_2d();
        return 0;
    }
    const size_t size = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    try {
        // Keeps its capacity between pages, so redrawing a page of the same size allocates
        // nothing.
        g.cells.assign(size, ' ');
    } catch (const std::bad_alloc&) {
        free_2d();
        return 0;
    }
    g.rows = rows;
    g.cols = cols;
    return 1;
}

void free_2d() {
    MonitorGrid& g = screen.grid;
    g.rows = 0;
    g.cols = 0;
    g.separator_row = -1;
    // Swapping with an empty vector releases the memory, where clear() would keep the capacity.
    std::vector<char>().swap(g.cells);
}

void OutDisassString(int row, const char* text) {
    MonitorGrid& g = screen.grid;
    if (row < 0 || row >= g.rows || !text) return;
    char* cells = g.cells.data() + static_cast<size_t>(row) * static_cast<size_t>(g.cols);
    int col = 0;
    for (const char* s = text; *s && col < g.cols; ++s) {
        if (*s == '\t') {
            // From column 3 the stop is 8, from column 8 it is 16; the minimum keeps the blanks
            // inside this row.
            int stop = std::min((col / 8 + 1) * 8, g.cols);
            while (col < stop) cells[col++] = ' ';
        } else {
            cells[col++] = *s;
        }
    }
}

void DrawSeparator(int row) { screen.grid.separator_row = row; }

void monitor_present() {
    if (screen.present) screen.present();
}
