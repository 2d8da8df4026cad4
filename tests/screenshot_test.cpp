// SPDX-License-Identifier: GPL-3.0-or-later
// The output bitmap and the screenshot writers: BMP, GIF87a and PNG files read back by
// ImageMagick with exactly the bitmap's pixels, numbered names, the GIF's block and code
// structure, and failures that leave files alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/dib.h"
#include "host/display.h"
#include "host/gif.h"
#include "host/screenshot.h"
#include "picture_test_util.h"
#include "screen_test_util.h"
#include "video/palette.h"
#include "video/video_cgenie.h"

using namespace picture_test;
namespace fs = std::filesystem;

namespace {

// Joins two bytes with the low one first, as BMP stores its fields. There is no range check, so
// callers assert the file's size before they read.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
// Builds on u16, whose unsigned result keeps the shift by 16 free of signed overflow: bytes 36 04
// 00 00 give 0436h, or 1078.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// A picture of the machine's text screen in the line-based engine.
void render_screen() {
    // The wipe has to come before the fills below, which put the glyphs at F400h, the characters
    // from 4000h and the colours at F000h into this same array.
    std::memset(memory, 0, sizeof memory);
    screen_test::program_rom_crtc();
    screen_test::fill_glyphs();
    screen_test::fill_varied_screen();
    // 84h leaves both charset bits (18h) clear, so codes from 80h up take their glyphs from
    // character RAM. The background bits that remain give the colour 6 that the black-and-white
    // check in the last test relies on.
    screen_test::write_port_ff(0x84);
    calculate_palette(0);
    g_bCycleBasedEngine = 0;
    video_render_frame();
}

// A canvas of the given depth and size showing the rendered screen.
Dib* make_canvas(uint32_t giant, uint32_t bpp, uint32_t blur = 0) {
    // recreate_bitmap reads this global: any blur makes the bitmap 32 bits deep whatever bpp asks
    // for. It goes back to 0 straight after, so that a later canvas does not inherit the filter.
    g_CompositeBlur = blur;
    EXPECT_EQ(recreate_bitmap(giant, bpp), 1);
    g_CompositeBlur = 0;
    // A 1-bit canvas is not drawn here and stays cleared. Tests that need content in it fill it
    // themselves or call update_screen.
    if (bpp != 1) video_resize_frame(canvas->pixels, 0, canvas->width, blur, 1);
    return canvas;
}

class ScreenshotTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override { render_screen(); }
    void TearDown() override {
        // The canvas is a global that outlives the fixture, so it is destroyed and nulled after
        // each test. NoCanvasNoScreenshot depends on finding it null, and then passes null to
        // dib_destroy here.
        dib_destroy(canvas);
        canvas = nullptr;
        g_CompositeBlur = 0;
    }
    // Decodes the file and compares it with the bitmap as RGB, so palette and 32-bit formats go
    // through the same check. Sizes are asserted first; a failed ASSERT leaves only this helper,
    // and the calling test goes on.
    void expect_same_pixels(const std::string& path, const Dib* dib) {
        Rgb got = read_back(path);
        Rgb want = canvas_rgb(dib);
        ASSERT_EQ(got.width, want.width) << path;
        ASSERT_EQ(got.height, want.height) << path;
        ASSERT_EQ(got.pixels.size(), want.pixels.size()) << path;
        EXPECT_TRUE(got.pixels == want.pixels) << path << ": pixels differ";
    }
    // No file other than `keep` is in the folder (no partial file left behind).
    void expect_only(const std::vector<std::string>& keep) {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // A directory iterator gives names in no defined order, so both lists are sorted before
        // they are compared.
        std::sort(names.begin(), names.end());
        std::vector<std::string> want(keep);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
    }
};

