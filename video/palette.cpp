// The machine's palette in RGB and Y/U/V, and the composite filter.
#include "video/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

uint8_t cgpalette[256];
YuvPixel yuv_palette[PALETTE_COLOURS];
uint32_t current_pal_index;
DisplayParams display_params{-1, 0, 0, 0, 0, 0};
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

// The composite filter's tables, which follow the palette.
static void build_filter_tables();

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

void calculate_palette(uint32_t variant) {
    if (display_params.saturation == -1) display_params.saturation = 75;
    const double s =
        static_cast<double>(static_cast<uint32_t>(display_params.saturation) * 128u / 100u);
    build_yuv_tables();
    std::memset(cgpalette, 16, sizeof cgpalette);
    current_pal_index = variant;
    const ColourDef* table = variant == 1 ? northern : southern;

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
        cgpalette[i * 3 + 0] = static_cast<uint8_t>(CLAMP(v / 0.877283 + y + 0.5));
        cgpalette[i * 3 + 1] = static_cast<uint8_t>(CLAMP(y - u * 0.39465 - v * 0.5806 + 0.5));
        cgpalette[i * 3 + 2] = static_cast<uint8_t>(CLAMP(u / 0.492111 + y + 0.5));
    }
    build_filter_tables();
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

namespace {

constexpr uint32_t kMaxWidth = 1024;

// The luminance smear as one step per pixel: the next value for each colour number and each
// previous value, target - (target - previous) * 35 / 100 truncated toward zero.
uint8_t next_luma[PALETTE_COLOURS][256];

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

// U and V of a row's pixels, from their colour numbers.
[[gnu::always_inline]] inline void chroma_of_row(const uint8_t* line, uint32_t width, int32_t* u,
                                                 int32_t* v) {
    for (uint32_t x = 0; x < width; ++x) {
        const YuvPixel& p = yuv_palette[line[x]];
        u[x] = p.u;
        v[x] = p.v;
    }
}

// One row's pixels: the chrominance of each pair (both pixels share it), averaged with the row
// below and with the pair before, added to the smeared luminance. (A + Y * 65536) >> 16 equals
// (A >> 16) + Y exactly, so each colour component is the luminance plus the chrominance's
// share, the same as the conversion tables give, limited to 0..255. Plain arithmetic over
// arrays, so that the compiler can do several pairs at once.
[[gnu::always_inline]] inline void chroma_pair(int32_t ua, int32_t uc, int32_t ua1, int32_t ub,
                                               int32_t ud, int32_t ub1, int32_t va, int32_t vc,
                                               int32_t va1, int32_t vb, int32_t vd, int32_t vb1,
                                               const uint8_t* luma, uint32_t* out) {
    const int32_t u = (ua + 2 * uc + ua1 + ub + 2 * ud + ub1) >> 3;
    const int32_t v = (va + 2 * vc + va1 + vb + 2 * vd + vb1) >> 3;
    const int32_t dr = (v * 74711 + 32768) >> 16;
    const int32_t dg = (u * -25863 + v * -38049 + 65536) >> 16;
    const int32_t db = (u * 132973 + 32768) >> 16;
    for (uint32_t k = 0; k < 2; ++k) {
        const int32_t y = luma[k];
        const uint32_t r = static_cast<uint32_t>(std::clamp(y + dr, 0, 255));
        const uint32_t g = static_cast<uint32_t>(std::clamp(y + dg, 0, 255));
        const uint32_t b = static_cast<uint32_t>(std::clamp(y + db, 0, 255));
        out[k] = r << 16 | g << 8 | b;
    }
}

[[gnu::always_inline]] inline void chroma_row(const int32_t* ut, const int32_t* vt,
                                              const int32_t* ub, const int32_t* vb,
                                              const uint8_t* luma, uint32_t width, uint32_t* out) {
    if (width < 2) return;
    // The first pair: "the pair before" is the row's first pixel, on both rows.
    chroma_pair(ut[0], ut[1], ut[0], ub[0], ub[1], ut[0], vt[0], vt[1], vt[0], vb[0], vb[1], vt[0],
                luma, out);
    for (uint32_t x = 2; x + 1 < width; x += 2)
        chroma_pair(ut[x], ut[x + 1], ut[x - 2], ub[x], ub[x + 1], ub[x - 2], vt[x], vt[x + 1],
                    vt[x - 2], vb[x], vb[x + 1], vb[x - 2], luma + x, out + x);
}

} // namespace

