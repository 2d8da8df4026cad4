// SPDX-License-Identifier: GPL-3.0-or-later
// The machine palette in both variants, the picture settings, the composite filter and the
// Y/U/V to RGB conversion.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "video/palette.h"

namespace {

struct Rgb3 {
    uint32_t r, g, b;
    bool operator==(const Rgb3&) const = default;
};

Rgb3 colour(uint32_t i) {
    return {video_get_palette_value(i, 0), video_get_palette_value(i, 1),
            video_get_palette_value(i, 2)};
}

std::ostream& operator<<(std::ostream& os, const Rgb3& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class PaletteTest : public ::testing::Test {
  protected:
    void SetUp() override { saved = display_params; }
    void TearDown() override {
        display_params = saved;
        calculate_palette(0);
    }
    DisplayParams saved;
};

TEST_F(PaletteTest, KnownColoursAtDefaultSaturation) {
    display_params.saturation = -1; // the start-up value, which stands for 75
    struct Case {
        uint32_t variant, number;
        Rgb3 rgb;
    } cases[] = {
        {0, 0, {234, 234, 234}},  {0, 4, {238, 195, 14}}, {0, 15, {37, 37, 37}},
        {1, 15, {255, 255, 255}}, {1, 7, {234, 255, 39}}, {0, 16, {5, 5, 5}},
        {1, 16, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        calculate_palette(c.variant);
        EXPECT_EQ(colour(c.number), c.rgb) << "variant " << c.variant << " colour " << c.number;
        EXPECT_EQ(current_pal_index, c.variant);
    }
    EXPECT_EQ(display_params.saturation, 75);
}

TEST_F(PaletteTest, OffColourIsTheSameWhateverTheSaturation) {
    for (int32_t saturation : {0, 40, 75, 100}) {
        display_params.saturation = saturation;
        for (uint32_t variant : {0u, 1u}) {
            calculate_palette(variant);
            EXPECT_EQ(colour(16), (Rgb3{5, 5, 5}));
            EXPECT_EQ(yuv_palette[16].y, 5);
            EXPECT_EQ(yuv_palette[16].u, 0);
            EXPECT_EQ(yuv_palette[16].v, 0);
        }
    }
}

TEST_F(PaletteTest, SaturationZeroGivesGreys) {
    display_params.saturation = 0;
    for (uint32_t variant : {0u, 1u}) {
        calculate_palette(variant);
        for (uint32_t i = 0; i < PALETTE_COLOURS; ++i) {
            uint32_t y = yuv_palette[i].y;
            EXPECT_EQ(colour(i), (Rgb3{y, y, y})) << "variant " << variant << " colour " << i;
            EXPECT_EQ(yuv_palette[i].u, 0);
            EXPECT_EQ(yuv_palette[i].v, 0);
        }
    }
}

TEST_F(PaletteTest, BytesPastColourSixteenHoldSixteenAndTheUpdateKeepsTheVariant) {
    calculate_palette(1);
    EXPECT_EQ(video_get_palette_value(17, 0), 16u);
    EXPECT_EQ(video_get_palette_value(255, 2), 16u);
    EXPECT_EQ(video_get_palette_value(1000, 0), 16u); // outside the table
    display_params.saturation = 0;
    palette_update();
    EXPECT_EQ(current_pal_index, 1u);
    EXPECT_EQ(colour(15), (Rgb3{255, 255, 255}));
}

TEST_F(PaletteTest, DefaultSettings) {
    DisplayParams d{};
    palette_get_default_config(&d);
    EXPECT_EQ(d.saturation, 75);
    EXPECT_EQ(d.brightness, 50);
    EXPECT_EQ(d.gamma, 50);
    EXPECT_EQ(d.contrast, 50);
    EXPECT_EQ(d.interlaced_line, 80);
    EXPECT_EQ(d.sixth, -1);
    EXPECT_EQ(palette_get_default_saturation(), 75u);
}

// Brightness, contrast and gamma act on what is shown of each component; 50 is neutral for
// each, so at the defaults nothing changes.
TEST_F(PaletteTest, PictureSettingsShapeTheShownValuesAndTheDefaultsChangeNothing) {
    struct Case {
        int32_t brightness, contrast, gamma;
        uint8_t in, out;
        const char* what;
    } cases[] = {
        {50, 50, 50, 0, 0, "defaults: black"},
        {50, 50, 50, 137, 137, "defaults: any value"},
        {50, 50, 50, 255, 255, "defaults: white"},
        {100, 50, 50, 0, 128, "brightness 100 adds half the range"},
        {100, 50, 50, 200, 255, "and limits"},
        {0, 50, 50, 100, 0, "brightness 0 takes half away"},
        {50, 0, 50, 0, 128, "contrast 0: middle grey"},
        {50, 0, 50, 255, 128, "contrast 0: middle grey"},
        {50, 100, 50, 96, 65, "contrast 100 doubles the distance from the middle"},
        {50, 50, 100, 64, 128, "gamma 100 lifts the middle tones"},
        {50, 50, 0, 128, 64, "gamma 0 lowers them"},
        {50, 50, 0, 255, 255, "white stays"},
    };
    for (const Case& c : cases) {
        display_params.brightness = c.brightness;
        display_params.contrast = c.contrast;
        display_params.gamma = c.gamma;
        palette_update();
        EXPECT_EQ(picture_table[c.in], c.out) << c.what;
        EXPECT_EQ(picture_table_identity, c.brightness == 50 && c.contrast == 50 && c.gamma == 50)
            << c.what;
    }
    display_params.brightness = 70;
    calculate_palette(0);
    for (uint32_t n = 0; n < PALETTE_COLOURS; ++n)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(palette_shown_value(n, k), picture_table[video_get_palette_value(n, k)]);
    EXPECT_EQ(colour(0), (Rgb3{234, 234, 234})) << "the machine's palette itself stays";
}

// Two rows of colour numbers (the filter reads the row below) and the filtered first row.
std::vector<YuvPixel> filter_row(const std::vector<uint8_t>& row,
                                 const std::vector<uint8_t>& below) {
    std::vector<uint8_t> src(row);
    src.insert(src.end(), below.begin(), below.end());
    std::vector<YuvPixel> out(row.size());
    video_yuv_filter(src.data(), out.data(), static_cast<uint32_t>(row.size()), 1,
                     static_cast<uint32_t>(row.size()));
    return out;
}

TEST_F(PaletteTest, FlatPictureLeavesTheFilterUnchanged) {
    calculate_palette(0);
    const uint32_t w = 384, h = 4;
    for (uint8_t n = 0; n < PALETTE_COLOURS; ++n) {
        std::vector<uint8_t> src(w * (h + 1), n);
        std::vector<YuvPixel> out(w * h);
        video_yuv_filter(src.data(), out.data(), w, h, w);
        for (const YuvPixel& p : out) {
            ASSERT_EQ(p.y, yuv_palette[n].y) << int(n);
            ASSERT_EQ(p.u, yuv_palette[n].u) << int(n);
            ASSERT_EQ(p.v, yuv_palette[n].v) << int(n);
        }
    }
}

TEST_F(PaletteTest, IsolatedBrightPixelIsSmearedToTheRight) {
    calculate_palette(1);
    const int dark = yuv_palette[16].y, bright = yuv_palette[15].y; // 5 and 255
    for (uint32_t at : {10u, 11u}) { // the first and the second pixel of a pair
        std::vector<uint8_t> row(32, 16), below(32, 16);
        row[at] = 15;
        std::vector<YuvPixel> out = filter_row(row, below);
        for (uint32_t x = 0; x < at; ++x)
            EXPECT_EQ(out[x].y, dark) << x;
        // 65 % of the step, then each pixel keeps 35 % of the excess of the one before.
        int expected = bright - (bright - dark) * 35 / 100;
        EXPECT_EQ(out[at].y, expected);
        EXPECT_EQ(expected, 168);
        for (uint32_t x = at + 1; x < 32; ++x) {
            expected = dark - (dark - expected) * 35 / 100;
            EXPECT_EQ(out[x].y, expected) << x;
        }
        EXPECT_EQ(out[at + 1].y, 62);
        EXPECT_EQ(out[at + 2].y, 24);
        EXPECT_EQ(out[31].y, dark);
    }
}

TEST_F(PaletteTest, ChrominanceIsSharedByAPairAndAveragedWithTheRowBelowAndThePairBefore) {
    calculate_palette(0);
    // Colour 4 has U < 0 and V > 0; colour 0 has none.
    std::vector<uint8_t> row(8, 0), below(8, 0);
    row[2] = 4;   // a of the second pair
    below[3] = 4; // d of the second pair
    std::vector<YuvPixel> out = filter_row(row, below);
    const int u4 = yuv_palette[4].u, v4 = yuv_palette[4].v;
    // pair x = 2: a = 4, c = 0, b = 0, d = 4, previous pair all 0
    EXPECT_EQ(out[2].u, (u4 + 2 * u4) >> 3);
    EXPECT_EQ(out[3].u, out[2].u);
    EXPECT_EQ(out[2].v, (v4 + 2 * v4) >> 3);
    // pair x = 4: only the previous pair's a (Ua') is colour 4
    EXPECT_EQ(out[4].u, u4 >> 3);
    EXPECT_EQ(out[4].v, v4 >> 3);
    EXPECT_EQ(out[6].u, 0);
    EXPECT_EQ(out[0].u, 0);
}

// Random colour numbers with runs, as pictures have: rows of `w` and one row below.
std::vector<uint8_t> random_picture(uint32_t w, uint32_t h, uint32_t seed) {
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    std::vector<uint8_t> src(w * (h + 1));
    for (size_t i = 0; i < src.size();) {
        uint8_t c = static_cast<uint8_t>(next() % PALETTE_COLOURS);
        for (uint32_t n = 1 + next() % 9; n-- && i < src.size();)
            src[i++] = c;
    }
    return src;
}

struct Setting {
    uint32_t variant;
    int32_t saturation;
} const filter_settings[] = {{0, 75}, {1, 75}, {0, 0}, {1, 100}, {0, 100}, {1, 33}};

// The filter softens edges, it does not shift colours: an area of one colour shows the same
// RGB as without the filter, at every saturation, in both variants, with the picture
// settings too. (Converted from bytes of Y, U and V, flat areas were up to 4 levels off, and
// every grey had one level more green.)
TEST_F(PaletteTest, AnAreaOfOneColourShowsThePaletteRgbThroughTheFilter) {
    for (const int32_t brightness : {50, 70}) {
        display_params.brightness = brightness;
        for (uint32_t variant : {0u, 1u})
            for (int32_t saturation = 0; saturation <= 100; ++saturation) {
                display_params.saturation = saturation;
                calculate_palette(variant);
                for (const uint32_t w : {384u, 42u}) // the wide path and the plain one
                    for (uint8_t n = 0; n < PALETTE_COLOURS; ++n) {
                        std::vector<uint8_t> src(w * 3, n);
                        std::vector<uint32_t> out(w * 2);
                        video_filter_to_rgb(src.data(), out.data(), w, 2, w);
                        const uint32_t want = palette_shown_value(n, 0) << 16 |
                                              palette_shown_value(n, 1) << 8 |
                                              palette_shown_value(n, 2);
                        for (uint32_t px : out)
                            ASSERT_EQ(px, want) << "colour " << int(n) << " variant " << variant
                                                << " saturation " << saturation << " width " << w;
                    }
            }
    }
}

// The same filter as video_yuv_filter and yuv_to_rgb, with more precision: no pixel is more
// than a few levels from the byte arithmetic, and a row of greys has exactly its smeared
// luminance.
TEST_F(PaletteTest, TheFilterForThePictureIsTheByteFilterMorePrecisely) {
    for (const uint32_t w : {384u, 42u}) {
        const uint32_t h = 37;
        std::vector<uint8_t> src = random_picture(w, h, 99);
        for (const Setting& st : filter_settings) {
            display_params.saturation = st.saturation;
            calculate_palette(st.variant);
            std::vector<YuvPixel> yuv(w * h);
            video_yuv_filter(src.data(), yuv.data(), w, h, w);
            std::vector<uint32_t> bytes(w * h), got(w * h);
            yuv_to_rgb(yuv.data(), bytes.data(), w * h);
            video_filter_to_rgb(src.data(), got.data(), w, h, w);
            for (size_t i = 0; i < got.size(); ++i)
                for (int shift : {16, 8, 0})
                    ASSERT_LE(std::abs(int(got[i] >> shift & 0xFF) - int(bytes[i] >> shift & 0xFF)), 4)
                        << "pixel " << i << " variant " << st.variant << " saturation " << st.saturation;
        }
    }
    calculate_palette(1);
    std::vector<uint8_t> row(32 * 2, 16);
    row[10] = 15; // white on the dark "off" colour, no chrominance anywhere
    std::vector<YuvPixel> yuv(32);
    video_yuv_filter(row.data(), yuv.data(), 32, 1, 32);
    std::vector<uint32_t> got(32);
    video_filter_to_rgb(row.data(), got.data(), 32, 1, 32);
    for (uint32_t x = 0; x < 32; ++x)
        EXPECT_EQ(got[x], uint32_t{yuv[x].y} * 0x010101u) << x;
}

// The wide path (rows of a multiple of 16 pixels) and the plain path give the same pixels:
// the same rows two pixels wider take the plain path, and the extra pixels change nothing
// before them. One row at a time into a wider destination gives the same again.
TEST_F(PaletteTest, TheWideAndThePlainPathGiveTheSamePixels) {
    const uint32_t w = 384, h = 37;
    std::vector<uint8_t> src = random_picture(w, h, 7);
    std::vector<uint8_t> wider((w + 2) * (h + 1));
    for (uint32_t r = 0; r <= h; ++r)
        for (uint32_t x = 0; x < w + 2; ++x)
            wider[r * (w + 2) + x] = x < w ? src[r * w + x] : 3;
    for (const int32_t contrast : {50, 80}) {
        display_params.contrast = contrast;
        for (const Setting& st : filter_settings) {
            display_params.saturation = st.saturation;
            calculate_palette(st.variant);
            std::vector<uint32_t> wide(w * h), plain((w + 2) * h);
            video_filter_to_rgb(src.data(), wide.data(), w, h, w);
            video_filter_to_rgb(wider.data(), plain.data(), w + 2, h, w + 2);
            for (uint32_t r = 0; r < h; ++r)
                for (uint32_t x = 0; x < w; ++x)
                    ASSERT_EQ(wide[r * w + x], plain[r * (w + 2) + x])
                        << x << "," << r << " saturation " << st.saturation;
            std::vector<uint32_t> rows(2 * w * h, 7);
            for (uint32_t r = 0; r < h; ++r)
                video_filter_to_rgb(src.data() + r * w, rows.data() + r * 2 * w, w, 1, w);
            for (uint32_t r = 0; r < h; ++r)
                for (uint32_t x = 0; x < w; ++x) {
                    ASSERT_EQ(rows[r * 2 * w + x], wide[r * w + x]);
                    ASSERT_EQ(rows[r * 2 * w + w + x], 7u);
                }
        }
    }
}

TEST_F(PaletteTest, YuvToRgbUsesFixedPointTablesWithGreenRoundedTwice) {
    calculate_palette(0);
    struct Case {
        YuvPixel in;
        uint32_t out;
    } cases[] = {
        {{100, 0, 0, 0}, 0x646564}, // green carries the rounding term twice
        {{255, 0, 0, 0}, 0xFFFFFF}, // clamped
        {{0, 0, 0, 0}, 0x000100},
        {{0, -128, -128, 0}, 0x000000 | (((-128 * -25863 + -128 * -38049 + 65536) >> 16) << 8)},
        {{255, 127, 127, 0}, 0xFF84FF},
    };
    for (const Case& c : cases) {
        uint32_t out = 0;
        yuv_to_rgb(&c.in, &out, 1);
        EXPECT_EQ(out, c.out) << int(c.in.y) << " " << int(c.in.u) << " " << int(c.in.v);
    }
}

} // namespace