TEST_F(ScreenshotTest, BitmapHeaderTableAndClearedPixels) {
    // The picture is 384 x 288, doubled in both directions when giant is 1. The rows with blur 66
    // expect depth 32 even where bpp is 1.
    struct Case {
        uint32_t giant, bpp, blur, width, height, depth;
    } cases[] = {{0, 8, 0, 384, 288, 8},
                 {1, 8, 0, 768, 576, 8},
                 {0, 8, 66, 384, 288, 32},
                 {1, 1, 0, 768, 576, 1},
                 {1, 1, 66, 768, 576, 32}};
    for (const Case& c : cases) {
        g_CompositeBlur = c.blur;
        ASSERT_EQ(recreate_bitmap(c.giant, c.bpp), 1);
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->width, c.width);
        EXPECT_EQ(canvas->height, c.height);
        EXPECT_EQ(g_iScreenX, c.width);
        EXPECT_EQ(g_iScreenY, c.height);
        const BitmapInfoHeader& h = *canvas->header;
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, static_cast<int32_t>(c.width));
        // A negative height marks a bitmap stored top row first. The BMP writer has to turn this
        // round, which the next test checks.
        EXPECT_EQ(h.height, -static_cast<int32_t>(c.height));
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bit_count, c.depth);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(dib_bits_per_pixel(canvas), c.depth);
        // Compares two truth values: the colour table must be missing at 32 bits and present at 8
        // and 1.
        EXPECT_EQ(canvas->colour_table == nullptr, c.depth == 32);
        // The rows need no padding at these widths, so the plain product is the buffer size: 768 x
        // 576 at 1 bit is 55296 bytes.
        const size_t bytes = size_t{c.width} * c.height * c.depth / 8;
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(canvas->pixels[i], 0) << i;
        if (c.depth == 8) {
            // Table entries are four bytes in the order blue, green, red, reserved. Component k
            // therefore sits at 2 - k: for entry 1, component 0 is byte 6 and component 2 is byte
            // 4.
            for (uint32_t i = 0; i < 256; ++i)
                for (uint32_t k = 0; k < 3; ++k)
                    ASSERT_EQ(canvas->colour_table[4 * i + 2 - k], video_get_palette_value(i, k));
        }
        if (c.depth == 1) {
            // Entry 0 is black and entry 1 white; bytes 4 and 6 are the blue and red of entry 1.
            EXPECT_EQ(canvas->colour_table[0], 0);
            EXPECT_EQ(canvas->colour_table[4], 255);
            EXPECT_EQ(canvas->colour_table[6], 255);
        }
    }
    g_CompositeBlur = 0;
    // Clearing an 8-bit bitmap gives colour 0 throughout.
    make_canvas(0, 8);
    dib_clear_buffer(canvas);
    for (uint32_t i = 0; i < 384 * 288; ++i)
        ASSERT_EQ(canvas->pixels[i], 0);
    // Destroying null has to be harmless, since TearDown does the same when a test made no canvas.
    dib_destroy(nullptr);
}

TEST_F(ScreenshotTest, BmpFilesHaveTheBmpLayoutAndTheBitmapsPixels) {
    REQUIRE_IMAGEMAGICK();
    struct Case {
        // The offset is 14 bytes of file header, 40 of info header and the colour table: 54 + 256
        // x 4 = 1078 at 8 bits, 54 + 2 x 4 = 62 at 1 bit, and 54 with no table at 32 bits.
        uint32_t giant, bpp, blur, offset;
    } cases[] = {{0, 8, 0, 1078}, {1, 8, 0, 1078}, {0, 8, 66, 54}, {1, 8, 66, 54}, {0, 1, 0, 62}};
    for (const Case& c : cases) {
        Dib* dib = make_canvas(c.giant, c.bpp, c.blur);
        // make_canvas leaves a 1-bit bitmap blank, and a blank one would hide swapped rows or
        // bits. As 37 is odd, i * 37 runs through all 256 byte values.
        if (c.bpp == 1)
            for (uint32_t i = 0; i < dib_row_bytes(dib) * dib->height; ++i)
                dib->pixels[i] = static_cast<uint8_t>(i * 37);
        std::string path = dir.file("shot.bmp");
        StatusCapture status;
        ASSERT_EQ(dib_save_to_file(dib, path.c_str()), 1);
        EXPECT_TRUE(status.any_contains("Screenshot saved: " + path));
        std::vector<uint8_t> file = read_file(path);
        const uint32_t row = dib_row_bytes(dib);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // The size field at offset 2 and the real length must agree: at 384 x 288 in 8 bits both
        // are 110592 + 1078 = 111670.
        EXPECT_EQ(u32(file, 2), dib->height * row + c.offset);
        EXPECT_EQ(file.size(), dib->height * row + c.offset);
        EXPECT_EQ(u32(file, 10), c.offset);
        EXPECT_EQ(u32(file, 14), 40u);
        // A positive height means bottom row first in a BMP. The writer must change the sign only
        // in what it writes, because the canvas stays in use with its negative height.
        EXPECT_EQ(u32(file, 22), dib->height) << "height positive in the file";
        EXPECT_EQ(dib->header->height, -static_cast<int32_t>(dib->height))
            << "bitmap keeps its own";
        // Bottom row first.
        EXPECT_EQ(0,
                  std::memcmp(file.data() + c.offset, dib->pixels + (dib->height - 1) * row, row));
        expect_same_pixels(path, dib);
    }
}

