// Rendering the picture into the output bitmap `canvas` and presenting it.
#pragma once
#include <cstdint>

extern uint32_t g_bDblScan;      // 1: every output row drawn (no scan-line gaps at double size)
extern uint32_t g_CompositeBlur; // 0 off, 66 on: the composite filter, 32-bit output
extern uint32_t g_GiantScreen;   // 1: 768 x 576 output

// Renders the frame (unless the cycle-based engine drew it already) into `canvas` and asks
// the host to present it; clears screen_dirty. With draw 0 nothing is drawn.
void update_screen(uint32_t draw);
// Builds a new `canvas` for the giant setting and depth (32 whenever the filter is on).
int recreate_bitmap(uint32_t giant, uint32_t bits_per_pixel);
