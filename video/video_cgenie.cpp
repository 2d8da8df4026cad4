// Placeholder renderer: the picture stays dark until the renderer is built.
#include "video/video_cgenie.h"

#include "core/cpu.h"
#include "video/crtc.h"

uint8_t frame_buffer[VIDEO_WIDTH * VIDEO_HEIGHT];
uint32_t screen_dirty;

void video_graphic_background(uint32_t) {}
void video_charset_select(uint32_t) {}
void video_mode_select(uint32_t) {}
void video_init() {}
void video_reset() {}
void video_set_charset(uint32_t) {}
void video_render_frame() {}
int32_t video_run_cycles(int32_t budget_cycles) { return z80_run(budget_cycles); }
uint32_t video_get_rows() { return crtc.vertical_displayed; }
uint32_t video_get_columns() { return crtc.horizontal_displayed; }
uint8_t* video_get_screen_ram() { return nullptr; }