TEST_F(ScreenshotTest, PngFilesHaveTheBitmapsPixelsAtEveryDepth) {
    REQUIRE_IMAGEMAGICK();
    struct Case {
        uint32_t giant, bpp, blur;
    } cases[] = {{0, 8, 0}, {1, 8, 0}, {0, 8, 66}, {1, 8, 66}, {0, 1, 0}};
    for (const Case& c : cases) {
        Dib* dib = make_canvas(c.giant, c.bpp, c.blur);
        if (c.bpp == 1)
            for (uint32_t i = 0; i < dib_row_bytes(dib) * dib->height; ++i)
                dib->pixels[i] = static_cast<uint8_t>(i * 37);
        // The capital extension checks that screenshot_save_as picks the format without regard to
        // case.
        std::string path = dir.file("shot.PNG");
        StatusCapture status;
        ASSERT_EQ(screenshot_save_as(path.c_str()), 1);
        EXPECT_TRUE(status.any_contains("Screenshot saved: " + path));
        std::vector<uint8_t> file = read_file(path);
        ASSERT_GE(file.size(), 8u);
        // The eight signature bytes that open a PNG file; the carriage return and line feeds in it
        // would show up a file written in text mode.
        EXPECT_EQ(0, std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8));
        expect_same_pixels(path, dib);
    }
}

TEST_F(ScreenshotTest, NumberedNamesCountUpFromTheFirstFreeOne) {
    std::string prefix = dir.file("demo");
    EXPECT_EQ(get_next_fname("gif", prefix.c_str()), prefix + "0000.gif");
    std::ofstream(prefix + "0000.gif") << "x";
    std::ofstream(prefix + "0001.gif") << "x";
    EXPECT_EQ(get_next_fname("gif", prefix.c_str()), prefix + "0002.gif");
    // Numbers are counted separately for each extension, so the two GIF files do not move the
    // first BMP on from 0000.
    EXPECT_EQ(get_next_fname("bmp", prefix.c_str()), prefix + "0000.bmp");

    // An empty or missing prefix names the file after the program, in the current folder.
    fs::path cwd = fs::current_path();
    // The working folder belongs to the whole process. Only EXPECT checks stand between here and
    // the point where it is put back, because a failed ASSERT would leave the test before that.
    fs::current_path(dir.path());
    EXPECT_EQ(get_next_fname("gif", ""), "Prismora0000.gif");
    EXPECT_EQ(get_next_fname("gif", nullptr), "Prismora0000.gif");
    make_canvas(0, 8);
    StatusCapture status;
    EXPECT_EQ(screenshot_take(""), 1);
    EXPECT_EQ(screenshot_take(""), 1);
    EXPECT_TRUE(fs::exists("Prismora0000.gif"));
    EXPECT_TRUE(fs::exists("Prismora0001.gif"));
    EXPECT_TRUE(status.any_contains("Screenshot saved: Prismora0001.gif"));
    // With the filter on the bitmap is 32-bit: a BMP.
    make_canvas(0, 8, 66);
    // The named prefix equals the default one, yet the number is 0000: two GIF files of that name
    // exist but no BMP.
    EXPECT_EQ(screenshot_take("Prismora"), 1);
    EXPECT_TRUE(fs::exists("Prismora0000.bmp"));
    fs::current_path(cwd);

    // Number 10000 has five digits.
    std::string many = dir.file("many");
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        // The precision .4 is a minimum number of digits, so 7 gives 0007 while 10000 would keep
        // all five. Empty files are enough, as only their names matter.
        std::snprintf(name, sizeof name, "%.4d.gif", n);
        std::ofstream(many + name);
    }
    EXPECT_EQ(get_next_fname("gif", many.c_str()), many + "10000.gif");
}

TEST_F(ScreenshotTest, TextScreenDumpGoesWithTheScreenshotWhenAskedFor) {
    make_canvas(0, 8);
    std::string prefix = dir.file("game");
    StatusCapture status;
    ASSERT_EQ(screenshot_take(prefix.c_str()), 1);
    // With the switch off the screenshot must write no dump. This first call also uses up number
    // 0000, which is why the GIF checked below is 0001; the dump's own name carries no number.
    EXPECT_FALSE(fs::exists(prefix + ".v80"));
    save_video_ram_w_screenshot = 1;
    ASSERT_EQ(screenshot_take(prefix.c_str()), 1);
    save_video_ram_w_screenshot = 0;
    EXPECT_TRUE(fs::exists(prefix + "0001.gif"));
    // The 1024 bytes of video RAM from the display start address.
    std::vector<uint8_t> dump = read_file(prefix + ".v80");
    ASSERT_EQ(dump.size(), 1024u);
    // SetUp programs the start address as 400h, so the dump is compared with memory from 4400h on.
    EXPECT_EQ(0, std::memcmp(dump.data(), memory + 0x4000 + crtc.start_address, 1024));
}

