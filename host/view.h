// SPDX-License-Identifier: GPL-3.0-or-later
// Where the picture goes in the window: the scaling choices and the size of the picture area
// kept in the preferences, and the arithmetic that places the output bitmap in an area.
//
// The area is the part of the window between the menu bar and the status bar (the whole
// screen in full screen). In a window a margin of 4 pixels stays free on every side, so a
// picture at its own size sits at (4, 4) exactly. With integer scaling the bitmap is drawn at
// the largest whole multiple of its size that fits (at least 1), sharp; otherwise it fills
// the area at 4:3, nearest-neighbour or smooth. Either way it is centred.
//
//     PictureRect r = view_place(area_w, area_h, canvas->width, canvas->height, VIEW_MARGIN,
//                                view.integer_scaling);
#pragma once
#include <cstdint>

struct ViewSettings {
    uint32_t integer_scaling = 1; // "IntegerScaling": whole multiples only
    uint32_t smooth_scaling = 0;  // "SmoothScaling": smooth, not nearest, when fitted
    // "PictureWidth", "PictureHeight": the picture area of the window in pixels, margins
    // included; 0 before the first start (which then opens at the largest size that fits).
    uint32_t area_width = 0;
    uint32_t area_height = 0;
    uint32_t maximized = 0; // "WindowMaximized"
};

extern ViewSettings view;

constexpr int VIEW_MARGIN = 4;
// The machine's picture in pixels at size 1x.
constexpr int VIEW_PICTURE_WIDTH = 384;
constexpr int VIEW_PICTURE_HEIGHT = 288;
// The window sizes of the View menu: 1x to 4x; the first start opens at the largest that fits
// the screen up to VIEW_FIRST_SCALE.
constexpr int VIEW_MAX_SCALE = 4;
constexpr int VIEW_FIRST_SCALE = 3;

struct ScreenRect {
    int32_t left, top, right, bottom;
};

// Fits `r` to a centred 4:3 rectangle: w43 = (4h + 1) / 3 and h43 = (3w + 2) / 4; too wide
// loses width, too high loses height, exactly 4:3 stays.
void screen_rect_recalc(ScreenRect& r);

struct PictureRect {
    int x, y, width, height;
};

// The rectangle a canvas_w x canvas_h bitmap is drawn into in an area_w x area_h area with
// `margin` pixels kept free on each side. Whole multiples when `integer` (a bitmap larger
// than the area is fitted instead); otherwise the 4:3 fit. An empty area gives an empty
// rectangle.
PictureRect view_place(int area_w, int area_h, int canvas_w, int canvas_h, int margin,
                       bool integer);

// The window size n (1..VIEW_MAX_SCALE) as a picture area: n times the picture plus margins.
int view_area_width(int scale);
int view_area_height(int scale);
// The size n whose area is exactly area_w x area_h, or 0 for none.
int view_scale_of_area(int area_w, int area_h);

// What fits on the screen: the work area (the monitor less the desktop's panels) and what the
// window puts around its picture area (menu bar, message bar, status bar, the window manager's
// frame), in pixels.
struct ViewFit {
    int work_width, work_height;
    int extra_width, extra_height;
};
// Whether a picture area of area_w x area_h fits with what goes around it.
bool view_area_fits(const ViewFit& fit, int area_w, int area_h);
// The largest size n (1..max_scale) whose area fits; 1 when none does.
int view_fit_scale(const ViewFit& fit, int max_scale);
