// The machine's sixteen colours (and the "off" colour 16) in RGB and YUV, in the Southern
// and Northern variants, with the picture settings and the composite filter.
#pragma once
#include <cstdint>

void calculate_palette(uint32_t variant);
uint32_t video_get_palette_value(uint32_t colour, uint32_t component);
