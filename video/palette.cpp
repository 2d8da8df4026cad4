// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's palette in RGB and Y/U/V, and the composite filter.
#include "video/palette.h"
#include "video/video_cgenie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

uint8_t cgpalette[256];
YuvPixel yuv_palette[PALETTE_COLOURS];
uint32_t current_pal_index;
DisplayParams display_params{-1, 50, 50, 50, 80, -1};
DisplayParams display_params_copy;

namespace {

constexpr DisplayParams display_params_defaults{75, 50, 50, 50, 80, -1};

// Hue angle in degrees (0 = no colour) and luminance level index of colours 0..15.
struct ColourDef {
    double hue;
    uint32_t level;
};

constexpr ColourDef southern[16] = {
    {0, 1}, {275, 1}, {32.5, 1}, {335, 2}, {152.5, 3}, {215, 1}, {120, 2}, {0, 0},
    {0, 1}, {275, 3}, {32.5, 0}, {335, 0}, {152.5, 1}, {215, 0}, {120, 0}, {0, 6},
};

constexpr ColourDef northern[16] = {
    {0, 0},   {270, 1}, {90, 0},   {0, 1},   {152.5, 1}, {215, 1}, {120, 2},  {180, 1},
    {335, 0}, {335, 1}, {32.5, 2}, {359, 2}, {0, 2},     {270, 2}, {32.5, 0}, {0, 5},
};

constexpr double luma_levels[8] = {3.0, 4.5, 3.5, 4.0, 4.25, 5.0, 2.4, 0.0};

// Y/U/V to RGB in 16.16 fixed point: the colour terms indexed by the U or V byte, and
// clamping tables indexed -260..763 through the offset pointers.
int32_t coeffsRV[256], coeffsGU[256], coeffsGV[256], coeffsBU[256];
uint32_t coeffsR_table[1024], coeffsG_table[1024], coeffsB_table[1024];
const uint32_t* const coeffsR = coeffsR_table + 260;
const uint32_t* const coeffsG = coeffsG_table + 260;
const uint32_t* const coeffsB = coeffsB_table + 260;
uint32_t yuv_table_init_done;

} // namespace

void build_yuv_tables() {
    if (yuv_table_init_done) return;
    for (int t = 0; t < 256; ++t) {
        int32_t s = static_cast<int8_t>(t);
        coeffsRV[t] = s * 74711 + 32768;
        coeffsGU[t] = s * -25863 + 32768;
        coeffsGV[t] = s * -38049 + 32768;
        coeffsBU[t] = s * 132973 + 32768;
    }
    for (int j = 0; j < 1024; ++j) {
        int k = j - 260;
        uint32_t v = k < 0 ? 0u : (k > 255 ? 255u : static_cast<uint32_t>(k));
        coeffsR_table[j] = v;
        coeffsG_table[j] = v;
        coeffsB_table[j] = v;
    }
    yuv_table_init_done = 1;
}

