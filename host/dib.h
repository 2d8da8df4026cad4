// SPDX-License-Identifier: GPL-3.0-or-later
// The output bitmap: the picture as the front end presents it (384 x 288 or 768 x 576,
// 1, 8 or 32 bits per pixel, rows top-down). Owned by the front end.
//
// One heap block holds a standard 40-byte bitmap information header (height negative: rows
// stored top-down), the colour table (4 bytes per entry, blue, green, red, 0; 2^bpp entries
// up to 8 bits per pixel) and the pixels. An 8-bit bitmap holds colour numbers and takes its
// colour table from the machine palette; a 32-bit bitmap holds 00RRGGBBh pixels.
//
//     dib_create(&canvas, 384, 288, 8);
//     dib_create_rgb_palette(canvas);
//     dib_save_to_file(canvas, "shot.bmp");
#pragma once
#include <cstdint>
#include <string>

struct BitmapInfoHeader {
    uint32_t size; // 40
    int32_t width;
    int32_t height; // minus the row count: rows top-down
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t size_image;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t clr_used;
    uint32_t clr_important;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct Dib {
    uint32_t width;
    uint32_t height;
    BitmapInfoHeader* header;
    uint8_t* colour_table; // null above 8 bits per pixel
    uint8_t* pixels;
    uint8_t* data; // the block holding header, colour table and pixels
};

extern Dib* canvas;                     // null while no bitmap exists
extern uint32_t g_iScreenX, g_iScreenY; // size of the last bitmap created

// Replaces *slot by a new bitmap with cleared pixels; 1 on success, 0 (slot null) when the
// memory cannot be had or the size or depth is not one a bitmap can have.
int dib_create(Dib** slot, uint32_t width, uint32_t height, uint32_t bits_per_pixel);
void dib_destroy(Dib* dib);
void dib_clear_buffer(Dib* dib);
// Colour table from the machine palette as the picture settings show it (video/palette.h);
// 1 on success, 0 above 8 or below 2 bits per pixel.
int dib_create_rgb_palette(Dib* dib);
// A grey ramp from black to white, as the picture settings show it.
int dib_create_monopalette(Dib* dib, uint32_t unused);
uint32_t dib_bits_per_pixel(const Dib* dib);
// Bytes per row of pixels.
uint32_t dib_row_bytes(const Dib* dib);

// The first free name prefix + four or more digits + "." + ext ("Prismora" for an empty or
// null prefix), counting from 0.
std::string get_next_fname(const char* ext, const char* prefix);
// Saves as BMP under the next free numbered name for `prefix`; 1 on success.
int dib_save(const Dib* dib, const char* prefix);
// Writes the BMP (rows bottom-up, no padding); 1 on success, 0 when it cannot be written.
int dib_save_to_file(const Dib* dib, const char* path);