TEST_F(ScreenshotTest, FailuresAreReportedAndLeaveFilesAlone) {
    make_canvas(0, 8, 66); // 32-bit
    StatusCapture status;
    std::string gif = dir.file("blur.gif");
    // A GIF holds palette indices, which a 32-bit bitmap does not have. Both entry points must
    // refuse it before a file is created, and the message must name the path.
    EXPECT_EQ(screenshot_save_as(gif.c_str()), 0);
    EXPECT_EQ(gif_write_as(gif.c_str(), canvas), 0);
    EXPECT_FALSE(fs::exists(gif));
    EXPECT_TRUE(status.any_contains(gif));

    // A folder that does not exist, and a "folder" that is a file.
    std::string plain = dir.file("plain");
    std::ofstream(plain) << "not a folder";
    for (const std::string& folder : {dir.file("missing"), plain})
        for (const char* ext : {".png", ".bmp", ".gif"}) {
            make_canvas(0, 8);
            std::string path = folder + "/shot" + ext;
            // Old messages are dropped so that each extension has to produce its own failure
            // report.
            status.lines.clear();
            EXPECT_EQ(screenshot_save_as(path.c_str()), 0) << path;
            EXPECT_TRUE(status.any_contains(path)) << path;
            EXPECT_FALSE(status.any_contains("Screenshot saved")) << path;
            // These two take a prefix and add number and extension themselves, so their search for
            // a free name must also end in failure when the folder cannot be used.
            EXPECT_EQ(gif_write(canvas, (folder + "/shot").c_str()), 0);
            EXPECT_EQ(dib_save(canvas, (folder + "/shot").c_str()), 0);
        }
    // A directory in the way of the file.
    std::string taken = dir.file("taken.png");
    fs::create_directory(taken);
    EXPECT_EQ(screenshot_save_as(taken.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(taken));

    // Saving over an existing file replaces it whole, with nothing left beside it.
    std::string over = dir.file("over.bmp");
    std::ofstream(over) << "old contents";
    make_canvas(0, 8);
    EXPECT_EQ(screenshot_save_as(over.c_str()), 1);
    EXPECT_EQ(read_file(over).size(), 288u * 384 + 1078);
    // The full listing shows that the failed saves left neither a partial nor a temporary file:
    // blur.gif and the missing folder do not appear.
    expect_only({"over.bmp", "plain", "taken.png"});
    // The file used as a folder still holds its 12 characters, "not a folder".
    EXPECT_EQ(read_file(plain).size(), 12u);
}

TEST_F(ScreenshotTest, NoCanvasNoScreenshot) {
    StatusCapture status;
    std::string path = dir.file("none.png");
    EXPECT_EQ(screenshot_save_as(path.c_str()), 0);
    EXPECT_EQ(screenshot_take(dir.file("none").c_str()), 0);
    EXPECT_FALSE(status.lines.empty());
    expect_only({});
}

// ---- GIF ----

struct GifFile {
    // Stays false when the file is too short or a sub-block runs past its end; the other fields
    // may then be empty or incomplete.
    bool ok = false;
    std::vector<uint8_t> header, palette, descriptor;
    int min_code_size = -1;
    std::vector<uint32_t> block_sizes;
    std::vector<uint8_t> data; // the sub-blocks' bytes, joined
    bool trailer = false;
};

GifFile parse_gif(const std::vector<uint8_t>& f) {
    GifFile g;
    // The fixed parts take 13 bytes of header, 768 of palette, 10 of descriptor and 1 of code
    // size, which puts the first sub-block at 792. This layout assumes a 256-entry palette and a
    // single image.
    if (f.size() < 13 + 768 + 10 + 1) return g;
    g.header.assign(f.begin(), f.begin() + 13);
    g.palette.assign(f.begin() + 13, f.begin() + 13 + 768);
    g.descriptor.assign(f.begin() + 781, f.begin() + 791);
    g.min_code_size = f[791];
    size_t at = 792;
    // Each sub-block is a length byte followed by that many bytes, and a length of 0 ends the
    // chain. Codes may straddle two sub-blocks, so the bytes are joined before decoding.
    while (at < f.size() && f[at] != 0) {
        uint32_t n = f[at];
        if (at + 1 + n > f.size()) return g;
        g.block_sizes.push_back(n);
        g.data.insert(g.data.end(), f.begin() + at + 1, f.begin() + at + 1 + n);
        at += 1 + n;
    }
    // The size is compared first, so the two reads after it stay inside the file. Bytes following
    // the semicolon make this false.
    g.trailer = at + 2 == f.size() && f[at] == 0 && f[at + 1] == ';';
    g.ok = true;
    return g;
}

// The code stream as a GIF reader sees it: each code with the width it was read at and, for
// data codes, the length of the string it stands for.
struct Code {
    // For the clear and end codes string_length is 0; for a code that cannot be decoded it is
    // FFFFFFFFh.
    uint32_t code, width, string_length;
};

// An LZW decoder independent of the writer: it rebuilds the string table from the codes alone and
// works out each width from the table's size. A writer that changes width one code too early or
// late makes it read shifted bits, which shows as wrong pixels. `pixels` may be null when only the
// codes matter.
std::vector<Code> read_codes(const std::vector<uint8_t>& data, std::vector<uint8_t>* pixels) {
    std::vector<Code> codes;
    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        // Slots 256 and 257 belong to the clear and end codes and stay empty, so the first string
        // learned gets code 258.
        table.assign(258, {});
        for (int i = 0; i < 256; ++i)
            table[i] = {static_cast<uint8_t>(i)};
    };
    reset();
    uint32_t width = 9;
    size_t bit = 0;
    int prev = -1;
    while (bit + width <= data.size() * 8) {
        uint32_t code = 0;
        // GIF packs codes from the lowest bit up, and a code may span two or three bytes.
        for (uint32_t i = 0; i < width; ++i, ++bit)
            code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
        if (code == 256) {
            codes.push_back({code, width, 0});
            reset();
            width = 9;
            prev = -1;
            continue;
        }
        if (code == 257) {
            codes.push_back({code, width, 0});
            break;
        }
        std::vector<uint8_t> s;
        if (code < table.size()) {
            s = table[code];
            // The reader learns a string one code behind the writer: the previous string plus the
            // first pixel of this one. The first code after a clear has no predecessor and adds
            // nothing.
            if (prev >= 0) {
                std::vector<uint8_t> entry = table[prev];
                entry.push_back(s[0]);
                table.push_back(entry);
            }
        } else if (prev >= 0 && code == table.size()) {
            // The writer may send a string it stored only a moment ago, which the reader does not
            // have yet. It must be the previous string plus its own first pixel: for pixels 6 6 6
            // the codes are 6 and 258, and 258 decodes to 6 6.
            s = table[prev];
            s.push_back(table[prev][0]);
            table.push_back(s);
        } else {
            codes.push_back({code, width, 0xFFFFFFFF}); // not decodable
            break;
        }
        codes.push_back({code, width, static_cast<uint32_t>(s.size())});
        if (pixels) pixels->insert(pixels->end(), s.begin(), s.end());
        prev = static_cast<int>(code);
        // The check follows the insertion, so the next code is already read at the new width. With
        // 258 slots after a clear and no entry from the first code, the 255th code fills slot 511
        // and the 256th is read at 10 bits. Widths stop at 12.
        if (table.size() == (1u << width) && width < 12) ++width;
    }
    return codes;
}

