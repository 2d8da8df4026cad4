// SPDX-License-Identifier: GPL-3.0-or-later
// The MC6845 CRT controller: register file, derived values, cursor blink and the vertical
// placement of the displayed area.
#include "video/crtc.h"

#include <cmath>

#include "machine/state_io.h"

Crtc crtc;

namespace {
constexpr int32_t PICTURE_LINES = 288;

// The vertical sync starts with the first scan line of character row R7 (the row counter
// equal to R7), so R7 rows of the frame lie before it.
void derive_heights() {
    const uint32_t rows_before_sync = crtc.vsync_position ? crtc.vsync_position - 1 : 0;
    crtc.displayed_lines = crtc.vertical_displayed * (crtc.max_raster + 1);
    crtc.vsync_line = rows_before_sync * (crtc.max_raster + 1);
}
} // namespace

void crtc_register_select(uint32_t value) { crtc.selected_register = value & 0x0F; }

void crtc_write(uint32_t value) { crtc_write_register(crtc.selected_register, value); }

uint32_t crtc_read() { return crtc_read_register(crtc.selected_register); }

void crtc_write_register(uint32_t reg, uint32_t value) {
    reg &= 0x0F;
    value &= 0xFF;
    switch (reg) {
    case 0:
        crtc.horizontal_total = value + 1;
        new_sync_position();
        break;
    case 1: crtc.horizontal_displayed = value; break;
    case 2:
        crtc.hsync_position = value + 1;
        new_sync_position();
        break;
    case 3:
        crtc.sync_width = value;
        new_sync_position();
        break;
    case 4:
        crtc.vertical_total = value & 0x7F;
        new_sync_position();
        break;
    case 5:
        crtc.vertical_adjust = value & 0x1F;
        new_sync_position();
        break;
    case 6:
        crtc.vertical_displayed = value & 0x7F;
        derive_heights();
        new_sync_position();
        break;
    case 7:
        crtc.vsync_position = (value & 0x7F) + 1;
        derive_heights();
        new_sync_position();
        break;
    case 8: crtc.interlace = (value & 1) ? 0xFFFFFFFFu : 0; break;
    case 9:
        crtc.max_raster = value & 0x1F;
        derive_heights();
        new_sync_position();
        break;
    case 10:
        crtc.cursor_mode = value & 0x60;
        crtc.cursor_start = value & 0x1F;
        break;
    case 11: crtc.cursor_end = value & 0x1F; break;
    case 12:
        crtc.start_address = (crtc.start_address & 0x00FF) | ((value & 0x3F) << 8);
        value &= 0x3F;
        break;
    case 13: crtc.start_address = (crtc.start_address & 0x3F00) | value; break;
    case 14: crtc.cursor_address = (crtc.cursor_address & 0x00FF) | (value << 8); break;
    case 15: crtc.cursor_address = (crtc.cursor_address & 0xFF00) | value; break;
    }
    crtc.registers[reg] = value;
}

uint32_t crtc_read_register(uint32_t reg) { return crtc.registers[reg & 0x0F]; }

uint32_t crtc_frame_lines() {
    return (crtc.vertical_total + 1) * (crtc.max_raster + 1) + crtc.vertical_adjust;
}

int32_t crtc_centring(double shortfall) {
    const long lines = std::lround(shortfall);
    return lines > 1 ? static_cast<int32_t>(lines / 2) : 0;
}