namespace {

// The filter's view of each colour: its R, G and B less its luminance byte, in eighths. The
// filter averages these as a television averages chrominance and adds them to the smeared
// luminance, so an area of one colour comes out exactly as the palette's RGB, and an edge
// blends the two colours' own RGB. Eighths keep the sums of the average in 16 bits.
constexpr int FILTER_BITS = 3;
struct FilterColour {
    int16_t r, g, b;
};
FilterColour filter_colour[PALETTE_COLOURS];

// The luminance smear as one step per pixel: the next value for each colour number and each
// previous value, target - (target - previous) * 35 / 100 truncated toward zero.
uint8_t next_luma[PALETTE_COLOURS][256];

// A pixel's component: the luminance byte plus the averaged delta, rounded and limited.
inline int32_t filter_component(int32_t y, int32_t d) {
    return std::clamp(((y << FILTER_BITS) + d + (1 << (FILTER_BITS - 1))) >> FILTER_BITS, 0, 255);
}

// The component's delta for the value `x` the filter aims at for a colour whose luminance
// byte is `y` and whose palette component is `want`: x - y in eighths, moved by the least
// amount that makes one colour alone give `want` through the filter's rounding and limiting.
int16_t filter_delta(double x, int32_t y, uint32_t want) {
    int32_t d = static_cast<int32_t>(std::lround((x - y) * (1 << FILTER_BITS)));
    while (filter_component(y, d) < static_cast<int32_t>(want)) ++d;
    while (filter_component(y, d) > static_cast<int32_t>(want)) --d;
    return static_cast<int16_t>(d);
}

// The same deltas for the wide path's byte shuffles.
void build_filter_shuffles();

void build_filter_tables(const double (&aim)[PALETTE_COLOURS][3]) {
    for (uint32_t n = 0; n < PALETTE_COLOURS; ++n) {
        const int32_t y = yuv_palette[n].y;
        filter_colour[n] = {filter_delta(aim[n][0], y, cgpalette[n * 3 + 0]),
                            filter_delta(aim[n][1], y, cgpalette[n * 3 + 1]),
                            filter_delta(aim[n][2], y, cgpalette[n * 3 + 2])};
        for (int32_t previous = 0; previous < 256; ++previous)
            next_luma[n][previous] =
                static_cast<uint8_t>(y - (y - previous) * static_cast<int32_t>(LumaFilterCoeff) / 100);
    }
    build_filter_shuffles();
}

} // namespace

// ---- the picture settings --------------------------------------------------------------------

uint8_t picture_table[256];
bool picture_table_identity = true;

namespace {

double setting(int32_t value) { return std::clamp(value, 0, 100); }

} // namespace

// The table of the picture settings, from display_params.
void build_picture_table() {
    // 50 is neutral for each. Contrast scales around the middle grey (0 flat grey, 100 twice
    // the difference), brightness adds up to half the range either way, and gamma bends the
    // middle tones (100 lifts them as an exponent of 1/2, 0 lowers them as 2), leaving black
    // and white where they are.
    const double contrast = setting(display_params.contrast) / 50.0;
    const double brightness = (setting(display_params.brightness) - 50.0) / 100.0;
    const double exponent = std::exp2((50.0 - setting(display_params.gamma)) / 50.0);
    picture_table_identity = true;
    for (int v = 0; v < 256; ++v) {
        double x = (v / 255.0 - 0.5) * contrast + 0.5 + brightness;
        x = std::pow(std::clamp(x, 0.0, 1.0), exponent);
        picture_table[v] = static_cast<uint8_t>(std::lround(x * 255.0));
        if (picture_table[v] != v) picture_table_identity = false;
    }
}

uint32_t palette_shown_value(uint32_t colour, uint32_t component) {
    return picture_table[video_get_palette_value(colour, component) & 0xFF];
}

void calculate_palette(uint32_t variant) {
    if (display_params.saturation == -1) display_params.saturation = 75;
    const double s =
        static_cast<double>(static_cast<uint32_t>(display_params.saturation) * 128u / 100u);
    build_yuv_tables();
    std::memset(cgpalette, 16, sizeof cgpalette);
    current_pal_index = variant;
    const ColourDef* table = variant == 1 ? northern : southern;

    double exact[PALETTE_COLOURS][3]; // R, G, B before rounding and limiting
    // What the filter adds to the luminance: the colour part, and the luminance's own
    // rounding (a luminance above 255 is limited before the filter smears it, as the byte
    // filter does).
    double aim[PALETTE_COLOURS][3];
    for (uint32_t i = 0; i < PALETTE_COLOURS; ++i) {
        double u = 0.0, v = 0.0, y = 5.0;
        if (i < 16) {
            double h = table[i].hue;
            if (h != 0.0) {
                double x = h * 3.14159265 / 180.0;
                u = s * std::cos(x);
                v = s * std::sin(x);
            }
            y = (luma_levels[table[i].level] - 2.0) * 255.0 / 3.0 * 1.1;
        }
        yuv_palette[i].y = static_cast<uint8_t>(CLAMP(y + 0.5));
        yuv_palette[i].u = static_cast<int8_t>(CLAMPUV(u + 0.5));
        yuv_palette[i].v = static_cast<int8_t>(CLAMPUV(v + 0.5));
        yuv_palette[i].unused = 0;
        exact[i][0] = v / 0.877283 + y;
        exact[i][1] = y - u * 0.39465 - v * 0.5806;
        exact[i][2] = u / 0.492111 + y;
        for (int c = 0; c < 3; ++c) {
            cgpalette[i * 3 + c] = static_cast<uint8_t>(CLAMP(exact[i][c] + 0.5));
            aim[i][c] = exact[i][c] - y + CLAMP(y);
        }
    }
    build_filter_tables(aim);
    build_picture_table();
    screen_dirty = 1; // the filtered picture and the colour tables follow the palette
}

