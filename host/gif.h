// SPDX-License-Identifier: GPL-3.0-or-later
// GIF87a screenshots of the 8-bit output bitmap: one image with a global colour table of
// 256 entries, LZW-compressed with codes of 9 to 12 bits in sub-blocks of 251 or 252 bytes,
// the string table reset before it reaches 4094 codes, 3336 strings or 15380 bytes.
//
//     gif_write(canvas, "Prismora");              // Prismora0000.gif, Prismora0001.gif, ...
//     gif_save("x.gif", 384, 288, pixels, rgb);   // rgb: 256 (red, green, blue) triples
#pragma once
#include <cstdint>
#include <string>

#include "host/dib.h"

// Saves under the next free numbered name for `prefix`; 1 on success.
int gif_write(const Dib* dib, const char* prefix);
// Saves an 8-bit bitmap under `path`; 0 without writing anything for any other depth. The
// status bar says whether it was saved.
int gif_write_as(const char* path, const Dib* dib);
// Writes the GIF; 1 on success, 0 when the file cannot be written (why, when asked).
int gif_save(const char* path, uint16_t width, uint16_t height, const uint8_t* pixels,
             const uint8_t* palette, std::string* why = nullptr);
