// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering into the output bitmap and presenting it.
#include "host/display.h"

#include "host/dib.h"
#include "host/host.h"
#include "monitor/monitor.h"
#include "video/video_cgenie.h"

// Turns the machine's picture into pixels in canvas and has the host show them. The option
// variables choose the path through update_screen on each call, while size and depth are fixed
// when recreate_bitmap builds canvas, so a change of g_GiantScreen or g_CompositeBlur needs a
// rebuild to reach the bitmap.
uint32_t g_bDblScan = 1;
uint32_t g_CompositeBlur = 0;
uint32_t g_GiantScreen = 0;
uint32_t g_1bitDisplay = 0;
uint32_t g_bDebug = 0;

uint32_t canvas_serial;

namespace {
// The line-based engine's picture the canvas was last made from (video_frame_serial), and
// the bitmap and the settings it was made with.
uint32_t canvas_frame = ~0u;
struct MadeIn {
    const Dib* dib;
    const uint8_t* pixels;
    uint32_t width, height, bits;
    uint32_t double_scan, blur, giant;
    bool operator==(const MadeIn&) const = default;
} made_in{};

MadeIn made_in_now() {
    return {canvas,    canvas->pixels,  canvas->width, canvas->height, dib_bits_per_pixel(canvas),
            g_bDblScan, g_CompositeBlur, g_GiantScreen};
}

void make_canvas() {
    if (dib_bits_per_pixel(canvas) == 1) {
        video_resize_frame_1bit(canvas->pixels, canvas->width);
        if (g_bDblScan) video_draw_interlaced();
    } else {
        video_resize_frame(canvas->pixels, video_cut, canvas->width, g_CompositeBlur, !g_bDblScan);
        if (g_bDblScan && !g_GiantScreen) video_draw_interlaced();
    }
    ++canvas_serial;
}
} // namespace

void update_screen(uint32_t draw) {
    if (g_bDebug) {
        monitor_update();
        return;
    }
    if (!draw) return;
    // The line-based engine draws only when something it shows changed; the cycle-based
    // engine has drawn already.
    if (!g_bCycleBasedEngine && video_frame_changed()) video_render_frame();
    if (canvas) {
        if (screen_dirty || g_bCycleBasedEngine || canvas_frame != video_frame_serial ||
            !(made_in == made_in_now())) {
            make_canvas();
            canvas_frame = video_frame_serial;
            made_in = made_in_now();
        }
        host_present_frame();
    }
    screen_dirty = 0;
}

void display_present_finished_picture() {
    video_picture_source = video_finished_picture;
    update_screen(1);
    video_picture_source = frame_buffer;
}

// Above 8 bits there is no table: dib_create_rgb_palette returns 0, which is ignored here.
static void fill_colour_table(Dib* dib) {
    if (dib_bits_per_pixel(dib) == 1)
        dib_create_monopalette(dib, 0);
    else
        dib_create_rgb_palette(dib);
}

void display_redraw() {
    screen_dirty = 1;
    if (!g_bDebug) update_screen(1);
}

void display_colours_changed() {
    if (canvas) fill_colour_table(canvas);
    ++canvas_serial;
    display_redraw();
}

int recreate_bitmap(uint32_t giant, uint32_t bits_per_pixel) {
    uint32_t width = video_get_windowx(giant);
    uint32_t height = video_get_windowy(giant);
    uint32_t depth = g_CompositeBlur ? 32 : bits_per_pixel;
    if (!dib_create(&canvas, width, height, depth)) return 0;
    fill_colour_table(canvas);
    video_keep_pictures = 1; // the cycle-based engine's pictures are presented from now on
    screen_dirty = 1; // the new bitmap holds no picture yet
    ++canvas_serial;
    return 1;
}
