// The cycle-based video engine's beam: counters modelled on the CRT controller's (character
// column, scan line within the row, character row, vertical adjust, horizontal and vertical
// sync) that video_do_cycles advances one character clock (two processor cycles, eight
// pixels) at a time. The engine presents a frame through host_show_frame when a vertical
// sync ends after more than 244 output lines, or when 380 lines have passed, and moves frames
// shorter than 288 lines down by half their smoothed shortfall. A frame that would store
// exactly what the frame before it stored (the same start, nothing it reads changed) moves
// only the counters; frame_buffer is the same whenever the engine hands it back.
//
//     g_bCycleBasedEngine = 1;
//     video_run_cycles(44335);   // one 50 Hz frame of processor and beam
#pragma once
#include <cstdint>

struct CycleEngine {
    uint8_t* beam;                  // where the next eight pixels go, inside frame_buffer
    uint32_t video_update_line;     // output line of this frame; all ones at a frame end
    uint32_t blanking_state;        // bit 0 vertical sync, bit 1 horizontal sync: dark pixels
    uint32_t border_enable;         // bit 0 below the rows, bit 1 right of the columns
    uint32_t character_column;      // 0..255, character clock within the line
    uint32_t character_line;        // 0..127, character row within the frame
    uint32_t additional_line_count; // 0..31, scan lines of the vertical adjust
    uint32_t video_row_address;     // 0..31, scan line within the character row
    uint32_t video_matrix_address;  // 14-bit controller address of the current cell
    uint32_t video_matrix_latch;    // controller address at which the current row starts
    uint32_t video_vsync_count;     // scan lines since the vertical sync started, 0 = none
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
