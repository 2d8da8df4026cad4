// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering the picture into the output bitmap `canvas` and presenting it.
//
// update_screen draws the frame (the line-based engine renders it first; the cycle-based
// engine has drawn it already), copies or filters it into the canvas and asks the host to
// present it through the host seam's present_frame. recreate_bitmap builds the canvas for
// the display options: 384 x 288 or 768 x 576, 1, 8 or 32 bits per pixel.
//
//     recreate_bitmap(g_GiantScreen, 8);   // at start-up and after every option change
//     update_screen(1);                     // after each frame of the line-based engine
#pragma once
#include <cstdint>

extern uint32_t g_bDblScan;      // 1: every output row drawn (no scan-line gaps at double size)
extern uint32_t g_CompositeBlur; // 0 off, 66 on: the composite filter, 32-bit output
extern uint32_t g_GiantScreen;   // 1: 768 x 576 output
extern uint32_t g_1bitDisplay;   // 1: the black-and-white display ("BitDepth" 1)
// The monitor is shown instead of the picture.
extern uint32_t g_bDebug;

// Changes whenever the canvas's pixels or colour table are made again, so that a front end
// can leave its window as it is while the number stays the same (and screen_dirty is 0).
extern uint32_t canvas_serial;

// Brings `canvas` up to the machine's picture and asks the host to present it; clears
// screen_dirty. The line-based engine renders only when something the picture shows changed
// (video_frame_changed), and the canvas is made again only from a new picture, for a new
// bitmap or with screen_dirty set; the cycle-based engine has drawn its frame already. With
// draw 0 nothing is drawn. While the monitor is shown, only the monitor is redrawn.
void update_screen(uint32_t draw);
// The cycle-based engine's last finished picture (video_finished_picture) into the canvas and
// presented, as update_screen does.
void display_present_finished_picture();
// Builds a new `canvas` for the giant setting and depth (32 whenever the filter is on), with
// the machine palette (or black and white at 1 bit) as its colour table. 1 on success.
int recreate_bitmap(uint32_t giant, uint32_t bits_per_pixel);
// Something that changes the picture's look changed: screen_dirty is set and, outside the
// monitor, the picture is drawn and presented at once, also while the machine is paused.
void display_redraw();
// The palette or the picture settings changed: the canvas's colour table is made again, then
// display_redraw().
void display_colours_changed();
