// The video renderer: turns video, colour and character memory into the 384 x 288 indexed
// picture `frame_buffer` (colour numbers 0..15, 16 = the dark "off" colour), and copies or
// filters it into the output bitmap.
#pragma once
#include <cstdint>

constexpr int VIDEO_WIDTH = 384;
constexpr int VIDEO_HEIGHT = 288;

extern uint8_t frame_buffer[VIDEO_WIDTH * VIDEO_HEIGHT];
extern uint32_t screen_dirty; // set by every memory write

// Port FFh latches, in the order the port decoder calls them.
void video_graphic_background(uint32_t value); // value & C4h
void video_charset_select(uint32_t value);     // value & 18h
void video_mode_select(uint32_t value);        // value & 20h

void video_init();
void video_reset();
void video_set_charset(uint32_t index);
void video_render_frame();
// The cycle-based engine: runs the processor for one frame's budget while drawing.
int32_t video_run_cycles(int32_t budget_cycles);

uint32_t video_get_rows();
uint32_t video_get_columns();
uint8_t* video_get_screen_ram();
