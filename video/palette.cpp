// The machine's palette in RGB and Y/U/V, and the composite filter.
#include "video/palette.h"

#include <cmath>
#include <cstring>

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
    {0, 1},     {275, 1}, {32.5, 1}, {335, 2}, {152.5, 3}, {215, 1}, {120, 2}, {0, 0},
    {0, 1},     {275, 3}, {32.5, 0}, {335, 0}, {152.5, 1}, {215, 0}, {120, 0}, {0, 6},
};

constexpr ColourDef northern[16] = {
    {0, 0},   {270, 1}, {90, 0},  {0, 1},   {152.5, 1}, {215, 1}, {120, 2}, {180, 1},
    {335, 0}, {335, 1}, {32.5, 2}, {359, 2}, {0, 2},    {270, 2}, {32.5, 0}, {0, 5},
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

void calculate_palette(uint32_t variant) {
    if (display_params.saturation == -1) display_params.saturation = 75;
    const double s = static_cast<double>(static_cast<uint32_t>(display_params.saturation) * 128u / 100u);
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
}

void palette_update() { calculate_palette(current_pal_index); }

uint32_t palette_get_default_saturation() { return 75; }

void palette_get_default_config(DisplayParams* dest) { *dest = display_params_defaults; }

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
