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

void update_screen(uint32_t draw) {
    if (g_bDebug) {
        monitor_update();
        return;
    }
    if (!draw) return;
    if (canvas) {
        if (dib_bits_per_pixel(canvas) == 1) {
            video_render_1bit(canvas->pixels, video_cut, video_page);
            video_resize_frame_1bit(canvas->pixels, canvas->width);
            if (g_bDblScan) video_draw_interlaced();
        } else {
            if (!g_bCycleBasedEngine) video_render_frame();
            video_resize_frame(canvas->pixels, video_cut, canvas->width, g_CompositeBlur,
                               !g_bDblScan);
            if (g_bDblScan && !g_GiantScreen) video_draw_interlaced();
        }
        host_present_frame();
    } else if (!g_bCycleBasedEngine) {
        // No bitmap to show it in, but the picture is kept current for whoever reads it.
        video_render_frame();
    }
    // The early returns above skip this, so a change made while the monitor is up stays marked.
    screen_dirty = 0;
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
    display_redraw();
}

int recreate_bitmap(uint32_t giant, uint32_t bits_per_pixel) {
    uint32_t width = video_get_windowx(giant);
    uint32_t height = video_get_windowy(giant);
    uint32_t depth = g_CompositeBlur ? 32 : bits_per_pixel;
    // A failure leaves canvas null, and update_screen then takes its branch without a bitmap.
    if (!dib_create(&canvas, width, height, depth)) return 0;
    fill_colour_table(canvas);
    return 1;
}
