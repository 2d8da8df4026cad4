// Placeholder CRT controller: registers are not kept until the controller is built.
#include "video/crtc.h"

Crtc crtc;

void crtc_register_select(uint32_t) {}
void crtc_write(uint32_t) {}
uint32_t crtc_read() { return 0; }
void crtc_write_register(uint32_t, uint32_t) {}
uint32_t crtc_read_register(uint32_t) { return 0; }
void crtc_vblank() {}
void crtc_reset() {}
void new_sync_position() {}
