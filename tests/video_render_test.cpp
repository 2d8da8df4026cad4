// SPDX-License-Identifier: GPL-3.0-or-later
// The line-based engine, the port FFh latches, the glyph and cursor rules, clipping, the
// character generators and the output stage.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "firmware/firmware.h"
#include "picture_test_util.h"
#include "screen_test_util.h"
#include "video/palette.h"
#include "video/video_cgenie.h"

using namespace screen_test;

namespace {

// Each test starts from the same state: cleared memory, the controller as program_rom_crtc leaves
// it, port FFh at 0 and the glyphs filled in. It then changes memory, controller fields or the
// port, calls video_render_frame and compares frame_buffer, one palette index per byte, with a
// picture worked out in the test. That state lives outside the fixture, so whatever SetUp does not
// set again carries over into the next test.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(memory, 0, sizeof memory);
        program_rom_crtc();
        write_port_ff(0x00);
        video_graphic_background(0x00); // background 16
        calculate_palette(0);
        fill_glyphs();
        g_bCycleBasedEngine = 0;
    }
    // Reads the controller at the moment of the call, so it has to come after the last change to
    // crtc. Only the left edge is fixed, at 32 pixels, so a test that moves the horizontal sync
    // builds its own TextArea. max_raster is the number of the last line, hence the + 1: 7 means 8
    // lines per row.
    TextArea line_area() const {
        return TextArea{32,
                        crtc.top_border,
                        crtc.vertical_displayed,
                        crtc.horizontal_displayed,
                        crtc.max_raster + 1,
                        crtc.start_address,
                        ColourBy::Position};
    }
    static const uint8_t* pixel_row(int y) { return frame_buffer + y * VIDEO_WIDTH; }
};

// Bit 2 switches the coloured backgrounds on, and only then do bits 7 and 6 pick one: 04h gives
// 10, 44h gives 13, 84h gives 6 and C4h gives 7. With bit 2 clear the result is 16 whatever the
// upper bits are, as 80h and C0h show.
TEST_F(RenderTest, BackgroundFollowsBitTwoAndBitsSevenSix) {
    struct Case {
        uint32_t port, background;
    } cases[] = {{0x84, 6}, {0x04, 10}, {0x44, 13}, {0xC4, 7}, {0x80, 16}, {0xC0, 16}, {0x00, 16}};
    for (const Case& c : cases) {
        write_port_ff(c.port);
        EXPECT_EQ(video_graphic_background_selected, c.background) << std::hex << c.port;
        EXPECT_EQ(hires_palette[0], c.background) << std::hex << c.port;
        video_render_frame();
        // The first and last pixels lie in the border, so they show the background whatever the
        // screen memory holds.
        EXPECT_EQ(frame_buffer[0], c.background);
        EXPECT_EQ(frame_buffer[VIDEO_WIDTH * VIDEO_HEIGHT - 1], c.background);
    }
    // Only entry 0 of the graphics palette follows the port; the other three still have these
    // values after all the writes above.
    EXPECT_EQ(hires_palette[1], 11);
    EXPECT_EQ(hires_palette[2], 6);
    EXPECT_EQ(hires_palette[3], 13);
}

TEST_F(RenderTest, TextAreaShowsTheGlyphsInTheCellColoursWhereTheSyncsPlaceIt) {
    fill_varied_screen();
    write_port_ff(0x84); // background 6, codes 80h-FFh from the character RAM
    video_render_frame();
    EXPECT_EQ(check_text_area(frame_buffer, line_area(), 6), "");
    // Outside the area: background, in the left and top borders and below.
    EXPECT_EQ(frame_buffer[32 * VIDEO_WIDTH + 10], 6);
    EXPECT_EQ(frame_buffer[(40 + 200) * VIDEO_WIDTH + 100], 6);
    // Column 352 is the first to the right of the text: 32 + 40 * 8.
    EXPECT_EQ(frame_buffer[100 * VIDEO_WIDTH + 352], 6);
}

