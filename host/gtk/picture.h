// SPDX-License-Identifier: GPL-3.0-or-later
// The picture area of the main window: the output bitmap `canvas` drawn with cairo, placed
// by host/view.h (in a window at (4, 4) at its own size, centred at the largest whole
// multiple or fitted to 4:3 when the window is larger, the same without margins in full
// screen), and in its place, while the monitor is on, the monitor's text grid: white on
// black in a fixed-width font sized for the area (80 columns when the area is wide enough,
// never smaller than a 10-point font), with the separator line and, on the bottom row, a
// line naming the monitor's keys.
//
// dib_draw converts the canvas (1, 8 or 32 bits per pixel, through its colour table) into
// the area's own image of the same size, made once per canvas size, and asks for a repaint;
// every repaint starts from black, so nothing old remains around the picture.
#pragma once
#include <cstdint>
#include <string>

#include "host/view.h"

namespace Gtk {
class Widget;
}
struct Dib;

Gtk::Widget& picture_widget();
// The smallest picture area: the canvas plus the margin on each side (none in full screen).
void picture_set_canvas_size(uint32_t width, uint32_t height);
// Full screen: no margins and no smallest size.
void picture_set_fullscreen(bool on);
// Presents the canvas (the host seam's present_frame).
void dib_draw(const Dib* dib);
void picture_present();
// The rectangle of the area the last picture was drawn into.
PictureRect picture_drawn_rect();
// The full-screen rectangle of the last frame in full screen, as left/top/right/bottom.
ScreenRect picture_screen_rect();

// The monitor's text layout as last drawn: font size and cell in pixels, the grid's rows and
// columns (the key line not counted) and the key line's text.
struct MonitorLayout {
    int font_px = 0;
    int cell_w = 0, cell_h = 0;
    int rows = 0, cols = 0;
    std::string key_line;
};
const MonitorLayout& picture_monitor_layout();
