// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's palette and the composite filter.
//
// The Colour Genie makes a PAL composite signal; each of its sixteen colours is a luminance
// level and a hue angle. calculate_palette turns those into RGB bytes (for the 8-bit output
// bitmap's colour table) and Y/U/V bytes (for the composite filter), in the Southern or the
// Northern variant, plus colour 16, the dark "off" colour shown in blanking and borders.
//
// The filter ("TV blur") imitates a television's bandwidth: luminance is smeared along each
// row, chrominance averaged over neighbouring pixel pairs and the row below. video_yuv_filter
// and yuv_to_rgb do it in bytes of Y, U and V; the picture itself is made by
// video_filter_to_rgb, which averages each colour's own RGB less its luminance in 16.16
// fixed point instead, so that an area of one colour shows exactly the palette's RGB with
// and without the filter (the filter softens edges, it does not shift colours).
//
// The picture settings (brightness, contrast, gamma) act on what is shown: the table
// picture_table maps each component 0..255 to its shown value. The 8-bit output's colour
// table takes palette_shown_value, the filtered output goes through the same table, so both
// show the same colours. At the defaults the table is the identity.
//
//     calculate_palette(0);                                       // Southern
//     video_filter_to_rgb(frame_buffer, pixels32, 384, 288, 384); // -> 00RRGGBBh
#pragma once
#include <cstdint>

// One filtered pixel: Y unsigned, U and V signed; the fourth byte is not read.
struct YuvPixel {
    uint8_t y;
    int8_t u;
    int8_t v;
    uint8_t unused;
};

// The picture settings of the "Display settings" dialog, 0..100 each, 50 neutral for brightness,
// gamma and contrast. Saturation is used by the palette, brightness, gamma and contrast by
// the picture table; the interlaced line level is kept, edited and reset.
struct DisplayParams {
    int32_t saturation; // -1 stands for the default (75)
    int32_t brightness;
    int32_t gamma;
    int32_t contrast;
    int32_t interlaced_line;
    int32_t sixth; // no meaning; copied with the rest
};

constexpr uint32_t PALETTE_COLOURS = 17; // 0..15 the machine's colours, 16 "off"
constexpr uint32_t LumaFilterCoeff = 35; // luminance smear along a row, percent

extern uint8_t cgpalette[256]; // colour number * 3 + (0 red, 1 green, 2 blue)
extern YuvPixel yuv_palette[PALETTE_COLOURS];
extern uint32_t current_pal_index;        // 0 Southern, 1 Northern
extern DisplayParams display_params;      // saturation -1, then 50, 50, 50, 80, -1 at start
extern DisplayParams display_params_copy; // as the dialog found them, for Cancel

// Computes cgpalette, yuv_palette and the picture table for variant 0 (Southern) or 1
// (Northern).
void calculate_palette(uint32_t variant);
// Recomputes the last variant, after a change of the settings.
void palette_update();
uint32_t palette_get_default_saturation();
void palette_get_default_config(DisplayParams* dest);
// cgpalette[colour * 3 + component]; 16 for bytes past colour 16.
uint32_t video_get_palette_value(uint32_t colour, uint32_t component);
// The shown value of a component 0..255 with the picture settings; the identity at the
// defaults (picture_table_identity).
extern uint8_t picture_table[256];
extern bool picture_table_identity;
// picture_table of video_get_palette_value: what the picture shows of a colour.
uint32_t palette_shown_value(uint32_t colour, uint32_t component);

// Builds the Y/U/V to RGB tables once.
void build_yuv_tables();
// Filters `height` rows of `width` colour numbers (each row read together with the row below
// it) into dst, which advances dst_pitch pixels per row. `width` must be even.
void video_yuv_filter(const uint8_t* src, YuvPixel* dst, uint32_t width, uint32_t height,
                      uint32_t dst_pitch);
// Converts `count` pixels to 00RRGGBBh.
void yuv_to_rgb(const YuvPixel* src, uint32_t* dst, uint32_t count);
// The filter for the picture: `height` rows of `width` colour numbers (each read with the row
// below it) to 00RRGGBBh pixels through the picture table, dst advancing dst_pitch pixels
// per row. The luminance is smeared as video_yuv_filter smears it; the chrominance carries
// each colour's RGB less its luminance byte in 16.16 fixed point, so an area of one colour
// gives exactly its palette RGB. `width` is even and at most 1024 (the picture's 384); wider
// rows are not converted.
void video_filter_to_rgb(const uint8_t* src, uint32_t* dst, uint32_t width, uint32_t height,
                         uint32_t dst_pitch);

// Limits to 0..255, and to -128..127.
inline double CLAMP(double x) {
    return x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x);
}
inline double CLAMPUV(double x) {
    return x < -128.0 ? -128.0 : (x > 127.0 ? 127.0 : x);
}
