// The cycle-based video engine: the processor runs one instruction at a time and the beam
// follows, one character clock per two processor cycles.
#include "video/video_cycles.h"

#include <algorithm>
#include <cstring>

#include "core/cpu.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "machine/state_io.h"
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

namespace {

// The beam's hot state while clocks run, held in locals: the pixel stores go through a byte
// pointer, which could alias the records, so the records are brought up to date before any
// of the rarer steps (end of line, retrace, frame end) and read back after them.
struct Hot {
    uint8_t* beam;
    uint32_t column, address, hsync_count, blanking, border, row;
    // Constant between two instructions, unless a frame end changed the blink.
    uint32_t total, displayed, hsync_position, hsync_width;
    uint32_t cursor, cursor_on, cursor_start, cursor_end;
    uint32_t graphics;
    uint64_t background8;
};

// The controller's values and the latches, which an instruction may change.
inline void load_settings(Hot& h) {
    h.total = crtc.horizontal_total;
    h.displayed = crtc.horizontal_displayed;
    h.hsync_position = crtc.hsync_position;
    h.hsync_width = crtc.sync_width & 0x0F;
    h.cursor = crtc.cursor_address - 0x4000;
    h.cursor_on = crtc.cursor_on;
    h.cursor_start = crtc.cursor_start;
    h.cursor_end = crtc.cursor_end;
    h.graphics = video_mode;
    h.background8 = video_pixels8(video_graphic_background_selected);
}

inline void load(Hot& h) {
    h.beam = e.beam;
    h.column = e.character_column;
    h.address = e.video_matrix_address;
    h.hsync_count = e.video_hsync_count;
    h.blanking = e.blanking_state;
    h.border = e.border_enable;
    h.row = e.video_row_address;
    load_settings(h);
}

inline void save(const Hot& h) {
    e.beam = h.beam;
    e.character_column = h.column;
    e.video_matrix_address = h.address;
    e.video_hsync_count = h.hsync_count;
    e.blanking_state = h.blanking;
    e.border_enable = h.border;
    e.video_row_address = h.row;
}

// Eight pixels of the displayed area at the beam (draw_display_area on the hot state).
inline void draw_cell(Hot& h) {
    uint64_t pixels;
    if (h.border) {
        pixels = h.background8;
    } else {
        const uint32_t a = h.address & 0x3FFF;
        const uint32_t b = memory[0x4000 + a];
        if (h.graphics) {
            pixels = video_graphics_pixels(b);
        } else {
            uint32_t glyph = video_glyph_byte(b, h.row);
            if (h.cursor_on == 1 && h.cursor_start <= h.row && h.row <= h.cursor_end &&
                a == h.cursor)
                glyph ^= 0xFF;
            pixels = video_text_pixels(glyph, memory[0xF000 + (a & 0x3FF)] & 0x0F, h.background8);
        }
    }
    video_store8(h.beam, pixels);
    h.beam += 8;
}

} // namespace