void palette_update() {
    calculate_palette(current_pal_index);
}

uint32_t palette_get_default_saturation() {
    return 75;
}

void palette_get_default_config(DisplayParams* dest) {
    *dest = display_params_defaults;
}

uint32_t video_get_palette_value(uint32_t colour, uint32_t component) {
    uint32_t index = colour * 3 + component;
    return index < sizeof cgpalette ? cgpalette[index] : 16;
}

void video_yuv_filter(const uint8_t* src, YuvPixel* dst, uint32_t width, uint32_t height,
                      uint32_t dst_pitch) {
    constexpr int32_t k = LumaFilterCoeff;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* line = src + static_cast<size_t>(row) * width;
        const uint8_t* below = line + width;
        YuvPixel* out = dst + static_cast<size_t>(row) * dst_pitch;

        const YuvPixel& first = yuv_palette[line[0]];
        int32_t y_prev = first.y;
        int32_t ua_prev = first.u, ub_prev = first.u;
        int32_t va_prev = first.v, vb_prev = first.v;
        for (uint32_t x = 0; x + 1 < width; x += 2) {
            const YuvPixel& a = yuv_palette[line[x]];
            const YuvPixel& c = yuv_palette[line[x + 1]];
            const YuvPixel& b = yuv_palette[below[x]];
            const YuvPixel& d = yuv_palette[below[x + 1]];

            int32_t y1 = a.y - (a.y - y_prev) * k / 100;
            int32_t y2 = c.y - (c.y - y1) * k / 100;
            y_prev = y2;

            int32_t u = (a.u + 2 * c.u + ua_prev + b.u + 2 * d.u + ub_prev) >> 3;
            int32_t v = (a.v + 2 * c.v + va_prev + b.v + 2 * d.v + vb_prev) >> 3;
            ua_prev = a.u;
            ub_prev = b.u;
            va_prev = a.v;
            vb_prev = b.v;

            out[x] = YuvPixel{static_cast<uint8_t>(y1), static_cast<int8_t>(u),
                              static_cast<int8_t>(v), 0};
            out[x + 1] = YuvPixel{static_cast<uint8_t>(y2), static_cast<int8_t>(u),
                                  static_cast<int8_t>(v), 0};
        }
    }
}

void yuv_to_rgb(const YuvPixel* src, uint32_t* dst, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t y = static_cast<int32_t>(src[i].y) * 65536;
        const uint8_t u = static_cast<uint8_t>(src[i].u);
        const uint8_t v = static_cast<uint8_t>(src[i].v);
        uint32_t r = coeffsR[(coeffsRV[v] + y) >> 16];
        uint32_t g = coeffsG[(coeffsGU[u] + coeffsGV[v] + y) >> 16];
        uint32_t b = coeffsB[(coeffsBU[u] + y) >> 16];
        dst[i] = r << 16 | g << 8 | b;
    }
}


// ---- the composite filter to RGB -------------------------------------------------------------

namespace {

constexpr uint32_t kMaxWidth = 1024;

// The luminance of `rows` rows (each `width` apart), smeared along each. The rows are
// independent chains, interleaved so that they overlap.
template <uint32_t rows>
[[gnu::always_inline]] inline void smear_rows(const uint8_t* src, uint32_t width,
                                              uint8_t (*out)[kMaxWidth]) {
    uint32_t y[rows];
    for (uint32_t k = 0; k < rows; ++k)
        y[k] = yuv_palette[src[k * width]].y;
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t k = 0; k < rows; ++k) {
            y[k] = next_luma[src[k * width + x]][y[k]];
            out[k][x] = static_cast<uint8_t>(y[k]);
        }
}