// Latch bit 3 decides for code C1h and bit 4 for code 81h; a set bit selects the ROM glyph, a
// clear one the character RAM. Each code is also tried with only the other bit set, which must
// change nothing, and 41h comes from the ROM even with both bits clear.
TEST_F(RenderTest, GlyphSourceOfEachCodeFollowsTheCharsetLatch) {
    // ROM glyph of the code itself, or character RAM glyph of code AND 7Fh.
    struct Case {
        uint32_t latch, code;
        bool from_ram;
    } cases[] = {
        {0x00, 0x41, false}, {0x18, 0x41, false}, {0x00, 0xC1, true},  {0x08, 0xC1, false},
        {0x10, 0xC1, true},  {0x00, 0x81, true},  {0x10, 0x81, false}, {0x08, 0x81, true},
        {0x18, 0x81, false}, {0x18, 0xC1, false},
    };
    for (const Case& c : cases) {
        write_port_ff(c.latch);
        memory[0x4400] = static_cast<uint8_t>(c.code);
        memory[0xF000] = 15;
        video_render_frame();
        for (uint32_t r = 0; r < 8; ++r) {
            // For C1h the RAM glyph number is 41h, so its lines start at F400h + 41h * 8 = F608h,
            // while the ROM glyph starts at C1h * 8.
            uint32_t glyph = c.from_ram ? memory[0xF400 + (c.code & 0x7F) * 8 + r]
                                        : current_charset[c.code * 8 + r];
            for (uint32_t bit = 0; bit < 8; ++bit) {
                // Bit 7 is the leftmost pixel. A set bit shows the cell's colour 15, a clear one
                // the background 16.
                uint32_t want = (glyph & (0x80 >> bit)) ? 15 : 16;
                ASSERT_EQ(pixel_row(40 + r)[32 + bit], want)
                    << "latch " << c.latch << " code " << c.code << " line " << r;
            }
        }
    }
}

TEST_F(RenderTest, CursorInvertsItsCellOnlyOnItsLinesWhileOn) {
    fill_varied_screen();
    // Cursor addresses are written here with the 4000h base included. The offset 45 is 1 * 40 + 5,
    // which puts the cell at x 72 to 79 and y 48 to 55.
    crtc.cursor_address = 0x4000 + 0x400 + 45; // row 1, column 5
    crtc.cursor_start = 2;
    crtc.cursor_end = 5;
    for (uint32_t on : {0u, 1u}) {
        crtc.cursor_on = on;
        video_render_frame();
        const uint32_t code = memory[0x4400 + 45], colour = memory[0xF000 + 45] & 0x0F;
        for (uint32_t r = 0; r < 8; ++r) {
            uint32_t glyph = expected_glyph(code, r);
            if (on && r >= 2 && r <= 5) glyph ^= 0xFF;
            for (uint32_t bit = 0; bit < 8; ++bit)
                ASSERT_EQ(pixel_row(40 + 8 + r)[32 + 5 * 8 + bit],
                          (glyph & (0x80 >> bit)) ? colour : 16u)
                    << "on " << on << " line " << r;
        }
        // The neighbours are not touched.
        std::vector<uint8_t> shown(frame_buffer, frame_buffer + VIDEO_WIDTH * VIDEO_HEIGHT);
        // A second frame without the cursor is the reference. The first one had to be copied,
        // because rendering overwrites frame_buffer.
        crtc.cursor_on = 0;
        video_render_frame();
        for (int y = 0; y < VIDEO_HEIGHT; ++y)
            for (int x = 0; x < VIDEO_WIDTH; ++x)
                if (!(y >= 48 && y < 56 && x >= 72 && x < 80)) {
                    ASSERT_EQ(shown[y * VIDEO_WIDTH + x], frame_buffer[y * VIDEO_WIDTH + x]);
                }
    }
}

TEST_F(RenderTest, GlyphLinesFromTheNinthOnAreBlank) {
    fill_varied_screen();
    set_rows(20, 9); // ten lines per row
    video_render_frame();
    TextArea area = line_area();
    EXPECT_EQ(check_text_area(frame_buffer, area, 16), "");
    for (uint32_t row = 0; row < 20; ++row)
        for (uint32_t line : {8u, 9u})
            for (int x = 32; x < 352; ++x)
                ASSERT_EQ(pixel_row(crtc.top_border + row * 10 + line)[x], 16) << row;
    // The cursor still inverts those lines: a solid bar.
    crtc.cursor_address = 0x4400;
    crtc.cursor_on = 1;
    crtc.cursor_start = 9;
    crtc.cursor_end = 9;
    video_render_frame();
    for (int x = 32; x < 40; ++x)
        EXPECT_EQ(pixel_row(crtc.top_border + 9)[x], memory[0xF000] & 0x0F);
}

TEST_F(RenderTest, ColourComesFromTheScreenPositionCharacterFromTheControllerAddress) {
    fill_varied_screen();
    // Starting one cell later than the usual 400h separates the two rules: the character of the
    // first cell now comes from 4401h, while its colour still comes from the first colour cell.
    program_rom_crtc(0x401);
    video_render_frame();
    TextArea area = line_area();
    EXPECT_EQ(check_text_area(frame_buffer, area, 16), "");
    area.colour_by = ColourBy::Address;
    // The opposite rule has to fail here; if it passed too, the screen contents could not tell the
    // two apart and the check above would prove nothing.
    EXPECT_NE(check_text_area(frame_buffer, area, 16), "");
}

