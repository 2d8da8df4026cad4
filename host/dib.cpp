// Placeholder output bitmap: none exists until the display is built.
#include "host/dib.h"

Dib* canvas = nullptr;

uint32_t dib_bits_per_pixel(const Dib*) { return 0; }
int dib_save(const Dib*, const char*) { return 0; }