uint32_t shown_pixel(int32_t r, int32_t g, int32_t b, bool settings) {
    if (settings) {
        r = picture_table[r];
        g = picture_table[g];
        b = picture_table[b];
    }
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// One row's pixels. Each pair (x, x + 1) shares its chrominance: the sum over this row and
// the row below of its first pixel, twice its second and the first of the pair before, over
// 8 (at the start of the row "the pair before" is the row's first pixel, on both rows).
void row_to_rgb(const uint8_t* line, const uint8_t* below, const uint8_t* luma, uint32_t width,
                uint32_t* out, bool settings) {
    const FilterColour& first = filter_colour[line[0]];
    int32_t br = 2 * first.r, bg = 2 * first.g, bb = 2 * first.b;
    for (uint32_t x = 0; x + 1 < width; x += 2) {
        // a, b: the pair's first pixel on this row and below; c, d: its second.
        const FilterColour &a = filter_colour[line[x]], &b = filter_colour[below[x]];
        const FilterColour &c = filter_colour[line[x + 1]], &d = filter_colour[below[x + 1]];
        const int32_t first_r = a.r + b.r, first_g = a.g + b.g, first_b = a.b + b.b;
        const int32_t dr = (first_r + 2 * (c.r + d.r) + br) >> 3;
        const int32_t dg = (first_g + 2 * (c.g + d.g) + bg) >> 3;
        const int32_t db = (first_b + 2 * (c.b + d.b) + bb) >> 3;
        br = first_r;
        bg = first_g;
        bb = first_b;
        for (uint32_t k = 0; k < 2; ++k) {
            const int32_t y = luma[x + k];
            out[x + k] = shown_pixel(filter_component(y, dr), filter_component(y, dg),
                                     filter_component(y, db), settings);
        }
    }
}

} // namespace

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// The low and the high bytes of each component's delta for colours 0..15, for byte shuffles
// (colour 16, with bit 7 set in the index, shuffles in 0, which is its delta).
alignas(16) int8_t delta_lo[3][16], delta_hi[3][16];

// Colour numbers as shuffle indices: 16 gets bit 7 set.
__attribute__((target("avx2"))) inline __m128i shuffle_index(__m128i c) {
    return _mm_or_si128(c, _mm_slli_epi16(_mm_and_si128(c, _mm_set1_epi8(0x10)), 3));
}

// One component of 16 pixels of a row and the row below: the column sums, as 16-bit values
// for pixels 0-7 and 8-15.
__attribute__((target("avx2"))) inline __m256i column_sums(int c, __m128i top, __m128i bottom) {
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(delta_lo[c]));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(delta_hi[c]));
    const __m128i tl = _mm_shuffle_epi8(lo, top), th = _mm_shuffle_epi8(hi, top);
    const __m128i bl = _mm_shuffle_epi8(lo, bottom), bh = _mm_shuffle_epi8(hi, bottom);
    const __m256i t = _mm256_set_m128i(_mm_unpackhi_epi8(tl, th), _mm_unpacklo_epi8(tl, th));
    const __m256i b = _mm256_set_m128i(_mm_unpackhi_epi8(bl, bh), _mm_unpacklo_epi8(bl, bh));
    return _mm256_add_epi16(t, b);
}

