// The machine's palette and the composite filter.
//
// The Colour Genie makes a PAL composite signal; each of its sixteen colours is a luminance
// level and a hue angle. calculate_palette turns those into RGB bytes (for the 8-bit output
// bitmap's colour table) and Y/U/V bytes (for the composite filter), in the Southern or the
// Northern variant, plus colour 16, the dark "off" colour shown in blanking and borders.
//
// The filter ("TV blur") imitates a television's bandwidth: luminance is smeared along each
// row, chrominance averaged over neighbouring pixel pairs and the row below; yuv_to_rgb then
// turns the result into 32-bit pixels 00RRGGBBh. Both run once per presented frame with
// integer arithmetic and table look-ups only.
//
//     calculate_palette(0);                               // Southern
//     video_yuv_filter(frame_buffer, yuv, 384, 288, 384); // colour numbers -> Y/U/V
//     yuv_to_rgb(yuv, pixels32, 384 * 288);               // -> 00RRGGBBh
#pragma once
#include <cstdint>

// One filtered pixel: Y unsigned, U and V signed; the fourth byte is not read.
struct YuvPixel {
    uint8_t y;
    int8_t u;
    int8_t v;
    uint8_t unused;
};

// The picture settings of the "Video setup" dialog, 0..100 each. Only saturation is used by
// the palette; the others are kept, edited and reset.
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
extern DisplayParams display_params;      // saturation -1, the rest 0 at start
extern DisplayParams display_params_copy; // as the dialog found them, for Cancel

// Computes cgpalette and yuv_palette for variant 0 (Southern) or 1 (Northern).
void calculate_palette(uint32_t variant);
// Recomputes the last variant, after a change of the settings.
void palette_update();
uint32_t palette_get_default_saturation();
void palette_get_default_config(DisplayParams* dest);
// cgpalette[colour * 3 + component]; 16 for bytes past colour 16.
uint32_t video_get_palette_value(uint32_t colour, uint32_t component);

// Builds the Y/U/V to RGB tables once.
void build_yuv_tables();
// Filters `height` rows of `width` colour numbers (each row read together with the row below
// it) into dst, which advances dst_pitch pixels per row. `width` must be even.
void video_yuv_filter(const uint8_t* src, YuvPixel* dst, uint32_t width, uint32_t height,
                      uint32_t dst_pitch);
// Converts `count` pixels to 00RRGGBBh.
void yuv_to_rgb(const YuvPixel* src, uint32_t* dst, uint32_t count);
// Both at once, with the same results: `height` rows of `width` colour numbers (each read
// with the row below it) to 00RRGGBBh pixels, dst advancing dst_pitch pixels per row.
// `width` is even and at most 1024 (the picture's 384); wider rows are not converted.
void video_filter_to_rgb(const uint8_t* src, uint32_t* dst, uint32_t width, uint32_t height,
                         uint32_t dst_pitch);

// Limits to 0..255, and to -128..127.
inline double CLAMP(double x) {
    return x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x);
}
inline double CLAMPUV(double x) {
    return x < -128.0 ? -128.0 : (x > 127.0 ? 127.0 : x);
}
