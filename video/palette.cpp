// Placeholder palette: all colours black until the palette is built.
#include "video/palette.h"

void calculate_palette(uint32_t) {}
uint32_t video_get_palette_value(uint32_t, uint32_t) { return 0; }