#if defined(__x86_64__)
// U and V of colours 0..15 for byte shuffles; colour 16 has none.
alignas(16) static int8_t u_of_colour[16], v_of_colour[16];
#endif

static void build_filter_tables() {
#if defined(__x86_64__)
    for (uint32_t n = 0; n < 16; ++n) {
        u_of_colour[n] = yuv_palette[n].u;
        v_of_colour[n] = yuv_palette[n].v;
    }
#endif
    constexpr int32_t k = LumaFilterCoeff;
    for (uint32_t n = 0; n < PALETTE_COLOURS; ++n) {
        const int32_t target = yuv_palette[n].y;
        for (int32_t previous = 0; previous < 256; ++previous)
            next_luma[n][previous] = static_cast<uint8_t>(target - (target - previous) * k / 100);
    }
}

// Built twice, for processors with and without AVX2 (eight pairs at a time instead of four).
[[gnu::always_inline]] static inline void filter_to_rgb(const uint8_t* src, uint32_t* dst,
                                                        uint32_t width, uint32_t height,
                                                        uint32_t dst_pitch) {
    if (width == 0 || width > kMaxWidth) return;
    uint8_t luma[4][kMaxWidth];
    // U and V of five consecutive rows, used round-robin: each row's are the next row's
    // "below".
    static int32_t u[5][kMaxWidth], v[5][kMaxWidth];
    chroma_of_row(src, width, u[0], v[0]);
    for (uint32_t r = 0; r < height; r += 4) {
        const uint32_t rows = height - r < 4 ? height - r : 4;
        const uint8_t* block = src + static_cast<size_t>(r) * width;
        if (rows == 4)
            smear_rows<4>(block, width, luma);
        else
            for (uint32_t k = 0; k < rows; ++k)
                smear_rows<1>(block + k * width, width, luma + k);
        for (uint32_t k = 0; k < rows; ++k) {
            const uint32_t top = (r + k) % 5, bottom = (r + k + 1) % 5;
            chroma_of_row(block + (k + 1) * width, width, u[bottom], v[bottom]);
            chroma_row(u[top], v[top], u[bottom], v[bottom], luma[k], width,
                       dst + static_cast<size_t>(r + k) * dst_pitch);
        }
    }
}

#if defined(__x86_64__)
// Colour numbers as shuffle indices: 16 gets bit 7 set, which shuffles in 0.
__attribute__((target("avx2"), always_inline)) static inline __m128i shuffle_index(__m128i c,
                                                                                   __m128i bit4) {
    return _mm_or_si128(c, _mm_slli_epi16(_mm_and_si128(c, bit4), 3));
}

// Luminance plus each pixel's pair offset, limited to 0..255.
__attribute__((target("avx2"), always_inline)) static inline __m256i
component(__m256i y, __m256i offset, __m256i pairs, __m256i zero, __m256i max) {
    const __m256i c = _mm256_add_epi32(y, _mm256_permutevar8x32_epi32(offset, pairs));
    return _mm256_min_epi32(_mm256_max_epi32(c, zero), max);
}

