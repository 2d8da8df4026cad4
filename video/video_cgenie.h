// SPDX-License-Identifier: GPL-3.0-or-later
// The video renderer: turns video, colour and character memory into the 384 x 288 indexed
// picture `frame_buffer` (colour numbers 0..15, 16 = the dark "off" colour), and copies or
// filters it into the output bitmap.
//
// Two engines draw the picture. The line-based engine, video_render_frame, draws a whole
// frame from memory after the processor has run for a frame. The cycle-based engine,
// video_run_cycles, runs the processor for the frame and moves a beam one character clock
// (eight pixels) per two processor cycles behind it, brought up to the cycle of each write
// that changes the picture, so changes in the middle of a frame show; it finishes each picture
// when the monitor's flyback after a vertical sync ends and keeps it for the front end
// (video_finished_picture).
//
// Memory the renderer reads, directly from the address space image: video RAM 4000h-7FFFh
// (14-bit controller addresses), colour RAM F000h-F3FFh (bits 3-0 the cell's foreground),
// character RAM F400h-F7FFh (128 programmable glyphs). A glyph is 8 bytes, one per scan line
// from the top, bit 7 the leftmost pixel.
//
//     video_init();                 // palette, cleared picture
//     video_set_charset(0);         // character generator from the firmware look-up
//     video_render_frame();         // after each frame of the processor
//     video_resize_frame(pixels, 0, 384, 0, 0);   // 8-bit output bitmap
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int VIDEO_WIDTH = 384;
constexpr int VIDEO_HEIGHT = 288;
// The picture is the first VIDEO_WIDTH * VIDEO_HEIGHT bytes; the rest is slack that the
// cycle-based engine's beam may run into without a bounds test, and that nothing shows
// (except that the composite filter reads its first row).
constexpr uint32_t FRAME_BUFFER_SIZE = 0x1B0000;

extern uint8_t frame_buffer[FRAME_BUFFER_SIZE];
// Set when the output bitmap must be made again although the machine's picture may be the
// same: its colours, size or settings changed, or something drew over it (the monitor). The
// next update_screen draws and presents; it clears the flag.
extern uint32_t screen_dirty;
// Counts the pictures video_render_frame has drawn.
extern uint32_t video_frame_serial;
extern uint8_t current_charset[2048];

// Port FFh latches.
extern uint32_t video_mode;                        // 0 text, 20h graphics
extern uint32_t video_charset_selected;            // bits 4-3: codes 80h-BFh, C0h-FFh from ROM
extern uint32_t video_graphic_background_selected; // 16, or 10, 13, 6, 7
extern uint8_t hires_palette[4];                   // colours of graphics pixel values 0..3

// Kept for the preferences "VideoCut" and "VideoPage"; neither changes the picture.
extern uint32_t video_cut;
extern uint32_t video_page;

// Non-zero selects the cycle-based engine (preference "CycleBasedEmulation", --cycle-based).
extern uint32_t g_bCycleBasedEngine;

struct StatePart;
// The latches and the picture as a part of the machine state (machine/machine_state.h).
extern const StatePart video_state_part;
// The picture (VIDEO_WIDTH * VIDEO_HEIGHT colour numbers) held in the bytes of that part; 1
// when they hold one.
int video_state_picture(const uint8_t* part, size_t size, uint8_t* picture);

// Port FFh latches, in the order the port decoder calls them.
void video_graphic_background(uint32_t value); // value & C4h
void video_charset_select(uint32_t value);     // value & 18h
void video_mode_select(uint32_t value);        // value & 20h

void video_init();
void video_reset();
// 0 original, 1 German, 2 emulator character set (from the firmware look-up); any other
// index loads the custom file set by video_set_custom_charset_path (the original set when no
// path is set, and with a message naming the file when it cannot be read).
void video_set_charset(uint32_t index);
void video_set_custom_charset_path(const char* path); // the preference "CharROMPath"
const std::string& video_get_custom_charset_path();
void video_render_frame();
// Where the line-based engine puts the displayed area's first column, in pixels from the
// picture's left edge (negative when it starts left of it). As for the beam, the picture's
// rows start 15 character clocks after a horizontal sync starts, and the next line's displayed
// columns R0 + 1 - R2 clocks after it (a line lasts R0 + 1 clocks, its sync starts at R2).
// When the retrace comes at or after the end of the sync's line, the row starts within the
// next line and its first columns lie left of the picture.
int32_t video_left_border();
// Whether video_render_frame would draw anything other than what frame_buffer holds from its
// last call: compares what it reads (the controller's values, the latches, the video and
// colour RAM cells shown, the character RAM and generator, the cursor's blink) with what it
// read then. True when frame_buffer holds no such picture (after a reset, or after the
// cycle-based engine drew in it).
bool video_frame_changed();
// frame_buffer no longer holds the line-based engine's last picture.
void video_forget_drawn_frame();
// Copies the picture into the output bitmap's pixels: width 384 or 768; blur non-zero runs
// the composite filter into a 32-bit bitmap (else 8 bits per pixel); scanlines non-zero
// leaves every second row dark at double size. `cut` is not used.
void video_resize_frame(uint8_t* dest, uint32_t cut, uint32_t width, uint32_t blur,
                        uint32_t scanlines);
// The line-based engine's frame (the cycle-based engine has drawn its own); `cut` and `page`
// are not used.
void video_render_1bit(uint8_t* dest, uint32_t cut, uint32_t page);
// The picture in black and white into a 1-bit bitmap of width 384 or 768 (rows of width / 8
// bytes, bit 7 leftmost): white wherever it shows neither the background nor colour 16.
void video_resize_frame_1bit(uint8_t* dest, uint32_t width);
void video_draw_interlaced(); // no effect
// The picture video_resize_frame and video_resize_frame_1bit read: frame_buffer, or the
// cycle-based engine's last finished picture while the front end presents that
// (video_finished_picture).
extern const uint8_t* video_picture_source;

// The cycle-based engine: runs the processor for one frame's budget while drawing; returns
// what is left of the budget (0 or negative).
int32_t video_run_cycles(int32_t budget_cycles);
// The cycle-based engine's pictures. The beam finishes a picture where the monitor's flyback
// ends (not where a run of the processor ends) and goes on drawing the next into frame_buffer;
// while video_keep_pictures is non-zero (the front end has an output bitmap) each finished
// picture is copied into video_finished_picture for the front end to present after the run.
// video_pictures_finished counts them (it only runs forward).
extern uint32_t video_keep_pictures;
extern uint32_t video_pictures_finished;
extern uint8_t video_finished_picture[VIDEO_WIDTH * VIDEO_HEIGHT];
// Advances the beam by n character clocks.
void video_do_cycles(uint32_t n);
// Called by the memory map in front of anything that changes what the beam shows (a write to
// video, colour or character RAM, the controller or the latch, a ROM trap) while the
// cycle-based engine runs the processor: the beam is brought up to the start of the current
// instruction first. Does nothing otherwise.
void video_cycles_catch_up();

uint32_t video_screenx(); // 384
uint32_t video_screeny(); // 288
uint32_t video_get_windowx(uint32_t giant);
uint32_t video_get_windowy(uint32_t giant);
uint32_t video_get_rows();
uint32_t video_get_columns();
uint8_t* video_get_screen_ram();
uint8_t* memory_get_charram();
