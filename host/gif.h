// GIF87a screenshots of the 8-bit output bitmap.
#pragma once
#include "host/dib.h"

// Saves under the next free numbered name for `prefix`; 1 on success.
int gif_write(const Dib* dib, const char* prefix);
