// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the output bitmap `canvas` as it was last drawn.
//
// screenshot_take is the F6 command and the timed screenshot: a GIF under the next free
// numbered name when the bitmap has 8 bits per pixel, else a BMP. screenshot_save_as writes
// under a name of the caller's choosing, the format following the extension: ".gif" (8-bit
// bitmaps only), ".png" (any depth) or ".bmp" (any case); any other name is refused. Both
// report success or failure on the status bar.
#pragma once
#include <cstdint>

#include "host/dib.h"

// Also write the ".v80" dump of the text screen with each screenshot (preference
// "SaveVideoRamWithScreenShots"); screenshot_take honours it.
extern uint32_t save_video_ram_w_screenshot;

int screenshot_save_as(const char* path);
// 1 when the name ends in an extension screenshot_save_as writes (.gif, .bmp, .png).
int screenshot_format_known(const char* path);
// The numbered screenshot for `prefix` (the last loaded file's base name); 1 on success.
int screenshot_take(const char* prefix);
// Writes a PNG of the bitmap: indexed up to 8 bits per pixel, RGB at 32. 1 on success.
int png_save(const Dib* dib, const char* path);