namespace {

// Clocks from column `column` until the next one that is more than a step to the next cell:
// the end of the line (the column equal to the total), the right edge of the displayed
// columns and the horizontal sync's start (the next column equal to them); while the sync
// runs, also its count reaching the width (the blanking ends) or 16 (the retrace). A total or
// sync position of 256 is never reached.
inline uint32_t plain_clocks(const Hot& h) {
    uint32_t k = h.total <= 0xFF ? (h.total - h.column) & 0xFF : 0x100;
    k = std::min(k, (h.displayed - h.column - 1) & 0xFF);
    if (h.hsync_position <= 0xFF) k = std::min(k, (h.hsync_position - h.column - 1) & 0xFF);
    if (h.hsync_count != 0) {
        k = std::min(k, h.hsync_count < 16 ? 15 - h.hsync_count : 0);
        if (h.hsync_width > h.hsync_count) k = std::min(k, h.hsync_width - h.hsync_count - 1);
    }
    return k;
}

// k clocks that only step to the next cell (and count the sync while it runs): the blanking
// and the border stay as they are.
inline void run_plain_clocks(Hot& h, uint32_t k) {
    if (h.hsync_count != 0) h.hsync_count += k;
    if (h.blanking || h.border) {
        // Dark pixels in the sync (none past the picture), the background in the border.
        uint8_t* beam = h.beam;
        uint32_t cells = k;
        if (h.blanking) cells = std::min<uint32_t>(k, beam < picture_end ? (picture_end - beam) / 8 : 0);
        const uint64_t pixels = h.blanking ? video_pixels8(16) : h.background8;
        for (uint32_t i = 0; i < cells; ++i, beam += 8) video_store8(beam, pixels);
        h.beam = beam;
    } else {
        // draw_cell's cells, with the beam and the address in registers (the stores could
        // alias the record); each clock steps to the next cell before drawing it.
        uint8_t* beam = h.beam;
        uint32_t a = h.address;
        if (h.graphics) {
            for (uint32_t i = 0; i < k; ++i, beam += 8) {
                a = (a + 1) & 0x3FFF;
                video_store8(beam, video_graphics_pixels(memory[0x4000 + a]));
            }
        } else {
            const uint32_t row = h.row, cursor = h.cursor;
            const bool cursor_line =
                h.cursor_on == 1 && h.cursor_start <= row && row <= h.cursor_end;
            const uint64_t background8 = h.background8;
            for (uint32_t i = 0; i < k; ++i, beam += 8) {
                a = (a + 1) & 0x3FFF;
                uint32_t glyph = video_glyph_byte(memory[0x4000 + a], row);
                if (cursor_line && a == cursor) glyph ^= 0xFF;
                video_store8(beam, video_text_pixels(glyph, memory[0xF000 + (a & 0x3FF)] & 0x0F,
                                                     background8));
            }
        }
        h.beam = beam;
        h.address = a;
        h.column = (h.column + k) & 0xFF;
        return;
    }
    h.address = (h.address + k) & 0x3FFF;
    h.column = (h.column + k) & 0xFF;
}

// n character clocks on the hot state; the record is up to date only around the rarer steps.
inline void run_clocks(Hot& h, uint32_t n) {
    while (n) {
        // A run of clocks that only step to the next cell, where the beam stays well inside
        // the buffer; then one clock the long way.
        uint32_t k = std::min(plain_clocks(h), n);
        if (!h.blanking) k = std::min(k, static_cast<uint32_t>((buffer_end - h.beam - 1) / 8));
        if (k) {
            run_plain_clocks(h, k);
            n -= k;
            if (!n) break;
        }
        --n;
        // Counters: the next cell, or the end of the scan line.
        if (h.column != h.total) {
            h.address = (h.address + 1) & 0x3FFF;
            h.column = (h.column + 1) & 0xFF;
        } else {
            save(h);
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
            load(h);
        }

        // Right edge of the displayed columns; the next row starts at the address reached.
        if (h.column == h.displayed) {
            if (h.row == crtc.max_raster) e.video_matrix_latch = h.address;
            h.border |= 2;
        }

        // Horizontal sync: the beam moves to the next row 15 clocks after the sync starts.
        if (h.column == h.hsync_position) {
            h.blanking |= 2;
            if (h.hsync_count == 0) h.hsync_count = 1;
        } else if (h.hsync_count != 0) {
            ++h.hsync_count;
            if (h.hsync_count == h.hsync_width) {
                h.blanking &= ~2u;
            } else if (h.hsync_count == 16) {
                h.hsync_count = 0;
                save(h);
                video_do_hretrace();
                load(h);
            }
        }

        if (h.blanking) {
            if (h.beam < picture_end) {
                video_store8(h.beam, video_pixels8(16));
                h.beam += 8;
            }
        } else {
            draw_cell(h);
            if (h.beam >= buffer_end) {
                save(h);
                video_frame_done();
                load(h);
            }
        }
    }
}

} // namespace

