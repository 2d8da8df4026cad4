// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle-based video engine's beam: the CRT controller's counters (character column,
// scan line within the row, character row, vertical adjust, horizontal and vertical sync) as
// the MC6845 counts them, and the monitor they drive; video_do_cycles advances them one
// character clock (two processor cycles, eight pixels) at a time.
//
// The clocks. The machine's crystal runs at 17.734 MHz, four times the PAL colour
// subcarrier; the processor gets an eighth of it (2216750 Hz in the standard models) and the
// controller's character clock a sixteenth, so one character clock is two processor cycles
// and the eight pixels of a character are shifted out at half the crystal's rate. A scan
// line of R0 + 1 = 71 clocks is 142 cycles, 64.06 us, and the firmwares' frame of 312 lines
// (39 rows of 8, no adjust) 44304 cycles, a frame rate of 50.035 Hz: the beam's frames are its
// own, close to the processor's 50 Hz runs of 44335 cycles but not locked to them.
//
// The counters. A line ends after the column R0; the displayed columns are 0 .. R1 - 1; the
// horizontal sync starts at column R2 and lasts R3's low nibble of clocks (none at all when it
// is 0). A frame is rows 0 .. R4 of R9 + 1 lines, then R5 lines of adjust (the row counter at
// R4 + 1); the displayed rows are 0 .. R6 - 1, and the start address (R12/R13) is taken at the
// frame's first line. The vertical sync starts with the first line of row R7 and lasts 16
// lines. Counters are compared for equality, as the controller's are: a total written below
// the counter lets it run on to its wrap (column 255, row 127, scan line 31).
//
// The monitor. A row of the picture begins with the retrace 15 clocks after each horizontal
// sync starts, whatever the sync's width; the rows of a frame start when its vertical flyback
// ends, 23 lines after the vertical sync's first line, so the 24 lines from the sync's start
// are not shown: with the firmwares' frame the picture's 288 rows are all the others, the
// first text line 40 rows down. The flyback and the syncs are drawn dark. The monitor takes a
// vertical sync that starts 222 rows or more into its picture (frames of 246 lines or more);
// with none by 380 rows it runs free and starts the next frame itself. It finishes each
// picture at the end of the flyback (or where it runs free), keeping it in
// video_finished_picture for the front end to present after the run, and moves frames
// shorter than 288 lines down by half their smoothed shortfall. A frame that would store
// exactly what the frame before it stored (the same start, nothing it reads changed) moves
// only the counters; frame_buffer is the same whenever the engine hands it back.
//
//     g_bCycleBasedEngine = 1;
//     video_run_cycles(44335);   // one 50 Hz run of processor and beam
#pragma once
#include <cstdint>

struct CycleEngine {
    uint8_t* beam;                  // where the next eight pixels go, inside frame_buffer
    uint32_t video_update_line;     // output row of this frame; all ones at a frame end
    // Dark pixels while non-zero: bit 0 the vertical sync, bit 1 the horizontal sync, bit 2
    // the monitor's vertical flyback.
    uint32_t blanking_state;
    uint32_t border_enable;         // bit 0 below the rows, bit 1 right of the columns
    uint32_t character_column;      // 0..255, character clock within the line
    uint32_t character_line;        // 0..127, character row within the frame
    uint32_t additional_line_count; // non-zero in the vertical adjust
    uint32_t video_row_address;     // 0..31, scan line within the row (or the adjust)
    uint32_t video_matrix_address;  // 14-bit controller address of the current cell
    uint32_t video_matrix_latch;    // controller address at which the current row starts
    // Scan lines since the vertical sync started, counting its first as 1: the sync runs
    // through 16, the monitor's flyback, when it took the sync, up to 24; 0 = neither.
    uint32_t video_vsync_count;
    uint32_t video_hsync_count;     // character clocks since the horizontal sync started
    int32_t vert_adj_average_lines; // lines by which a short frame is moved down
    double lp_accu;                 // smoothed shortfall of a frame below 288 lines
    uint32_t leftover;              // odd processor cycle carried to the next step
};

extern CycleEngine cycle_engine;

struct StatePart;
// The beam as a part of the machine state (machine/machine_state.h).
extern const StatePart video_cycles_state_part;

// Non-zero: video_run_cycles runs the processor one instruction at a time with the beam
// following each, instead of in strides; the pictures are the same (for comparing them).
extern uint32_t video_cycles_exact;

void video_end_of_line();
void video_do_hretrace();
void draw_display_area();
void video_frame_done();
void video_update_frame();
