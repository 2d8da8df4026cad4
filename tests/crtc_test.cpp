// SPDX-License-Identifier: GPL-3.0-or-later
// The MC6845 model: register writes and read-back, derived heights, cursor blink and the
// smoothed vertical placement.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "machine/mem_cgenie.h"
#include "video/crtc.h"

namespace {
// Port FAh selects the register and port FBh carries its data, so the two writes must come in this
// order.
void out(uint32_t reg, uint32_t value) {
    z80_out(0xFA, static_cast<uint8_t>(reg));
    z80_out(0xFB, static_cast<uint8_t>(value));
}
// Selects the register again, so the answer does not depend on what the last out() left selected.
uint8_t in(uint32_t reg) {
    z80_out(0xFA, static_cast<uint8_t>(reg));
    return z80_in(0xFB);
}
// The tests share crtc. The assignment clears the registers, which crtc_reset() alone would keep;
// the reset then sets starting values such as a vsync_average of 1.
void fresh() {
    crtc = Crtc{};
    crtc_reset();
}
} // namespace

TEST(Crtc, RegistersReadBackWhatWasWritten) {
    fresh();
    for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(in(r), 0) << r; // unwritten
    // C0h sets the two top bits of each value, so a register that drops them shows up: R12 turns
    // CCh into 0Ch.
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
    // R0, R2 and R7 are kept as one more than the value written: 9Fh in R7 is cut to 1Fh and
    // becomes 20h. R10 splits into two fields, FAh giving 60h and 1Ah.
    for (const Case& c : cases) {
        out(c.reg, c.value);
        EXPECT_EQ(crtc.*(c.field), c.expected) << "R" << c.reg << "=" << c.value;
    }
    out(12, 0x04);
    out(13, 0x00);
    EXPECT_EQ(crtc.start_address, 0x0400u);
    // Low byte first this time: each write replaces just its own half of the address.
    out(13, 0x21);
    out(12, 0x45); // six bits
    EXPECT_EQ(crtc.start_address, 0x0521u);
    out(14, 0x44);
    out(15, 0x0A);
    EXPECT_EQ(crtc.cursor_address, 0x440Au);
}

// The controller blinks at a sixteenth or a thirty-second of the frame rate: periods of 16 and
// 32 frames, the cursor shown for half of each.
TEST(Crtc, CursorBlinksByMode) {
    struct Case {
        uint32_t r10;
        uint32_t on_frames; // of the first 64 frame ends
        uint32_t first_on;  // frame count at which it is first on
    } cases[] = {{0x00, 64, 1}, {0x20, 0, 0}, {0x40, 32, 8}, {0x60, 32, 16}};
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

// The vertical sync starts with character row R7 and the 24 lines from its start are not
// shown, so in a frame of 312 lines the picture shows the 288 lines before it; the sync line
// is smoothed over frames and settles on the line itself from either side.
TEST(Crtc, SyncLineIsSmoothedAndPlacesThePicture) {
    fresh();
    out(0, 0x46);
    out(2, 0x34);
    out(4, 38); // 39 rows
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
    // R9 changes the heights at once and moves the top border on the same write: a frame of
    // 351 lines, the sync still smoothed at 230.
    crtc.vsync_average = 230;
    out(9, 8);
    EXPECT_EQ(crtc.displayed_lines, 225u);
    EXPECT_EQ(crtc.vsync_line, 252u);
    EXPECT_EQ(crtc.bottom_border, 5);
    EXPECT_EQ(crtc.top_border, 351 - 24 - 230);
    // The firmwares' programming: the sync at row 31, the text 40 lines down.
    out(9, 7);
    out(7, 31);
    for (int i = 0; i < 10; ++i) crtc_vblank();
    EXPECT_EQ(crtc.top_border, 40);
}

// The displayed area's first line lies (R4 + 1)(R9 + 1) + R5 - 24 - R7(R9 + 1) rows down, one
// more when the horizontal retrace comes after the end of its sync's line, and moved down by
// half the shortfall of a frame shorter than 288 lines; above the picture when the sync comes
// late, but never further up than the area is high, nor below the picture.
TEST(Crtc, FrameAndSyncPlaceTheDisplayedArea) {
    struct Case {
        uint8_t r0, r2, r4, r5, r7, r9;
        int32_t top;
    } cases[] = {
        {0x46, 0x34, 38, 0, 31, 7, 40},  // both firmwares: 312 - 24 - 248
        {0x46, 0x34, 38, 10, 31, 7, 50}, // ten lines of adjust
        {0x46, 0x34, 38, 0, 31, 8, 48},  // rows of 9 lines: 351 - 24 - 279
        {0x46, 0x34, 38, 0, 31, 6, 40},  // rows of 7: 273 - 24 - 217, and 16 / 2 lines lower
        {0x46, 0x34, 31, 6, 28, 7, 27},  // 262 lines: 262 - 24 - 224, and 27 / 2 lower
        {0x46, 0x38, 38, 0, 31, 7, 41},  // R2 + 15 = 71: the retrace after the line's end
        {0x46, 0x34, 38, 0, 36, 7, 0},   // the sync at line 288
        {0x46, 0x34, 38, 0, 37, 7, -8},  // at line 296: the first eight lines above the picture
        {0x46, 0x34, 38, 0, 5, 7, 248},  // the sync early: the area starts low
        {0x46, 0x34, 38, 0, 0, 7, 288},  // and below the picture
    };
    for (const Case& c : cases) {
        fresh();
        const uint8_t regs[][2] = {{0, c.r0}, {2, c.r2}, {4, c.r4}, {5, c.r5},
                                   {6, 25},   {7, c.r7}, {9, c.r9}};
        for (const auto& r : regs) out(r[0], r[1]);
        for (int i = 0; i < 10; ++i) crtc_vblank(); // the sync line settled
        EXPECT_EQ(crtc.top_border, c.top) << "R0 " << int{c.r0} << " R2 " << int{c.r2} << " R4 "
                                          << int{c.r4} << " R5 " << int{c.r5} << " R7 "
                                          << int{c.r7} << " R9 " << int{c.r9};
    }
    fresh();
    out(4, 38);
    out(9, 7);
    out(7, 31);
    out(6, 40); // 320 lines, taller than the picture, the sync at line 248
    for (int i = 0; i < 10; ++i) crtc_vblank();
    EXPECT_EQ(crtc.bottom_border, 0);
    EXPECT_EQ(crtc.top_border, 41); // R0 = R2 = 0: the retrace in the next line
    out(7, 100);
    for (int i = 0; i < 20; ++i) crtc_vblank();
    EXPECT_EQ(crtc.top_border, -320); // no further up than the area is high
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
    // The value as written, not the 29 derived from it.
    EXPECT_EQ(in(7), 28);
}