namespace {
// While video_run_cycles runs the processor in one go: the processor cycle count up to which
// the beam has drawn. Nothing is left behind between runs.
bool striding;
uint64_t drawn_to;

// The beam up to processor cycle `target`: the clocks of the instructions that ended there,
// drawn with the memory, controller and latches as those instructions left them.
void catch_up(uint64_t target) {
    const uint64_t clocks = target - drawn_to + e.leftover;
    drawn_to = target;
    e.leftover = static_cast<uint32_t>(clocks & 1);
    if (crtc.horizontal_total == 0) return; // the beam stands still meanwhile
    Hot h;
    load(h);
    run_clocks(h, static_cast<uint32_t>(clocks >> 1));
    save(h);
}

// One instruction at a time, the beam following each.
int32_t run_instruction_by_instruction(int32_t budget_cycles) {
    // The beam's counters stay in locals from one instruction to the next; the controller's
    // values and the latches are read again after each instruction, which may have written
    // them.
    Hot h;
    load(h);
    do {
        int32_t c = -z80_run(0);
        // A core stopped at its breakpoint has run nothing: the frame ends there. The ROM
        // traps take no time either, but the frame goes on past them (the processor itself
        // charges time to a long run of such instructions, so the budget is always used up).
        if (z80_state.breakpoint_hit) break;
        uint32_t clocks = static_cast<uint32_t>(c) + e.leftover;
        e.leftover = clocks & 1;
        budget_cycles -= c;
        if (crtc.horizontal_total == 0) continue;
        load_settings(h);
        run_clocks(h, clocks >> 1);
    } while (budget_cycles > 0);
    save(h);
    return budget_cycles;
}
} // namespace

uint32_t video_cycles_exact;

int32_t video_run_cycles(int32_t budget_cycles) {
    video_forget_drawn_frame(); // the beam draws over the line-based engine's picture
    if (video_cycles_exact) return run_instruction_by_instruction(budget_cycles);
    // The processor runs the whole budget in one go and the beam follows in strides: up to
    // the start of an instruction that changes what the beam shows (a write to video, colour
    // or character RAM, to the controller or the latch, a ROM trap), and at the end. The
    // memory map reports those through video_cycles_catch_up.
    const uint64_t start = z80_state.cycles;
    drawn_to = start;
    striding = true;
    z80_state.track_instruction_start = 1;
    memory_watch_picture_writes(1);
    int32_t left = z80_run(budget_cycles);
    memory_watch_picture_writes(0);
    z80_state.track_instruction_start = 0;
    striding = false;
    catch_up(z80_state.cycles);
    // As one instruction at a time: the whole budget is used, unless the breakpoint stopped
    // the processor.
    return left;
}

void video_cycles_catch_up() {
    if (striding) catch_up(z80_state.instruction_start);
}

void video_do_cycles(uint32_t n) {
    if (crtc.horizontal_total == 0) return;
    video_forget_drawn_frame();
    Hot h;
    load(h);
    run_clocks(h, n);
    save(h);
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
    video_forget_drawn_frame();
    Hot h;
    load(h);
    draw_cell(h);
    save(h);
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

void video_update_frame() {
    host_show_frame();
}

// Its part of the machine state: the beam's counters, its place in the picture and the
// vertical centring.
namespace {
CycleEngine loaded_beam;
uint32_t loaded_beam_offset;

void beam_fields(StateIo& io, CycleEngine& b, uint32_t& beam_offset) {
    io.num(beam_offset);
    io.num(b.video_update_line), io.num(b.blanking_state), io.num(b.border_enable);
    io.num(b.character_column), io.num(b.character_line), io.num(b.additional_line_count);
    io.num(b.video_row_address), io.num(b.video_matrix_address), io.num(b.video_matrix_latch);
    io.num(b.video_vsync_count), io.num(b.video_hsync_count), io.num(b.vert_adj_average_lines);
    io.num(b.lp_accu), io.num(b.leftover);
}

void beam_save(StateIo& io) {
    uint32_t offset = static_cast<uint32_t>(e.beam - frame_buffer);
    beam_fields(io, e, offset);
}

bool beam_load(StateIo& io) {
    CycleEngine& b = loaded_beam;
    beam_fields(io, b, loaded_beam_offset);
    // What places the beam stays inside the picture and its slack.
    return loaded_beam_offset % 8 == 0 && loaded_beam_offset < FRAME_BUFFER_SIZE &&
           (b.video_update_line <= 380 || b.video_update_line == ~0u) &&
           b.vert_adj_average_lines >= 0 && b.vert_adj_average_lines <= 2 * VIDEO_HEIGHT &&
           b.lp_accu >= -4.0 * VIDEO_HEIGHT && b.lp_accu <= 4.0 * VIDEO_HEIGHT && b.leftover <= 1;
}

void beam_apply() {
    e = loaded_beam;
    e.beam = frame_buffer + loaded_beam_offset;
}
} // namespace

const StatePart video_cycles_state_part = {{'B', 'E', 'A', 'M'}, beam_save, beam_load, beam_apply,
                                           nullptr};
