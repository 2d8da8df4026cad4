// The picture area of the main window: the output bitmap `canvas` drawn with cairo, 1:1 at
// (4, 4) in a window, scaled into a centred 4:3 rectangle in full screen (nearest-neighbour,
// or smooth with the "SmoothScaling" preference), and in its place, while the monitor is on,
// the monitor's text grid: white on black in a fixed-width font, with the separator line.
//
// dib_draw converts the canvas (1, 8 or 32 bits per pixel, through its colour table) into
// the area's own image of the same size, made once per canvas size, and asks for a repaint;
// every repaint starts from black, so nothing old remains around the picture.
#pragma once
#include <cstdint>

namespace Gtk {
class Widget;
}
struct Dib;

struct ScreenRect {
    int32_t left, top, right, bottom;
};

// Fits `r` to a centred 4:3 rectangle: w43 = (4h + 1) / 3 and h43 = (3w + 2) / 4; too wide
// loses width, too high loses height, exactly 4:3 stays.
void screen_rect_recalc(ScreenRect& r);

Gtk::Widget& picture_widget();
// The picture's size in a window: the canvas plus the 4-pixel margin on each side.
void picture_set_canvas_size(uint32_t width, uint32_t height);
// Full screen: the picture fills the area, fitted to 4:3.
void picture_set_fullscreen(bool on);
// Presents the canvas (the host seam's present_frame).
void dib_draw(const Dib* dib);
void picture_present();
// The rectangle the last full-screen frame was drawn into.
ScreenRect picture_screen_rect();
