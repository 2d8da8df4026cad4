// The MC6845 model: register writes and read-back, derived heights, cursor blink and the
// smoothed vertical placement.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "machine/mem_cgenie.h"
#include "video/crtc.h"

namespace {
void out(uint32_t reg, uint32_t value) {
    z80_out(0xFA, static_cast<uint8_t>(reg));
    z80_out(0xFB, static_cast<uint8_t>(value));
}
uint8_t in(uint32_t reg) {
    z80_out(0xFA, static_cast<uint8_t>(reg));
    return z80_in(0xFB);
}
void fresh() {
    crtc = Crtc{};
    crtc_reset();
}
} // namespace

TEST(Crtc, RegistersReadBackWhatWasWritten) {
    fresh();
    for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(in(r), 0) << r; // unwritten
    for (uint32_t r = 0; r < 16; ++r) out(r, 0xC0 | r);
    for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(in(r), r == 12 ? ((0xC0 | r) & 0x3F) : (0xC0 | r)) << r;
    out(12, 0x3F);
    EXPECT_EQ(in(12), 0x3F);
    out(12, 0xFF);
    EXPECT_EQ(in(12), 0x3F);
    EXPECT_EQ(crtc.start_address >> 8, 0x3Fu);
    out(14, 0xFF);
    out(15, 0x00);
    EXPECT_EQ(crtc.cursor_address, 0xFF00u);
    EXPECT_EQ(in(14), 0xFF);
    // The select value has four bits: 11h selects R1.
    z80_out(0xFA, 0x11);
    z80_out(0xFB, 0x28);
    EXPECT_EQ(crtc.horizontal_displayed, 0x28u);
    EXPECT_EQ(crtc_read_register(1), 0x28u);
}

TEST(Crtc, DerivedValues) {
    fresh();
    struct Case {
        uint32_t reg, value;
        uint32_t Crtc::*field;
        uint32_t expected;
    } cases[] = {
        {0, 0x46, &Crtc::horizontal_total, 0x47},   {1, 0x28, &Crtc::horizontal_displayed, 0x28},
        {2, 0x34, &Crtc::hsync_position, 0x35},     {3, 0x96, &Crtc::sync_width, 0x96},
        {4, 0xA6, &Crtc::vertical_total, 0x26},     {5, 0xE3, &Crtc::vertical_adjust, 0x03},
        {6, 0x99, &Crtc::vertical_displayed, 0x19}, {7, 0x9F, &Crtc::vsync_position, 0x20},
        {8, 0x01, &Crtc::interlace, 0xFFFFFFFF},    {8, 0x02, &Crtc::interlace, 0},
        {9, 0xE7, &Crtc::max_raster, 0x07},         {10, 0xFA, &Crtc::cursor_mode, 0x60},
        {10, 0xFA, &Crtc::cursor_start, 0x1A},      {11, 0xE7, &Crtc::cursor_end, 0x07},
    };
    for (const Case& c : cases) {
        out(c.reg, c.value);
        EXPECT_EQ(crtc.*(c.field), c.expected) << "R" << c.reg << "=" << c.value;
    }
    out(12, 0x04);
    out(13, 0x00);
    EXPECT_EQ(crtc.start_address, 0x0400u);
    out(13, 0x21);
    out(12, 0x45); // six bits
    EXPECT_EQ(crtc.start_address, 0x0521u);
    out(14, 0x44);
    out(15, 0x0A);
    EXPECT_EQ(crtc.cursor_address, 0x440Au);
}

TEST(Crtc, CursorBlinksByMode) {
    struct Case {
        uint32_t r10;
        uint32_t on_frames; // of the first 64 frame ends
        uint32_t first_on;  // frame count at which it is first on
    } cases[] = {{0x00, 64, 1}, {0x20, 0, 0}, {0x40, 32, 16}, {0x60, 32, 32}};
    for (const Case& c : cases) {
        fresh();
        out(10, c.r10);
        uint32_t on = 0, first = 0;
        for (int f = 0; f < 64; ++f) {
            crtc_vblank();
            on += crtc.cursor_on;
            if (crtc.cursor_on && !first) first = crtc.frame_count;
        }
        EXPECT_EQ(on, c.on_frames) << c.r10;
        EXPECT_EQ(first, c.first_on) << c.r10;
    }
}

// The vertical sync starts with character row R7, and the picture shows the 288 lines before
// it; the sync line is smoothed over frames and settles on the line itself from either side.
TEST(Crtc, SyncLineIsSmoothedAndPlacesThePicture) {
    fresh();
    out(6, 25);
    out(9, 7);
    out(7, 28);
    EXPECT_EQ(crtc.displayed_lines, 200u);
    EXPECT_EQ(crtc.vsync_line, 224u);
    const uint32_t expected[] = {179, 215, 222, 224, 224, 224};
    for (uint32_t e : expected) {
        crtc_vblank();
        EXPECT_EQ(crtc.vsync_average, e);
    }
    EXPECT_EQ(crtc.bottom_border, 24);
    EXPECT_EQ(crtc.top_border, 64);
    crtc.vsync_average = 300;
    for (int i = 0; i < 10; ++i) crtc_vblank();
    EXPECT_EQ(crtc.vsync_average, 224u);
    // R9 changes the heights at once and moves the top border on the same write.
    crtc.vsync_average = 230;
    out(9, 8);
    EXPECT_EQ(crtc.displayed_lines, 225u);
    EXPECT_EQ(crtc.vsync_line, 252u);
    EXPECT_EQ(crtc.bottom_border, 5);
    EXPECT_EQ(crtc.top_border, 58);
    // The firmwares' programming: the sync at row 31, the text 40 lines down.
    out(9, 7);
    out(7, 31);
    for (int i = 0; i < 10; ++i) crtc_vblank();
    EXPECT_EQ(crtc.top_border, 40);
}

TEST(Crtc, BordersNeverGoNegative) {
    fresh();
    out(9, 7);
    out(6, 25); // 200 lines, average 1 after reset
    EXPECT_EQ(crtc.bottom_border, 0);
    EXPECT_EQ(crtc.top_border, 88);
    out(6, 40); // 320 lines: taller than the picture
    EXPECT_EQ(crtc.top_border, 0);
    EXPECT_EQ(crtc.bottom_border, 0);
}

TEST(Crtc, ResetKeepsTheRegisters) {
    fresh();
    out(6, 25);
    out(9, 7);
    out(7, 28);
    for (int i = 0; i < 5; ++i) crtc_vblank();
    crtc_reset();
    EXPECT_EQ(crtc.displayed_lines, 0u);
    EXPECT_EQ(crtc.vsync_line, 0u);
    EXPECT_EQ(crtc.top_border, 0);
    EXPECT_EQ(crtc.bottom_border, 0);
    EXPECT_EQ(crtc.frame_count, 0u);
    EXPECT_EQ(crtc.vsync_average, 1u);
    EXPECT_EQ(crtc.vertical_displayed, 25u);
    EXPECT_EQ(in(7), 28);
}
