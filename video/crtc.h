// The MC6845 CRT controller, as the renderers need it: the sixteen registers, the values
// derived from them, the cursor blink and the vertical placement of the displayed area in
// the 384 x 288 picture. Port FAh selects a register, port FBh writes or reads it. Not a
// cycle-exact model: the renderers count for themselves.
//
// Units: characters (columns), character rows and scan lines. The start address (R12/R13) is
// relative to video RAM at 4000h; the cursor address (R14/R15) is an absolute Z80 address.
// Every register reads back the last value written (R12 masked to 6 bits), unwritten ones 0.
// crtc_vblank runs once per emulated frame: blink counter, smoothed sync line, borders.
#pragma once
#include <cstdint>

struct Crtc {
    uint32_t horizontal_total;     // R0 + 1
    uint32_t horizontal_displayed; // R1
    uint32_t hsync_position;       // R2 + 1
    uint32_t sync_width;           // R3: low nibble horizontal, high nibble vertical
    uint32_t vertical_displayed;   // R6 & 7Fh
    uint32_t vsync_position;       // (R7 & 7Fh) + 1
    uint32_t interlace;            // all ones when R8 bit 0 is set
    uint32_t vertical_total;       // R4 & 7Fh
    uint32_t vertical_adjust;      // R5 & 1Fh
    uint32_t max_raster;           // R9 & 1Fh
    uint32_t cursor_mode;          // R10 & 60h
    uint32_t cursor_start;         // R10 & 1Fh
    uint32_t cursor_end;           // R11 & 1Fh
    uint32_t start_address;        // 14 bits, relative to video RAM at 4000h
    uint32_t cursor_address;       // 16 bits, an absolute Z80 address
    uint32_t displayed_lines;      // vertical_displayed * (max_raster + 1)
    uint32_t vsync_average;        // sync scan line smoothed over frames
    uint32_t vsync_line;           // R7 * (max_raster + 1): the sync's first scan line
    int32_t top_border;            // scan lines above the displayed area, >= 0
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
// Frame end: frame_count, cursor blink phase, vsync_average, then new_sync_position().
void crtc_vblank();
// Clears the derived heights, borders and frame count, vsync_average := 1; registers stay.
void crtc_reset();
// bottom_border := vsync_average - displayed_lines, top_border := 288 - bottom - displayed,
// each at least 0: the picture shows the 288 scan lines before the vertical sync, which in
// the standard frame of 312 lines leaves out the 24 from the sync's start, where the beam
// flies back.
void new_sync_position();