// Each byte holds four 2-bit colour numbers, the leftmost in bits 7 and 6, and each number covers
// two pixels. The loop over 8, 1 and 12 lines per row shows that the height of a byte stays at two
// lines.
TEST_F(RenderTest, GraphicsBytesAreFourDoublePixelsTwoRowsHigh) {
    for (uint32_t max_raster : {7u, 0u, 11u}) {
        set_rows(25, max_raster);
        write_port_ff(0x20 | 0x84); // graphics, background 6
        for (uint32_t i = 0; i < 0x4000; ++i)
            memory[0x4000 + i] = static_cast<uint8_t>(i * 29 + 3);
        video_render_frame();
        // Colour numbers 0 and 2 look the same with this background, since both are 6.
        const uint8_t palette[4] = {6, 11, 6, 13};
        // Read again on each pass, after set_rows, because the top border may depend on the lines
        // per row.
        const int top = crtc.top_border;
        for (uint32_t row = 0; row < 25; ++row)
            for (uint32_t col = 0; col < 40; ++col) {
                uint8_t b = memory[0x4000 + ((0x400 + row * 40 + col) & 0x3FFF)];
                for (uint32_t px = 0; px < 8; ++px) {
                    // The first cell holds 03h, because 400h * 29 + 3 has the low byte 3. Its
                    // pairs are 0, 0, 0 and 3, so six pixels of 6 are followed by two of 13.
                    uint8_t want = palette[(b >> (6 - 2 * (px / 2))) & 3];
                    ASSERT_EQ(pixel_row(top + 2 * row)[32 + col * 8 + px], want) << max_raster;
                    ASSERT_EQ(pixel_row(top + 2 * row + 1)[32 + col * 8 + px], want) << max_raster;
                }
            }
        // Two rows per byte whatever the controller's lines per row: background below.
        for (int x = 0; x < VIDEO_WIDTH; ++x)
            ASSERT_EQ(pixel_row(top + 50)[x], 6);
    }
}

TEST_F(RenderTest, AreasWiderOrTallerThanThePictureAreClipped) {
    fill_varied_screen();
    // 60 columns, the horizontal sync 10 clocks later than the firmwares put it: the area
    // starts 48 pixels left of the picture (cell 6 at column 0) and runs past its right edge.
    crtc.horizontal_displayed = 60;
    // One clock is one character of 8 pixels, so 10 clocks move the left border from 32 to 32 - 80
    // = -48.
    crtc.hsync_position += 10;
    EXPECT_EQ(video_left_border(), -48);
    // Marks four rows beyond the picture to catch writes past its end. The row directly after the
    // picture is left out because the renderer fills that one itself.
    std::memset(frame_buffer + VIDEO_WIDTH * (VIDEO_HEIGHT + 1), 0x55, 4 * VIDEO_WIDTH);
    video_render_frame();
    TextArea area{-48, 40, 25, 60, 8, 0x400, ColourBy::Position};
    EXPECT_EQ(check_text_area(frame_buffer, area, 16), "");
    // 44 columns where the firmwares put the sync: the last of them past the right edge.
    crtc.horizontal_displayed = 44;
    // Takes the 10 clocks back, which returns the left border to 32.
    crtc.hsync_position -= 10;
    video_render_frame();
    area = TextArea{32, 40, 25, 44, 8, 0x400, ColourBy::Position};
    EXPECT_EQ(check_text_area(frame_buffer, area, 16), "");

    // 40 rows of 8 lines from line 40: the picture ends at line 287.
    set_rows(40, 7);
    crtc.horizontal_displayed = 40;
    video_render_frame();
    area = line_area();
    EXPECT_EQ(check_text_area(frame_buffer, area, 16), "");
    for (int x = 0; x < VIDEO_WIDTH; ++x) {
        ASSERT_EQ(frame_buffer[VIDEO_HEIGHT * VIDEO_WIDTH + x], 16)
            << "slack row read by the filter";
        ASSERT_EQ(frame_buffer[(VIDEO_HEIGHT + 1) * VIDEO_WIDTH + x], 0x55) << "slack untouched";
    }

    // The same in graphics mode, and a displayed area of 255 columns.
    write_port_ff(0x20);
    // At 8 pixels a column this is 2040 pixels, over five times the picture's width. The marker
    // written earlier must still be there.
    crtc.horizontal_displayed = 255;
    video_render_frame();
    for (int x = 0; x < VIDEO_WIDTH; ++x)
        ASSERT_EQ(frame_buffer[(VIDEO_HEIGHT + 1) * VIDEO_WIDTH + x], 0x55);
}

