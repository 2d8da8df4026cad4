// The output bitmap: the picture as the front end presents it (384 x 288 or 768 x 576,
// 1, 8 or 32 bits per pixel, rows top-down). Owned by the front end.
#pragma once
#include <cstdint>

struct Dib;
extern Dib* canvas; // null while no bitmap exists

uint32_t dib_bits_per_pixel(const Dib* dib);
// Saves as BMP under the next free numbered name for `prefix`; 1 on success.
int dib_save(const Dib* dib, const char* prefix);
