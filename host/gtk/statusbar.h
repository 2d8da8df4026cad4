// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar of the main window: four parts whose right edges are 80, 176 and (at least)
// 248 pixels and the window's edge; part 2 is as wide as the widest counter text,
// "0000 100%", takes in the window's font. Part 0 names the machine configuration, part 1 holds the four drive
// LEDs (13 x 8 pixels, red for the active drive, black otherwise, in sunken frames), part 2
// the tape counter and state, part 3 the messages. Each part's text is also its tooltip.
//
// The bar is a widget of the main window that exists from start-up; DestroyStatusBar takes it
// away for full screen and CreateStatusBar brings it back. While it is away every function
// here does nothing (the texts sent meanwhile are dropped) and StatusBarHeight() is 0.
#pragma once
#include <cstdint>

namespace Gtk {
class Widget;
}

constexpr int STATUS_BAR_ROWS = 24;      // led_rows: the bar's height in pixels
constexpr int LED_PART_OFFSET = 80;      // left edge of part 1
constexpr int STATUS_PART_EDGES[3] = {80, 176, 248}; // part 2 holds "0012 45%": at least

// The widget, made on first use; the window packs it below the picture.
Gtk::Widget& statusbar_widget();
void CreateStatusBar();
void DestroyStatusBar();
int StatusBarHeight();
void StatusBarRedraw();
void led_redraw(uint32_t update);
// The host seam's entries.
void statusbar_text(const char* text);
void statusbar_part_text(int part, const char* text);
void statusbar_led_update(int drive);
// What the bar shows, for tests: the part's text and the lit LED (-1 for none), and whether
// the part's text is drawn whole (not cut short with an ellipsis) at the bar's width.
const char* statusbar_get_part_text(int part);
bool statusbar_part_shown_whole(int part);
int statusbar_led_state();