class GifTest : public ScreenshotTest {
  protected:
    // Writes the pixels as a GIF with a grey palette (index = level) and checks the file's
    // fixed parts; returns what was written.
    GifFile save(const std::vector<uint8_t>& pixels, uint16_t w, uint16_t h,
                 const std::string& name) {
        // Each palette entry has three equal bytes, so entry 5 is 5, 5, 5 and a decoded colour
        // gives back the pixel's index directly.
        std::vector<uint8_t> grey(768);
        for (int i = 0; i < 768; ++i)
            grey[i] = static_cast<uint8_t>(i / 3);
        path = dir.file(name);
        EXPECT_EQ(gif_save(path.c_str(), w, h, pixels.data(), grey.data()), 1);
        GifFile g = parse_gif(read_file(path));
        EXPECT_TRUE(g.ok);
        // The checks that follow read fixed numbers of bytes from fields that are empty when
        // parsing failed.
        if (!g.ok) return g;
        const uint8_t header[13] = {
            'G',  'I', 'F', '8', '7', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
            0xF7, 0,   0};
        EXPECT_EQ(0, std::memcmp(g.header.data(), header, 13));
        EXPECT_EQ(g.palette, grey);
        const uint8_t descriptor[10] = {
            ',', 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0};
        EXPECT_EQ(0, std::memcmp(g.descriptor.data(), descriptor, 10));
        EXPECT_EQ(g.min_code_size, 8);
        EXPECT_TRUE(g.trailer);
        // The last sub-block takes whatever is left and is exempt; those before it must be 251 or
        // 252 bytes long.
        for (size_t i = 0; i + 1 < g.block_sizes.size(); ++i)
            EXPECT_TRUE(g.block_sizes[i] == 251 || g.block_sizes[i] == 252) << g.block_sizes[i];
        // Our reader and ImageMagick both decode exactly the pixels.
        std::vector<uint8_t> decoded;
        read_codes(g.data, &decoded);
        EXPECT_TRUE(decoded == pixels) << name << ": our reader";
        // ImageMagick is an extra check here: without it the test still runs on the reader above,
        // unlike the tests that require it.
        if (have_imagemagick()) {
            Rgb back = read_back(path);
            EXPECT_EQ(back.width, w);
            EXPECT_EQ(back.height, h);
            bool same = back.pixels.size() == pixels.size() * 3;
            for (size_t i = 0; same && i < pixels.size(); ++i)
                same = back.pixels[3 * i] == pixels[i] && back.pixels[3 * i + 1] == pixels[i];
            EXPECT_TRUE(same) << name << ": ImageMagick";
        }
        return g;
    }
    std::string path;
};

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> px(n);
    uint32_t s = seed;
    for (auto& p : px) {
        // A xorshift step maps 0 to 0, so the seed must not be zero. The sequence is fixed by the
        // seed, which keeps the picture the same on every run.
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        p = static_cast<uint8_t>(s >> 7);
    }
    return px;
}

