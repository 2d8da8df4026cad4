// The cycle-based video engine: the processor runs one instruction at a time and the beam
// follows, one character clock per two processor cycles.
#include "video/video_cycles.h"

#include <cstring>

#include "core/cpu.h"
#include "host/display.h"
#include "machine/mem_cgenie.h"
#include "video/crtc.h"
#include "video/video_render.h"

CycleEngine cycle_engine{frame_buffer, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0};

namespace {
CycleEngine& e = cycle_engine;
uint8_t* const picture_end = frame_buffer + VIDEO_WIDTH * VIDEO_HEIGHT;
uint8_t* const buffer_end = frame_buffer + FRAME_BUFFER_SIZE;
} // namespace

void video_cycles_reset_centring() {
    e.vert_adj_average_lines = 0;
    e.lp_accu = 0.0;
}

int32_t video_run_cycles(int32_t budget_cycles) {
    do {
        int32_t c = -z80_run(0);
        // A core stopped at its breakpoint has run nothing: the frame ends there.
        if (c <= 0 || z80_state.breakpoint_hit) break;
        uint32_t clocks = static_cast<uint32_t>(c) + e.leftover;
        video_do_cycles(clocks >> 1);
        e.leftover = clocks & 1;
        budget_cycles -= c;
    } while (budget_cycles > 0);
    return budget_cycles;
}

void video_do_cycles(uint32_t n) {
    if (crtc.horizontal_total == 0) return;
    while (n--) {
        // Counters: the next cell, or the end of the scan line.
        if (e.character_column != crtc.horizontal_total) {
            e.video_matrix_address = (e.video_matrix_address + 1) & 0x3FFF;
            e.character_column = (e.character_column + 1) & 0xFF;
        } else {
            if (e.video_row_address != crtc.max_raster) {
                e.video_row_address = (e.video_row_address + 1) & 0x1F;
            } else {
                e.video_row_address = 0;
                e.character_line = (e.character_line + 1) & 0x7F;
                if (e.character_line == crtc.vertical_displayed) e.border_enable |= 1;
                if (e.character_line == 0) {
                    e.additional_line_count = 0;
                    e.border_enable &= ~1u;
                    e.video_matrix_latch = crtc.start_address;
                    e.video_matrix_address = e.video_matrix_latch;
                }
            }
            video_end_of_line();
        }

        // Right edge of the displayed columns; the next row starts at the address reached.
        if (e.character_column == crtc.horizontal_displayed) {
            if (e.video_row_address == crtc.max_raster) e.video_matrix_latch = e.video_matrix_address;
            e.border_enable |= 2;
        }

        // Horizontal sync: the beam moves to the next row 15 clocks after the sync starts.
        if (e.character_column == crtc.hsync_position) {
            e.blanking_state |= 2;
            if (e.video_hsync_count == 0) e.video_hsync_count = 1;
        } else if (e.video_hsync_count != 0) {
            ++e.video_hsync_count;
            if (e.video_hsync_count == (crtc.sync_width & 0x0F)) {
                e.blanking_state &= ~2u;
            } else if (e.video_hsync_count == 16) {
                e.video_hsync_count = 0;
                video_do_hretrace();
            }
        }

        if (e.blanking_state) {
            if (e.beam < picture_end) {
                video_store8(e.beam, video_pixels8(16));
                e.beam += 8;
            }
        } else {
            draw_display_area();
        }
    }
}

void video_end_of_line() {
    e.character_column = 0;
    e.border_enable &= ~2u;
    if (e.character_line >= crtc.vertical_total) {
        if (e.additional_line_count == crtc.vertical_adjust) {
            e.additional_line_count = 0;
            e.character_line = 0;
            e.video_row_address = 0;
            e.border_enable &= ~1u;
            e.video_matrix_latch = crtc.start_address;
            e.video_matrix_address = e.video_matrix_latch;
        } else {
            e.additional_line_count = (e.additional_line_count + 1) & 0x1F;
        }
    }
    if (e.character_line < crtc.vertical_total) e.video_matrix_address = e.video_matrix_latch;

    if (e.character_line == crtc.vsync_position) {
        e.blanking_state |= 1;
        if (e.video_vsync_count == 0) e.video_vsync_count = 1;
    }
    if (e.video_vsync_count != 0) {
        ++e.video_vsync_count;
        if (e.video_vsync_count == (crtc.sync_width >> 4)) {
            e.blanking_state &= ~1u;
            e.video_vsync_count = 0;
            if (e.video_update_line > 244) video_frame_done();
        }
    }
}

void video_do_hretrace() {
    ++e.video_update_line;
    if (e.video_update_line > 379) {
        video_frame_done();
        return;
    }
    e.beam = frame_buffer +
             (e.video_update_line + static_cast<uint32_t>(e.vert_adj_average_lines)) * VIDEO_WIDTH;
}

void draw_display_area() {
    if (e.border_enable) {
        video_store8(e.beam, video_pixels8(video_graphic_background_selected));
    } else {
        const uint32_t a = e.video_matrix_address & 0x3FFF;
        const uint32_t b = memory[0x4000 + a];
        if (video_mode) {
            video_store8(e.beam, video_graphics_pixels(b));
        } else {
            const uint32_t r = e.video_row_address;
            uint32_t glyph = video_glyph_byte(b, r);
            if (crtc.cursor_on == 1 && crtc.cursor_start <= r && r <= crtc.cursor_end &&
                a == crtc.cursor_address - 0x4000)
                glyph ^= 0xFF;
            video_store8(e.beam, video_text_pixels(glyph, memory[0xF000 + (a & 0x3FF)] & 0x0F,
                                                   video_pixels8(video_graphic_background_selected)));
        }
    }
    e.beam += 8;
    if (e.beam >= buffer_end) video_frame_done();
}

void video_frame_done() {
    crtc_vblank();
    const uint32_t lines = e.video_update_line;
    e.vert_adj_average_lines = e.lp_accu > 1.0 ? static_cast<int32_t>(e.lp_accu) / 2 : 0;
    e.lp_accu += (static_cast<int32_t>(288u - lines) - e.lp_accu) * 0.2;

    if (e.vert_adj_average_lines >= 1) {
        uint32_t top = static_cast<uint32_t>(e.vert_adj_average_lines);
        if (top > VIDEO_HEIGHT) top = VIDEO_HEIGHT;
        std::memset(frame_buffer, 16, static_cast<size_t>(top) * VIDEO_WIDTH);
        // Below the frame's last line (which wraps to one line above when no line was drawn).
        uint32_t from = e.video_update_line + static_cast<uint32_t>(e.vert_adj_average_lines);
        if (from < VIDEO_HEIGHT)
            std::memset(frame_buffer + static_cast<size_t>(from) * VIDEO_WIDTH, 16,
                        static_cast<size_t>(VIDEO_HEIGHT - from) * VIDEO_WIDTH);
        e.beam = frame_buffer + static_cast<size_t>(top) * VIDEO_WIDTH;
    } else {
        e.beam = frame_buffer;
    }
    video_update_frame();
    e.video_update_line = ~0u;
}

void video_update_frame() { update_screen(1); }