// The background is 10 rather than 16, so a frame left as video_reset clears it would not pass.
TEST_F(RenderTest, AnEmptyControllerGivesAPictureOfBackground) {
    crtc = Crtc{};
    write_port_ff(0x04);
    video_render_frame();
    for (int i = 0; i < VIDEO_WIDTH * VIDEO_HEIGHT; ++i)
        ASSERT_EQ(frame_buffer[i], 10);
}

TEST_F(RenderTest, ResetClearsThePictureToTheOffColour) {
    std::memset(frame_buffer, 3, VIDEO_WIDTH * VIDEO_HEIGHT);
    video_reset();
    // Samples the whole buffer, including the slack after the picture. The step is not a multiple
    // of the 384-pixel row, so the samples fall in different columns.
    for (uint32_t i = 0; i < FRAME_BUFFER_SIZE; i += 4099)
        ASSERT_EQ(frame_buffer[i], 16);
}

// Renders one varied frame for the output stage to work on. The background is 10, so it can be
// told from the colour 16 that darkened rows get.
class OutputStageTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        fill_varied_screen();
        write_port_ff(0x04);
        video_render_frame();
    }
};

TEST_F(OutputStageTest, SingleSizeIsACopy) {
    std::vector<uint8_t> out(VIDEO_WIDTH * VIDEO_HEIGHT);
    // Scanlines are asked for here, yet at single size they must have no effect.
    video_resize_frame(out.data(), 0, 384, 0, 1);
    EXPECT_EQ(0, std::memcmp(out.data(), frame_buffer, out.size()));
}

TEST_F(OutputStageTest, DoubleSizeDoublesPixelsAndDarkensOrRepeatsOddRows) {
    for (uint32_t scanlines : {0u, 1u}) {
        // The frame holds no 99, so a pixel the output stage fails to write shows up as a
        // mismatch.
        std::vector<uint8_t> out(768 * 576, 99);
        video_resize_frame(out.data(), 0, 768, 0, scanlines);
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 768; ++x) {
                // Each source pixel covers a 2 x 2 block: output pixel (5, 3) comes from source
                // pixel (2, 1).
                uint8_t src = frame_buffer[(y / 2) * VIDEO_WIDTH + x / 2];
                uint8_t want = (y & 1) && scanlines ? 16 : src;
                ASSERT_EQ(out[y * 768 + x], want)
                    << "scanlines " << scanlines << " " << x << "," << y;
            }
    }
}

// The filtered path writes 32-bit RGB pixels instead of palette indexes, hence the casts of the
// output pointer. The filter's direct result is the reference for both sizes.
TEST_F(OutputStageTest, FilteredPathsConvertTheFilteredPicture) {
    std::vector<uint32_t> want(VIDEO_WIDTH * VIDEO_HEIGHT);
    video_filter_to_rgb(frame_buffer, want.data(), 384, 288, 384);

    std::vector<uint32_t> single(VIDEO_WIDTH * VIDEO_HEIGHT);
    video_resize_frame(reinterpret_cast<uint8_t*>(single.data()), 0, 384, 66, 0);
    EXPECT_EQ(single, want);

    for (uint32_t scanlines : {0u, 1u}) {
        std::vector<uint32_t> giant(768 * 576, 0x123456);
        video_resize_frame(reinterpret_cast<uint8_t*>(giant.data()), 0, 768, 66, scanlines);
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 768; ++x) {
                // Darkened rows are black as an RGB value, 0, and not the palette index 16 of the
                // unfiltered path.
                uint32_t w = (y & 1) && scanlines ? 0 : want[(y / 2) * VIDEO_WIDTH + x / 2];
                ASSERT_EQ(giant[y * 768 + x], w) << scanlines << " " << x << "," << y;
            }
    }
    // A new saturation shows at once on the filtered path.
    display_params.saturation = 0;
    calculate_palette(0);
    video_resize_frame(reinterpret_cast<uint8_t*>(single.data()), 0, 384, 66, 0);
    // One pixel from the border above the text and one from inside the text area. Without
    // saturation the three channels must be equal, give or take 1 for green.
    for (uint32_t px : {single[33 * 384 + 40], single[100 * 384 + 200]}) {
        int r = px >> 16 & 0xFF, g = px >> 8 & 0xFF, b = px & 0xFF;
        EXPECT_LE(std::abs(r - g), 1);
        EXPECT_EQ(r, b);
    }
    // SetUp recalculates the palette but does not set the saturation, so a 0 left here would reach
    // later tests. The checks above use EXPECT so that a failure does not return before this
    // point.
    display_params.saturation = 75;
    calculate_palette(0);
}