// Runs of one colour, lengths 1..max_run, from a xorshift generator.
std::vector<uint8_t> runs(size_t n, uint32_t seed, uint32_t max_run) {
    std::vector<uint8_t> px(n);
    uint32_t s = seed;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    size_t i = 0;
    while (i < n) {
        uint8_t c = next() & 0xFF;
        // The remainder is 0 to max_run - 1, hence the 1 added. Colour and length take one draw
        // each in this order; changing that changes the pictures for which the seeds in the
        // width-boundary test were chosen.
        uint32_t len = 1 + next() % max_run;
        for (uint32_t k = 0; k < len && i < n; ++k)
            px[i++] = c;
    }
    return px;
}

TEST_F(GifTest, OneColourGrowsStringsTo97PixelsThenRepeatsThe96PixelString) {
    std::vector<uint8_t> flat(384 * 288, 6);
    GifFile g = save(flat, 384, 288, "flat.gif");
    std::vector<Code> codes = read_codes(g.data, nullptr);
    ASSERT_GT(codes.size(), 200u);
    EXPECT_EQ(codes.front().code, 256u); // a clear code first
    EXPECT_EQ(codes.back().code, 257u);
    // Strings of 1, 2, ..., 96 pixels (the 97-pixel one is stored, never sent), then 96 each.
    std::vector<uint32_t> lengths;
    for (const Code& c : codes)
        if (c.code != 256 && c.code != 257) lengths.push_back(c.string_length);
    for (uint32_t i = 0; i < 96; ++i)
        ASSERT_EQ(lengths[i], i + 1) << i;
    // The growing strings cover 1 + 2 + ... + 96 = 4656 of the 110592 pixels. The other 105936
    // make 1103 full strings of 96 and a last one of 48, so 1200 data codes in all.
    const uint32_t full = (110592 - 96 * 97 / 2) / 96;
    for (uint32_t i = 96; i < 96 + full; ++i)
        ASSERT_EQ(lengths[i], 96u) << i;
    ASSERT_EQ(lengths.size(), 96 + full + 1);
    EXPECT_EQ(lengths.back(), (110592 - 96 * 97 / 2) % 96);
}

// Pixels in which no two neighbours repeat an earlier pair: every code is one pixel and
// stores one new two-pixel string.
std::vector<uint8_t> unique_pairs(size_t n, uint32_t seed) {
    std::vector<uint8_t> px(n);
    std::vector<bool> used(65536);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        for (;;) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            px[i] = static_cast<uint8_t>(s >> 9);
            // The first pixel has no left neighbour to pair with. Beyond 20000 repeats are
            // allowed, because 110592 pixels cannot all form different pairs out of 65536; the
            // test needs uniqueness only up to the first table reset, some 3077 pixels in.
            if (i == 0 || i > 20000) break;
            uint32_t pair = px[i - 1] << 8 | px[i];
            if (!used[pair]) {
                used[pair] = true;
                break;
            }
        }
    }
    return px;
}

