// SPDX-License-Identifier: GPL-3.0-or-later
// The picture's place in the window.
#include "host/view.h"

#include <algorithm>

// Computes where the picture goes and which window sizes fit. view_place picks a whole multiple or
// falls back on the 4:3 fit of screen_rect_recalc, while the scale functions convert between a
// size n and its area in pixels. The functions work from their arguments alone; callers pass in
// what they need from these settings.
ViewSettings view;

void screen_rect_recalc(ScreenRect& r) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t w43 = (4 * h + 1) / 3, h43 = (3 * w + 2) / 4;
    if (w43 < w) {
        // Adding 1 puts an odd spare pixel on the left. A 400 x 288 rectangle has w43 = 384, so
        // left moves by 8.
        r.left += (w - w43 + 1) / 2;
        r.right = r.left + w43;
    } else if (h43 < h) {
        r.top += (h - h43 + 1) / 2;
        r.bottom = r.top + h43;
    }
}

PictureRect view_place(int area_w, int area_h, int canvas_w, int canvas_h, int margin,
                       bool integer) {
    const int inner_w = area_w - 2 * margin, inner_h = area_h - 2 * margin;
    // Also keeps the divisions below from dividing by zero.
    if (inner_w <= 0 || inner_h <= 0 || canvas_w <= 0 || canvas_h <= 0) return {margin, margin, 0, 0};
    const int n = std::min(inner_w / canvas_w, inner_h / canvas_h);
    // n is 0 when the bitmap is larger than the inner area, which then takes the fit below.
    if (integer && n >= 1) {
        const int w = n * canvas_w, h = n * canvas_h;
        return {margin + (inner_w - w + 1) / 2, margin + (inner_h - h + 1) / 2, w, h};
    }
    ScreenRect r{margin, margin, margin + inner_w, margin + inner_h};
    screen_rect_recalc(r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

int view_area_width(int scale) { return scale * VIEW_PICTURE_WIDTH + 2 * VIEW_MARGIN; }
int view_area_height(int scale) { return scale * VIEW_PICTURE_HEIGHT + 2 * VIEW_MARGIN; }

int view_scale_of_area(int area_w, int area_h) {
    for (int n = 1; n <= VIEW_MAX_SCALE; ++n)
        if (area_w == view_area_width(n) && area_h == view_area_height(n)) return n;
    return 0;
}

bool view_area_fits(const ViewFit& fit, int area_w, int area_h) {
    return area_w + fit.extra_width <= fit.work_width && area_h + fit.extra_height <= fit.work_height;
}

int view_fit_scale(const ViewFit& fit, int max_scale) {
    // Size 1 is taken untested. Areas grow with n, so the first size that fails ends the search.
    int n = 1;
    while (n < max_scale && view_area_fits(fit, view_area_width(n + 1), view_area_height(n + 1))) ++n;
    return n;
}