class CharsetTest : public RenderTest {
  protected:
    picture_test::TempDir dir;
    // The custom path outlives the fixture object, so it is cleared for the tests that follow.
    void TearDown() override { video_set_custom_charset_path(""); }
};

// Index 3 is the slot for a custom file. With none set it must give the same glyphs as index 0.
TEST_F(CharsetTest, BuiltInSetsComeFromTheFirmwareLookUp) {
    struct Case {
        uint32_t index;
        FirmwareRole role;
    } cases[] = {{0, FirmwareRole::Charset},
                 {1, FirmwareRole::CharsetGerman},
                 {2, FirmwareRole::Charset2},
                 {3, FirmwareRole::Charset}};
    for (const Case& c : cases) {
        std::vector<uint8_t> want(2048);
        firmware_get(c.role, want.data(), want.size());
        video_set_charset(c.index);
        EXPECT_EQ(0, std::memcmp(current_charset, want.data(), 2048)) << c.index;
    }
}

TEST_F(CharsetTest, CustomFileGivesItsFirst2048BytesAndAShortFileBlankGlyphsAfterIt) {
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    std::string big = dir.file("big.fnt"), small = dir.file("small.fnt");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(big, std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), 3000);
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), 100);

    video_set_custom_charset_path(big.c_str());
    video_set_charset(3);
    EXPECT_EQ(0, std::memcmp(current_charset, bytes.data(), 2048));

    picture_test::StatusCapture status;
    video_set_custom_charset_path(small.c_str());
    video_set_charset(3);
    EXPECT_EQ(0, std::memcmp(current_charset, bytes.data(), 100));
    // The big file was loaded just before, so bytes not cleared would show: its byte 100 is 100 *
    // 13 + 1 = 1301, which is 21 after the cast.
    for (int i = 100; i < 2048; ++i)
        ASSERT_EQ(current_charset[i], 0) << i;
    // A short file is accepted without a message, unlike one that cannot be read.
    EXPECT_TRUE(status.lines.empty());
}

// A custom file that is gone (or is a folder) gives the original set, as an empty path does,
// and one message that names the file and says so.
TEST_F(CharsetTest, UnreadableCustomFileGivesTheOriginalSetAndNamesTheFile) {
    std::vector<uint8_t> original(2048);
    firmware_get(FirmwareRole::Charset, original.data(), original.size());
    for (std::string path : {dir.file("missing.fnt"), dir.path().string()}) {
        // Created anew for each path, so the count of one message below applies to that path
        // alone.
        picture_test::StatusCapture status;
        // Spoils the current set first, so a match proves that the original was loaded again and
        // not merely left in place.
        std::memset(current_charset, 0xAA, sizeof current_charset);
        video_set_custom_charset_path(path.c_str());
        video_set_charset(3);
        EXPECT_EQ(0, std::memcmp(current_charset, original.data(), 2048)) << path;
        ASSERT_EQ(status.lines.size(), 1u) << path;
        EXPECT_NE(status.lines[0].find(path), std::string::npos) << status.lines[0];
        EXPECT_NE(status.lines[0].find("the original character set is used instead"),
                  std::string::npos)
            << status.lines[0];
    }
}

// Runs without the fixture and so programs the controller itself. Bit 14 of the start address
// 4523h is dropped, leaving 523h, so screen memory starts at 4523h once the 4000h base is added.
TEST(VideoQueries, SizesRowsColumnsAndScreenMemory) {
    screen_test::program_rom_crtc(0x4400 + 0x123); // 14 bits used
    EXPECT_EQ(video_screenx(), 384u);
    EXPECT_EQ(video_screeny(), 288u);
    EXPECT_EQ(video_get_windowx(0), 384u);
    EXPECT_EQ(video_get_windowy(0), 288u);
    EXPECT_EQ(video_get_windowx(1), 768u);
    EXPECT_EQ(video_get_windowy(1), 576u);
    EXPECT_EQ(video_get_rows(), 25u);
    EXPECT_EQ(video_get_columns(), 40u);
    EXPECT_EQ(video_get_screen_ram(), memory + 0x4000 + ((0x4400 + 0x123) & 0x3FFF));
    EXPECT_EQ(memory_get_charram(), memory + 0xF400);
}

} // namespace