TEST_F(GifTest, CodesWidenAfterCode512AndTheTableResetsWhenItsRecordsAreFull) {
    std::vector<uint8_t> px = unique_pairs(384 * 288, 12345);
    GifFile g = save(px, 384, 288, "noise.gif");
    std::vector<Code> codes = read_codes(g.data, nullptr);
    ASSERT_EQ(codes[0].code, 256u);
    // 255 codes of 9 bits (the table grows to 512), then 10 bits.
    for (int i = 1; i <= 255; ++i)
        ASSERT_EQ(codes[i].width, 9u) << i;
    EXPECT_EQ(codes[256].width, 10u);
    // After code n the reader's table holds 257 + n slots: it reaches 1024 at n = 767 and 2048 at
    // n = 1791, so the codes after these are the first at 11 and 12 bits.
    EXPECT_EQ(codes[768].width, 11u);
    EXPECT_EQ(codes[1792].width, 12u);
    // Records of two-pixel strings take 5 bytes: the 15379 bytes are used up by the 3076th
    // string (code 3333), before 3336 strings or 4094 codes. Then the pending pixel, then a
    // clear code.
    size_t clear = 1;
    // Starts at 1 to pass over the clear code that opens the stream.
    while (clear < codes.size() && codes[clear].code != 256)
        ++clear;
    ASSERT_LT(clear, codes.size());
    EXPECT_EQ(clear - 1, 3076u + 1);
    for (size_t i = 1; i < clear; ++i)
        ASSERT_EQ(codes[i].string_length, 1u) << i;
    EXPECT_EQ(codes[clear - 1].string_length, 1u);
    // The clear code itself still goes out at the old width of 12; only the code after it drops
    // back to 9.
    EXPECT_EQ(codes[clear].width, 12u);
    EXPECT_EQ(codes[clear + 1].width, 9u);
}

TEST_F(GifTest, TableResetByRecordBytesAtAWidthBoundaryStaysReadable) {
    // These images fill the string table's record bytes when the next code is 1024: the clear
    // code must be written at the width the reader has then reached.
    struct Case {
        uint32_t seed, max_run, reset_width;
    } cases[] = {{15, 1000, 11}, {204, 700, 11}};
    for (const Case& c : cases) {
        std::vector<uint8_t> px = runs(384 * 288, c.seed, c.max_run);
        // save already compares the decoded pixels, so a clear code written at the wrong width
        // fails there. The loop below proves that the picture really reaches this case.
        GifFile g = save(px, 384, 288, "runs" + std::to_string(c.seed) + ".gif");
        std::vector<Code> codes = read_codes(g.data, nullptr);
        bool widened_clear = false;
        // Looks for a clear code read at 11 bits right after a code of 10 bits, which means the
        // table reached 1024 slots just before the reset. The opening clear code has no
        // predecessor and is left out.
        for (size_t i = 2; i < codes.size(); ++i)
            if (codes[i].code == 256 && codes[i].width == c.reset_width &&
                codes[i - 1].width == c.reset_width - 1)
                widened_clear = true;
        EXPECT_TRUE(widened_clear) << "the case is exercised, seed " << c.seed;
    }
}

TEST_F(GifTest, ScreenshotsOfThePictureReadBackExactly) {
    REQUIRE_IMAGEMAGICK();
    for (uint32_t giant : {0u, 1u}) {
        Dib* dib = make_canvas(giant, 8);
        std::string prefix = dir.file("screen");
        StatusCapture status;
        ASSERT_EQ(gif_write(dib, prefix.c_str()), 1);
        // Both passes use the same prefix, so the second, double-size picture finds 0000 taken and
        // gets 0001.
        std::string name = prefix + (giant ? "0001.gif" : "0000.gif");
        EXPECT_TRUE(status.any_contains("Screenshot saved: " + name));
        expect_same_pixels(name, dib);
        std::string as = dir.file("as.gif");
        ASSERT_EQ(screenshot_save_as(as.c_str()), 1);
        expect_same_pixels(as, dib);
    }
    // Tiny pictures: one pixel, one row.
    save({7}, 1, 1, "one.gif");
    // A single row of noise, next to the one-pixel picture, covers streams that end long before
    // the table fills.
    save(noise(384, 9), 384, 1, "row.gif");
}

// ---- update_screen ----

int presents;

