// SPDX-License-Identifier: GPL-3.0-or-later
// The MC6845 CRT controller, as the renderers need it: the sixteen registers, the values
// derived from them, the cursor blink and the vertical placement of the displayed area in
// the 384 x 288 picture. Port FAh selects a register, port FBh writes or reads it. Not a
// cycle-exact model: the renderers count for themselves.
//
// Units: characters (columns), character rows and scan lines. The start address (R12/R13) is
// relative to video RAM at 4000h; the cursor address (R14/R15) is written as a Z80 address,
// of which the controller compares the low 14 bits with the address of each cell (R14 has six
// bits), so 440Ah is the cell at 040Ah. Every register reads back the last value written (R12
// masked to 6 bits), unwritten ones 0. crtc_vblank runs once per emulated frame: blink
// counter, smoothed sync line, borders.
//
// The controller counts as the MC6845 does: a scan line is R0 + 1 character clocks, its
// horizontal sync starts in the clock whose column equals R2 and lasts R3's low nibble of
// clocks (none when it is 0); a frame is R4 + 1 character rows of R9 + 1 lines and R5 lines of
// adjust; the vertical sync starts with the first line of row R7 and lasts 16 lines (R3's high
// nibble is ignored). A monitor shows the frame: each of its rows starts 15 character clocks
// after a horizontal sync starts, and the 24 lines from a vertical sync's start are its
// flyback, not shown. So a frame of F lines shows its first line F - 24 - R7 * (R9 + 1) rows
// down: 40 with both firmwares' 312-line frame, whose 288 other lines fill the picture.
#pragma once
#include <cstdint>

struct Crtc {
    uint32_t horizontal_total;     // R0 + 1: character clocks per scan line
    uint32_t horizontal_displayed; // R1
    uint32_t hsync_position;       // R2 + 1 (the sync starts at column R2)
    uint32_t sync_width;           // R3: low nibble horizontal, high nibble vertical
    uint32_t vertical_displayed;   // R6 & 7Fh
    uint32_t vsync_position;       // (R7 & 7Fh) + 1 (the sync starts with row R7)
    uint32_t interlace;            // all ones when R8 bit 0 is set
    uint32_t vertical_total;       // R4 & 7Fh: character rows per frame, less one
    uint32_t vertical_adjust;      // R5 & 1Fh
    uint32_t max_raster;           // R9 & 1Fh
    uint32_t cursor_mode;          // R10 & 60h
    uint32_t cursor_start;         // R10 & 1Fh
    uint32_t cursor_end;           // R11 & 1Fh
    uint32_t start_address;        // 14 bits, relative to video RAM at 4000h
    uint32_t cursor_address;       // 16 bits as written; the low 14 are the cell's address
    uint32_t displayed_lines;      // vertical_displayed * (max_raster + 1)
    uint32_t vsync_average;        // sync scan line smoothed over frames
    uint32_t vsync_line;           // R7 * (max_raster + 1): the sync's first scan line
    int32_t top_border;            // rows of the picture above the displayed area's first line
    int32_t bottom_border;         // scan lines below it down to the sync line, >= 0
    uint32_t registers[16];        // last value written to each register
    uint32_t selected_register;
    uint32_t cursor_on;
    uint32_t frame_count;
};

extern Crtc crtc;

struct StatePart;
// The controller as a part of the machine state (machine/machine_state.h).
extern const StatePart crtc_state_part;

void crtc_register_select(uint32_t value);
void crtc_write(uint32_t value);
uint32_t crtc_read();
void crtc_write_register(uint32_t reg, uint32_t value);
uint32_t crtc_read_register(uint32_t reg);
// Frame end: frame_count, cursor blink phase (R10 bits 6-5: steady, none, or a blink of 16 or
// 32 frames, half of it shown), vsync_average, then new_sync_position().
void crtc_vblank();
// Clears the derived heights, borders and frame count, vsync_average := 1; registers stay.
void crtc_reset();
// Where the line-based engine puts the displayed area, as the monitor shows the beam's frame:
// bottom_border := vsync_average - displayed_lines (at least 0); top_border := the frame's
// lines - 24 - vsync_average, one more when the retrace comes at or after the end of the line
// whose sync starts it, plus the centring of short frames (crtc_centring), and kept between
// -displayed_lines and 288 (nothing of the area shows beyond them).
void new_sync_position();

// The monitor's model, shared by both engines.
// Lines from the first line of a vertical sync to the frame's first row of the picture: the
// monitor's vertical flyback, not shown.
constexpr uint32_t CRTC_FLYBACK_LINES = 24;
// Character clocks from the start of a horizontal sync to the retrace that starts a row.
constexpr uint32_t CRTC_RETRACE_CLOCKS = 15;
// Scan lines of a frame: (R4 + 1) * (R9 + 1) + R5.
uint32_t crtc_frame_lines();
// Lines by which the monitor moves the picture of a short frame down: half of `shortfall`
// rounded to a whole line, when that is 2 or more. `shortfall` is what a frame's rows fall
// short of 288 (smoothed over frames by the beam); a frame of F lines has F - 1 rows between
// the end of its flyback and the end of the next one's, so it settles at 289 - F.
int32_t crtc_centring(double shortfall);