// One row's pixels as chroma_row makes them, sixteen pixels (eight pairs) at a time straight
// from the colour numbers: U and V by byte shuffles (colour 16, with bit 7 set in the index,
// gives 0, which is its U and V), u(x) + 2 u(x + 1) of each pair by multiply-add of bytes.
__attribute__((target("avx2"))) static void chroma_row_avx2(const uint8_t* line,
                                                            const uint8_t* below,
                                                            const uint8_t* luma, uint32_t width,
                                                            uint32_t* out) {
    const __m128i table_u = _mm_load_si128(reinterpret_cast<const __m128i*>(u_of_colour));
    const __m128i table_v = _mm_load_si128(reinterpret_cast<const __m128i*>(v_of_colour));
    const __m128i w12 = _mm_set1_epi16(0x0201), w10 = _mm_set1_epi16(0x0001);
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m256i lo_pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i hi_pairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    const __m256i zero = _mm256_setzero_si256(), max = _mm256_set1_epi32(255);
    // "The pair before" of the first pair: the row's first pixel, on both rows.
    const int16_t first_u = u_of_colour[line[0] & 15] * (line[0] < 16);
    const int16_t first_v = v_of_colour[line[0] & 15] * (line[0] < 16);
    __m128i before_u = _mm_set1_epi16(static_cast<int16_t>(2 * first_u));
    __m128i before_v = _mm_set1_epi16(static_cast<int16_t>(2 * first_v));
    for (uint32_t x = 0; x < width; x += 16) {
        const __m128i top =
            shuffle_index(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)), bit4);
        const __m128i bottom =
            shuffle_index(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x)), bit4);
        const __m128i ut = _mm_shuffle_epi8(table_u, top), ub = _mm_shuffle_epi8(table_u, bottom);
        const __m128i vt = _mm_shuffle_epi8(table_v, top), vb = _mm_shuffle_epi8(table_v, bottom);
        // Each pair's a and b, and the same one pair later: the pair before.
        const __m128i au = _mm_add_epi16(_mm_maddubs_epi16(w10, ut), _mm_maddubs_epi16(w10, ub));
        const __m128i av = _mm_add_epi16(_mm_maddubs_epi16(w10, vt), _mm_maddubs_epi16(w10, vb));
        const __m128i prev_u = _mm_alignr_epi8(au, before_u, 14);
        const __m128i prev_v = _mm_alignr_epi8(av, before_v, 14);
        before_u = au;
        before_v = av;
        const __m128i su = _mm_add_epi16(
            _mm_add_epi16(_mm_maddubs_epi16(w12, ut), _mm_maddubs_epi16(w12, ub)), prev_u);
        const __m128i sv = _mm_add_epi16(
            _mm_add_epi16(_mm_maddubs_epi16(w12, vt), _mm_maddubs_epi16(w12, vb)), prev_v);
        const __m256i u = _mm256_cvtepi16_epi32(_mm_srai_epi16(su, 3));
        const __m256i v = _mm256_cvtepi16_epi32(_mm_srai_epi16(sv, 3));
        const __m256i dr =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(74711)),
                                               _mm256_set1_epi32(32768)),
                              16);
        const __m256i dg = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(-25863)),
                                              _mm256_mullo_epi32(v, _mm256_set1_epi32(-38049))),
                             _mm256_set1_epi32(65536)),
            16);
        const __m256i db =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(132973)),
                                               _mm256_set1_epi32(32768)),
                              16);
        const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        for (int half = 0; half < 2; ++half) {
            const __m256i pairs = half ? hi_pairs : lo_pairs;
            const __m256i y = _mm256_cvtepu8_epi32(half ? _mm_srli_si128(y16, 8) : y16);
            const __m256i rgb = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(component(y, dr, pairs, zero, max), 16),
                                _mm256_slli_epi32(component(y, dg, pairs, zero, max), 8)),
                component(y, db, pairs, zero, max));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8 * half), rgb);
        }
    }
}

__attribute__((target("avx2"))) static void filter_to_rgb_avx2(const uint8_t* src, uint32_t* dst,
                                                               uint32_t width, uint32_t height,
                                                               uint32_t dst_pitch) {
    if (width % 16 != 0) {
        filter_to_rgb(src, dst, width, height, dst_pitch);
        return;
    }
    if (width > kMaxWidth) return;
    uint8_t luma[4][kMaxWidth];
    for (uint32_t r = 0; r < height; r += 4) {
        const uint32_t rows = height - r < 4 ? height - r : 4;
        const uint8_t* block = src + static_cast<size_t>(r) * width;
        if (rows == 4)
            smear_rows<4>(block, width, luma);
        else
            for (uint32_t k = 0; k < rows; ++k)
                smear_rows<1>(block + k * width, width, luma + k);
        for (uint32_t k = 0; k < rows; ++k)
            chroma_row_avx2(block + k * width, block + (k + 1) * width, luma[k], width,
                            dst + static_cast<size_t>(r + k) * dst_pitch);
    }
}
#endif

static void filter_to_rgb_plain(const uint8_t* src, uint32_t* dst, uint32_t width, uint32_t height,
                                uint32_t dst_pitch) {
    filter_to_rgb(src, dst, width, height, dst_pitch);
}

void video_filter_to_rgb(const uint8_t* src, uint32_t* dst, uint32_t width, uint32_t height,
                         uint32_t dst_pitch) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        filter_to_rgb_avx2(src, dst, width, height, dst_pitch);
        return;
    }
#endif
    filter_to_rgb_plain(src, dst, width, height, dst_pitch);
}