// The output bitmap shows the picture settings in every depth: the colour tables of the 8-bit
// and the 1-bit bitmap are made again at once and the picture presented again.
TEST_F(ScreenshotTest, TheColourTableFollowsThePictureSettingsAtOnceInEveryDepth) {
    void (*saved)() = host.present_frame;
    // The hook is a plain function pointer, so the lambda cannot capture anything and counts in a
    // variable outside the test. The saved hook is put back at the end.
    host.present_frame = [] { ++presents; };
    const DisplayParams settings = display_params;
    for (uint32_t bpp : {8u, 1u}) {
        make_canvas(0, bpp);
        const uint8_t dark = canvas->colour_table[0];
        display_params.brightness = 80;
        palette_update();
        // Zeroed after palette_update, so the count of 1 belongs to display_colours_changed alone.
        presents = 0;
        display_colours_changed();
        EXPECT_EQ(presents, 1) << bpp;
        EXPECT_GT(canvas->colour_table[0], dark) << bpp;
        // The 8-bit table is checked at entry 16, whose first byte is blue and so component 2 of
        // the shown palette. The 1-bit table is checked at entry 0 against the first value of
        // picture_table.
        const uint32_t entry = bpp == 1 ? 0 : 16;
        const uint8_t want = bpp == 1 ? picture_table[0] : static_cast<uint8_t>(palette_shown_value(16, 2));
        EXPECT_EQ(canvas->colour_table[entry * 4], want) << bpp;
        // Going back to the old settings must bring back the starting value, which shows that the
        // table is made from the settings and not by changing its previous contents.
        display_params = settings;
        palette_update();
        display_colours_changed();
        EXPECT_EQ(canvas->colour_table[0], dark) << bpp;
    }
    host.present_frame = saved;
}

TEST_F(ScreenshotTest, UpdateScreenRendersIntoTheCanvasAndPresents) {
    void (*saved)() = host.present_frame;
    host.present_frame = [] { ++presents; };
    presents = 0;
    make_canvas(0, 8);
    std::memset(canvas->pixels, 0, 384 * 288);
    screen_dirty = 1;
    // With argument 0 nothing is presented and the dirty mark stays, so the pending change is
    // still there for the next call.
    update_screen(0);
    EXPECT_EQ(presents, 0);
    EXPECT_EQ(screen_dirty, 1u);
    update_screen(1);
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(screen_dirty, 0u);
    EXPECT_EQ(0, std::memcmp(canvas->pixels, frame_buffer, 384 * 288));

    // The cycle-based engine has drawn the picture already: it is not rendered again.
    g_bCycleBasedEngine = 1;
    // A marker value instead of a picture: had update_screen rendered again, the 9s would be
    // overwritten before they reached the canvas.
    std::memset(frame_buffer, 9, 384 * 288);
    update_screen(1);
    EXPECT_EQ(canvas->pixels[1000], 9);
    g_bCycleBasedEngine = 0;

    // Double size without double scan: dark odd rows.
    g_GiantScreen = 1;
    g_bDblScan = 0;
    make_canvas(1, 8);
    update_screen(1);
    // Canvas pixel (100, 80) comes from picture pixel (50, 40). Row 81 belongs to the same picture
    // row: it shows colour 16 without double scan and repeats row 80 with it.
    EXPECT_EQ(canvas->pixels[768 * 80 + 100], frame_buffer[384 * 40 + 50]);
    EXPECT_EQ(canvas->pixels[768 * 81 + 100], 16);
    g_bDblScan = 1;
    update_screen(1);
    EXPECT_EQ(canvas->pixels[768 * 81 + 100], frame_buffer[384 * 40 + 50]);
    g_GiantScreen = 0;

    // The black-and-white display: white wherever the picture shows neither the background
    // (6 here) nor the dark colour.
    for (uint32_t giant : {0u, 1u}) {
        // g_GiantScreen is 0 by now, so the doubling expected in the second pass has to follow
        // from the bitmap's size.
        ASSERT_EQ(recreate_bitmap(giant, 1), 1);
        ASSERT_EQ(dib_bits_per_pixel(canvas), 1u);
        update_screen(1);
        const uint32_t scale = giant ? 2 : 1, row = dib_row_bytes(canvas);
        size_t lit = 0;
        for (uint32_t y = 0; y < canvas->height; ++y)
            for (uint32_t x = 0; x < canvas->width; ++x) {
                uint8_t c = frame_buffer[(y / scale) * 384 + x / scale];
                bool want = c != 6 && c != 16;
                // The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1.
                bool got = (canvas->pixels[y * row + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(got, want) << giant << " " << x << "," << y;
                lit += got;
            }
        // Guards against an empty picture, for which an all-black bitmap would pass the comparison
        // above.
        EXPECT_GT(lit, 1000u);
    }

    // While the monitor is shown the picture is left alone.
    g_bDebug = 1;
    const int before = presents;
    update_screen(1);
    EXPECT_EQ(presents, before);
    g_bDebug = 0;
    host.present_frame = saved;
}

} // namespace