// The averaged delta of the 8 pairs of one component (32-bit, pair order), and the first
// column of the last pair for the next 16 pixels.
__attribute__((target("avx2"))) inline __m256i pair_average(__m256i columns, __m256i& before) {
    // Lanes come as pixels 0-7 | 8-15; the pair sums as pairs 0-3 | 4-7.
    const __m256i first = _mm256_madd_epi16(columns, _mm256_set1_epi32(0x00000001));
    const __m256i firsttwice = _mm256_madd_epi16(columns, _mm256_set1_epi32(0x00020001));
    // The pair before: pairs shifted up by one, the first from the last call.
    const __m256i shifted = _mm256_permutevar8x32_epi32(first, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
    const __m256i prev = _mm256_blend_epi32(shifted, before, 0x01);
    before = _mm256_permutevar8x32_epi32(first, _mm256_set1_epi32(7));
    return _mm256_srai_epi32(_mm256_add_epi32(firsttwice, prev), 3);
}

// Luminance plus each pixel's pair delta, rounded and limited to 0..255.
__attribute__((target("avx2"))) inline __m256i component(__m256i y, __m256i delta, __m256i pairs) {
    const __m256i c = _mm256_add_epi32(y, _mm256_permutevar8x32_epi32(delta, pairs));
    const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(c, _mm256_set1_epi32(1 << (FILTER_BITS - 1))),
                                        FILTER_BITS);
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// row_to_rgb sixteen pixels at a time; `width` a multiple of 16.
__attribute__((target("avx2"))) void row_to_rgb_avx2(const uint8_t* line, const uint8_t* below,
                                                     const uint8_t* luma, uint32_t width,
                                                     uint32_t* out) {
    const __m256i lo_pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i hi_pairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    const FilterColour& f = filter_colour[line[0]];
    __m256i before[3] = {_mm256_set1_epi32(2 * f.r), _mm256_set1_epi32(2 * f.g),
                         _mm256_set1_epi32(2 * f.b)};
    for (uint32_t x = 0; x < width; x += 16) {
        const __m128i top = shuffle_index(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)));
        const __m128i bottom =
            shuffle_index(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x)));
        __m256i delta[3];
        for (int c = 0; c < 3; ++c) delta[c] = pair_average(column_sums(c, top, bottom), before[c]);
        const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        for (int half = 0; half < 2; ++half) {
            const __m256i pairs = half ? hi_pairs : lo_pairs;
            const __m256i y = _mm256_slli_epi32(_mm256_cvtepu8_epi32(half ? _mm_srli_si128(y16, 8) : y16),
                                                FILTER_BITS);
            const __m256i rgb = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(component(y, delta[0], pairs), 16),
                                _mm256_slli_epi32(component(y, delta[1], pairs), 8)),
                component(y, delta[2], pairs));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8 * half), rgb);
        }
    }
}

} // namespace
#endif

namespace {

void build_filter_shuffles() {
#if defined(__x86_64__)
    for (uint32_t n = 0; n < 16; ++n) {
        const int16_t d[3] = {filter_colour[n].r, filter_colour[n].g, filter_colour[n].b};
        for (int c = 0; c < 3; ++c) {
            delta_lo[c][n] = static_cast<int8_t>(d[c] & 0xFF);
            delta_hi[c][n] = static_cast<int8_t>(d[c] >> 8);
        }
    }
#endif
}

void filter_to_rgb(const uint8_t* src, uint32_t* dst, uint32_t width, uint32_t height,
                   uint32_t dst_pitch) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool wide = avx2 && width % 16 == 0;
#else
    const bool wide = false;
#endif
    const bool settings = !picture_table_identity;
    uint8_t luma[4][kMaxWidth];
    for (uint32_t r = 0; r < height; r += 4) {
        const uint32_t count = height - r < 4 ? height - r : 4;
        const uint8_t* block = src + static_cast<size_t>(r) * width;
        if (count == 4)
            smear_rows<4>(block, width, luma);
        else
            for (uint32_t k = 0; k < count; ++k)
                smear_rows<1>(block + k * width, width, luma + k);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t* out = dst + static_cast<size_t>(r + k) * dst_pitch;
            const uint8_t* line = block + k * width;
#if defined(__x86_64__)
            if (wide) {
                row_to_rgb_avx2(line, line + width, luma[k], width, out);
                if (settings)
                    for (uint32_t x = 0; x < width; ++x)
                        out[x] = shown_pixel(out[x] >> 16 & 0xFF, out[x] >> 8 & 0xFF, out[x] & 0xFF, true);
                continue;
            }
#endif
            row_to_rgb(line, line + width, luma[k], width, out, settings);
        }
    }
}

} // namespace

void video_filter_to_rgb(const uint8_t* src, uint32_t* dst, uint32_t width, uint32_t height,
                         uint32_t dst_pitch) {
    if (width < 2 || width > kMaxWidth) return;
    filter_to_rgb(src, dst, width, height, dst_pitch);
}