void new_sync_position() {
    const int32_t displayed = static_cast<int32_t>(crtc.displayed_lines);
    const int32_t sync = static_cast<int32_t>(crtc.vsync_average);
    const int32_t bottom = sync - displayed;
    crtc.bottom_border = bottom < 0 ? 0 : bottom;
    // The frame's first line is the row of the next frame's flyback end, less the lines from
    // the sync to the frame's end. The displayed columns of a line lie in the row its own
    // horizontal sync starts, unless that sync's retrace comes at or after the line's end.
    const int32_t frame = static_cast<int32_t>(crtc_frame_lines());
    const uint32_t retrace = crtc.hsync_position + CRTC_RETRACE_CLOCKS - 1; // R2 + 15
    const int32_t later = retrace >= crtc.horizontal_total ? 1 : 0;
    int32_t top = frame - static_cast<int32_t>(CRTC_FLYBACK_LINES) - sync + later +
                  crtc_centring(289.0 - frame);
    if (top > PICTURE_LINES) top = PICTURE_LINES;
    if (top < -displayed) top = -displayed;
    crtc.top_border = top;
}

void crtc_vblank() {
    crtc.frame_count += 1;
    // The controller's blink: a period of 16 frames (R10 bits 6-5 = 10) or 32 (11), the
    // cursor shown for the second half of it.
    switch (crtc.cursor_mode) {
    case 0x00: crtc.cursor_on = 1; break;                          // steady
    case 0x20: crtc.cursor_on = 0; break;                          // no cursor
    case 0x40: crtc.cursor_on = (crtc.frame_count >> 3) & 1; break; // 8 on, 8 off
    default: crtc.cursor_on = (crtc.frame_count >> 4) & 1; break;  // 16 on, 16 off
    }
    // The sync line moves four fifths of the way to its new place each frame, rounded so
    // that it settles on the line itself.
    crtc.vsync_average = (crtc.vsync_average + 4 * crtc.vsync_line + 2) / 5;
    new_sync_position();
}

// The heights stay 0 until R6, R7 or R9 is written, as only those writes derive them again.
void crtc_reset() {
    crtc.displayed_lines = 0;
    crtc.vsync_line = 0;
    crtc.top_border = 0;
    crtc.bottom_border = 0;
    crtc.frame_count = 0;
    crtc.vsync_average = 1;
}

// Its part of the machine state: the whole record, derived values included (the smoothed sync
// line depends on the frames before).
namespace {
Crtc loaded_crtc;

void crtc_fields(StateIo& io, Crtc& c) {
    io.num(c.horizontal_total), io.num(c.horizontal_displayed), io.num(c.hsync_position);
    io.num(c.sync_width), io.num(c.vertical_displayed), io.num(c.vsync_position);
    io.num(c.interlace), io.num(c.vertical_total), io.num(c.vertical_adjust);
    io.num(c.max_raster), io.num(c.cursor_mode), io.num(c.cursor_start), io.num(c.cursor_end);
    io.num(c.start_address), io.num(c.cursor_address), io.num(c.displayed_lines);
    io.num(c.vsync_average), io.num(c.vsync_line), io.num(c.top_border);
    io.num(c.bottom_border), io.nums(c.registers), io.num(c.selected_register);
    io.num(c.cursor_on), io.num(c.frame_count);
}

void crtc_save(StateIo& io) { crtc_fields(io, crtc); }

bool crtc_load(StateIo& io) {
    Crtc& c = loaded_crtc;
    crtc_fields(io, c);
    bool registers = true;
    for (uint32_t r : c.registers) registers = registers && r <= 0xFF;
    // The values the renderers index with stay within what register writes can make.
    return registers && c.selected_register <= 15 && c.horizontal_displayed <= 0xFF &&
           c.max_raster <= 0x1F && c.vertical_displayed <= 0x7F && c.start_address <= 0x3FFF &&
           c.cursor_address <= 0xFFFF && c.bottom_border >= 0 &&
           c.top_border >= -static_cast<int32_t>(c.displayed_lines) &&
           c.top_border <= PICTURE_LINES && c.displayed_lines == c.vertical_displayed * (c.max_raster + 1);
}

void crtc_apply() { crtc = loaded_crtc; }
} // namespace

const StatePart crtc_state_part = {{'C', 'R', 'T', 'C'}, crtc_save, crtc_load, crtc_apply, nullptr};
