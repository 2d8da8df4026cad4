// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle-based engine driven clock by clock: placement and colouring compared with the
// line-based engine, graphics heights, centring of short frames, the sync corner cases and
// changes in the middle of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/host.h"
#include "screen_test_util.h"
#include "video/palette.h"
#include "video/video_cgenie.h"
#include "video/video_cycles.h"

using namespace screen_test;

namespace {

constexpr uint32_t kClocksPerLine = 0x46 + 1;              // R0 + 1
constexpr uint32_t kClocksPerFrame = kClocksPerLine * 312; // 39 rows of 8 lines

// Pictures the engine finished since the test began, the last of them, and the count seen.
int presented;
uint32_t pictures_seen;
// The first frame after power-on is short, which moves the next frames a little while the
// centring settles: placements are compared after this many frames.
constexpr int settle = 6;
std::vector<uint8_t> last_frame;

// The beam advanced, and the pictures it finished on the way noted.
void do_cycles(uint32_t n) {
    video_do_cycles(n);
    if (video_pictures_finished == pictures_seen) return;
    presented += static_cast<int>(video_pictures_finished - pictures_seen);
    pictures_seen = video_pictures_finished;
    last_frame.assign(video_finished_picture, video_finished_picture + VIDEO_WIDTH * VIDEO_HEIGHT);
}

class CycleEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(memory, 0, sizeof memory);
        std::memset(frame_buffer, 16, FRAME_BUFFER_SIZE);
        program_rom_crtc();
        write_port_ff(0x00);
        calculate_palette(0);
        fill_glyphs();
        cycle_engine = CycleEngine{frame_buffer, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0};
        g_bCycleBasedEngine = 1;
        g_CompositeBlur = 0;
        g_GiantScreen = 0;
        recreate_bitmap(0, 8);
        presented = 0;
        pictures_seen = video_pictures_finished;
    }
    void TearDown() override {
        g_bCycleBasedEngine = 0;
        dib_destroy(canvas);
        canvas = nullptr;
    }
    // Runs the beam until `frames` more frames have been presented; false if they never come.
    static bool run_frames(int frames, uint32_t limit_clocks = 40 * kClocksPerFrame) {
        const int target = presented + frames;
        for (uint32_t c = 0; c < limit_clocks && presented < target; c += kClocksPerLine)
            do_cycles(kClocksPerLine);
        return presented >= target;
    }
    // Runs to the first clock after a frame was presented.
    static bool run_to_frame_start() {
        const int target = presented + 1;
        for (uint32_t c = 0; c < 2 * kClocksPerFrame; ++c) {
            do_cycles(1);
            if (presented >= target) return true;
        }
        return false;
    }
    TextArea area(ColourBy by) const { return TextArea{0, 0, 25, 40, 8, crtc.start_address, by}; }
};

TEST_F(CycleEngineTest, BothEnginesShowTheSameCellsWhenTheStartIsAMultipleOf400h) {
    fill_varied_screen();
    write_port_ff(0x84); // background 6
    ASSERT_TRUE(run_frames(settle));
    auto cycle_at = find_text_area(last_frame.data(), area(ColourBy::Address), 6);
    ASSERT_TRUE(cycle_at) << "text area not found in the cycle-based picture";
    // The beam starts a row 15 clocks after the horizontal sync, four clocks before column 0;
    // the line-based engine places it the same: both at column 32.
    EXPECT_EQ(cycle_at->first, 32);
    // Vertically the beam's rows start 24 lines after the sync, which starts with row R7 = 31
    // at line 248: the next frame's first text line 312 - 248 - 24 = 40 rows down, where the
    // line-based engine places it too.
    EXPECT_EQ(cycle_at->second, 40);
    EXPECT_EQ(crtc.top_border, 40);

    g_bCycleBasedEngine = 0;
    video_render_frame();
    TextArea line = area(ColourBy::Position);
    line.x0 = 32;
    line.y0 = crtc.top_border;
    EXPECT_EQ(check_text_area(frame_buffer, line, 6), "");
    // The same characters in the same colours: the two text areas are equal pixel for pixel.
    for (int y = 0; y < 200; ++y)
        ASSERT_EQ(0,
                  std::memcmp(frame_buffer + (line.y0 + y) * VIDEO_WIDTH + 32,
                              last_frame.data() + (cycle_at->second + y) * VIDEO_WIDTH + 32, 320))
            << "line " << y;
}

// Both engines place the picture as the controller's registers say, the same pixel for pixel:
// its rows start 15 clocks after the horizontal sync starts (R2), the next line's displayed
// columns R0 + 1 - R2 clocks after it, and in the 312-line frame it shows the 288 scan lines
// before the vertical sync, which starts with row R7. So a wider or narrower displayed area is
// not centred but starts where the sync puts it.
TEST_F(CycleEngineTest, BothEnginesPlaceThePictureWhereTheSyncsPutIt) {
    struct Case {
        uint8_t r1, r2, r6, r7;
        int x, y;
    };
    const Case cases[] = {
        {40, 52, 25, 31, 32, 40}, // as both firmwares program it
        {41, 52, 25, 31, 32, 40}, {38, 50, 25, 31, 48, 40},
        {40, 55, 24, 29, 8, 56},  {42, 50, 25, 33, 48, 24},
        {40, 56, 25, 31, 0, 41}, // the retrace at the next line's start: one row later
    };
    fill_varied_screen();
    write_port_ff(0x84); // background 6
    for (const Case& c : cases) {
        SCOPED_TRACE("R1 " + std::to_string(c.r1) + ", R2 " + std::to_string(c.r2) + ", R6 " +
                     std::to_string(c.r6) + ", R7 " + std::to_string(c.r7));
        const uint8_t regs[][2] = {{1, c.r1}, {2, c.r2}, {6, c.r6}, {7, c.r7}, {10, 0x20}};
        for (const auto& r : regs) crtc_write_register(r[0], r[1]);
        ASSERT_TRUE(run_frames(settle));
        TextArea a{0, 0, c.r6, c.r1, 8, crtc.start_address, ColourBy::Address};
        const auto at = find_text_area(last_frame.data(), a, 6);
        ASSERT_TRUE(at) << "text area not found in the cycle-based picture";
        EXPECT_EQ(*at, std::make_pair(c.x, c.y));
        g_bCycleBasedEngine = 0;
        video_render_frame();
        g_bCycleBasedEngine = 1;
        EXPECT_EQ(0, std::memcmp(frame_buffer, last_frame.data(), VIDEO_WIDTH * VIDEO_HEIGHT));
    }
}

// The controller's cursor register has 14 bits (R14 six of them): whatever the top two bits of
// R14 hold, the cursor is the cell at the low 14 bits, in both engines.
TEST_F(CycleEngineTest, TheCursorIsTheCellOfR14AndR15sLow14Bits) {
    fill_varied_screen();
    crtc.cursor_mode = 0x00; // steady
    crtc.cursor_on = 1;
    crtc.cursor_start = 0;
    crtc.cursor_end = 7;
    TextArea a = area(ColourBy::Address);
    a.x0 = 32;
    a.y0 = 40;
    a.cursor_cell = 45;
    a.cursor_on = 1;
    a.cursor_end = 7;
    for (uint32_t r14 : {0x04u, 0x44u, 0x84u, 0xC4u}) {
        crtc.cursor_address = r14 << 8 | (0x00 + 45); // the cell at 0400h + 45
        ASSERT_TRUE(run_frames(2));
        EXPECT_EQ(check_text_area(last_frame.data(), a, 16), "") << std::hex << r14;
        g_bCycleBasedEngine = 0;
        video_render_frame();
        g_bCycleBasedEngine = 1;
        EXPECT_EQ(0, std::memcmp(frame_buffer, last_frame.data(), VIDEO_WIDTH * VIDEO_HEIGHT))
            << std::hex << r14;
    }
}

TEST_F(CycleEngineTest, OffA400hBoundaryTheEnginesColourByAddressAndByPosition) {
    fill_varied_screen();
    program_rom_crtc(0x401);
    ASSERT_TRUE(run_frames(settle));
    auto by_address = find_text_area(last_frame.data(), area(ColourBy::Address), 16);
    ASSERT_TRUE(by_address) << "the cycle-based engine colours each cell by its address";
    TextArea position = area(ColourBy::Position);
    position.x0 = by_address->first;
    position.y0 = by_address->second;
    EXPECT_NE(check_text_area(last_frame.data(), position, 16), "");

    g_bCycleBasedEngine = 0;
    video_render_frame();
    TextArea line = area(ColourBy::Position);
    line.x0 = 32;
    line.y0 = crtc.top_border;
    EXPECT_EQ(check_text_area(frame_buffer, line, 16), "");
    line.colour_by = ColourBy::Address;
    EXPECT_NE(check_text_area(frame_buffer, line, 16), "");
}

TEST_F(CycleEngineTest, GraphicsBytesAreAsHighAsTheControllerRows) {
    fill_varied_screen();
    ASSERT_TRUE(run_frames(settle));
    auto at = find_text_area(last_frame.data(), area(ColourBy::Address), 16);
    ASSERT_TRUE(at);
    write_port_ff(0x20);
    ASSERT_TRUE(run_frames(1));
    const uint8_t palette[4] = {16, 11, 6, 13};
    for (uint32_t row = 0; row < 25; ++row)
        for (uint32_t line = 0; line < 8; ++line)
            for (uint32_t col = 0; col < 40; ++col) {
                uint8_t b = memory[0x4000 + 0x400 + row * 40 + col];
                for (uint32_t px = 0; px < 8; ++px) {
                    int y = at->second + static_cast<int>(row * 8 + line);
                    int x = at->first + static_cast<int>(col * 8 + px);
                    ASSERT_EQ(last_frame[y * VIDEO_WIDTH + x],
                              palette[(b >> (6 - 2 * (px / 2))) & 3])
                        << "row " << row << " line " << line << " col " << col;
                }
            }
}

TEST_F(CycleEngineTest, AFrameOf262LinesSettlesThirteenLinesDown) {
    fill_varied_screen();
    write_port_ff(0x84); // background 6
    crtc.vertical_total = 31; // 32 rows of 8 lines
    crtc.vertical_adjust = 6; // + 6 lines = 262
    crtc.vsync_position = 29; // R7 = 28: the sync starts with line 224
    ASSERT_TRUE(run_frames(40, 60 * kClocksPerFrame));
    EXPECT_EQ(cycle_engine.vert_adj_average_lines, 13);
    EXPECT_NEAR(cycle_engine.lp_accu, 27.0, 0.5);
    // The rows start 24 lines after the sync's start, so the next frame's first text line comes
    // 262 - 224 - 24 = 14 rows later, then 13 lower.
    auto at = find_text_area(last_frame.data(), area(ColourBy::Address), 6);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->second, 14 + 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < VIDEO_WIDTH; ++x)
            ASSERT_EQ(last_frame[y * VIDEO_WIDTH + x], 16) << y;
    // From the next sync's first line on (row 262 - 24 + 13, four cells in, after the border
    // that ends the line before) the flyback: dark to the bottom, as the frame end leaves it.
    const int flyback = (262 - 24 + 13) * VIDEO_WIDTH + 32;
    for (int i = flyback - 32; i < flyback; ++i)
        ASSERT_EQ(last_frame[i], 6) << i;
    for (int i = flyback; i < VIDEO_WIDTH * VIDEO_HEIGHT; ++i)
        ASSERT_EQ(last_frame[i], 16) << i;

    // Frames of 312 lines leave the picture at the top again.
    crtc.vertical_total = 0x26;
    crtc.vertical_adjust = 0;
    crtc.vsync_position = 32;
    ASSERT_TRUE(run_frames(40, 60 * kClocksPerFrame));
    EXPECT_EQ(cycle_engine.vert_adj_average_lines, 0);
    auto back = find_text_area(last_frame.data(), area(ColourBy::Address), 6);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->second, 40); // the sync at line 248 of 312

    video_reset();
    EXPECT_EQ(cycle_engine.vert_adj_average_lines, 0);
    EXPECT_EQ(cycle_engine.lp_accu, 0.0);
}

TEST_F(CycleEngineTest, NothingIsDrawnBeforeTheControllerIsProgrammed) {
    crtc = Crtc{};
    std::memset(frame_buffer, 3, VIDEO_WIDTH * VIDEO_HEIGHT);
    do_cycles(10 * kClocksPerFrame);
    EXPECT_EQ(presented, 0);
    for (int i = 0; i < VIDEO_WIDTH * VIDEO_HEIGHT; ++i)
        ASSERT_EQ(frame_buffer[i], 3);
    EXPECT_EQ(cycle_engine.beam, frame_buffer);
}

// Clocks from the first clock after a frame was presented to the first after the next one.
uint32_t clocks_to_next_frame() {
    const int target = presented + 1;
    uint32_t clocks = 0;
    while (presented < target && clocks < 4 * kClocksPerFrame) {
        do_cycles(1);
        ++clocks;
    }
    return clocks;
}

// The controller's vertical sync lasts 16 lines whatever R3's high nibble holds: the frames,
// their length and their pictures are the same for each.
TEST_F(CycleEngineTest, TheVerticalSyncIgnoresR3sHighNibble) {
    fill_varied_screen();
    write_port_ff(0x84);
    std::vector<uint8_t> first;
    for (uint32_t width : {0x96u, 0x06u, 0x16u, 0xF6u}) {
        crtc.sync_width = width;
        ASSERT_TRUE(run_frames(2));
        ASSERT_TRUE(run_to_frame_start());
        EXPECT_EQ(clocks_to_next_frame(), kClocksPerFrame) << std::hex << width;
        if (first.empty()) first = last_frame;
        EXPECT_TRUE(last_frame == first) << std::hex << width;
    }
}

// Without a vertical sync in the frame (R7 beyond R4) the monitor starts frames itself, 381
// rows apart, and keeps taking none of them for a frame of its own.
TEST_F(CycleEngineTest, WithoutAVerticalSyncTheMonitorRunsFree) {
    fill_varied_screen();
    crtc.vsync_position = 0x50 + 1; // row 80 of 39
    ASSERT_TRUE(run_to_frame_start());
    ASSERT_TRUE(run_to_frame_start());
    EXPECT_EQ(clocks_to_next_frame(), 381 * kClocksPerLine);
    EXPECT_EQ(clocks_to_next_frame(), 381 * kClocksPerLine);
    // With the sync back the frames are the controller's again.
    crtc.vsync_position = 0x1F + 1;
    ASSERT_TRUE(run_frames(8));
    ASSERT_TRUE(run_to_frame_start());
    EXPECT_EQ(clocks_to_next_frame(), kClocksPerFrame);
}

// The horizontal sync is dark for R3's low nibble of clocks from column R2. On a line of 60
// clocks with the sync at column 40, the row begins 15 clocks later, so the row ends with the
// sync's first three clocks.
TEST_F(CycleEngineTest, TheHorizontalSyncIsDarkForItsWidth) {
    fill_varied_screen();
    write_port_ff(0x84); // background 6
    crtc.horizontal_total = 60;
    crtc.horizontal_displayed = 30;
    crtc.hsync_position = 40 + 1;
    for (uint32_t width : {1u, 2u, 3u, 6u, 15u}) {
        crtc.sync_width = 0x90 | width;
        ASSERT_TRUE(run_frames(settle));
        TextArea a{0, 0, 25, 30, 8, crtc.start_address, ColourBy::Address};
        const auto at = find_text_area(last_frame.data(), a, 6);
        ASSERT_TRUE(at) << width;
        EXPECT_EQ(*at, std::make_pair(40, 40)) << width; // cells 55..59 before column 0
        for (int y : {0, 100, 287})
            for (int cell = 0; cell < 3; ++cell)
                for (int x = 360 + 8 * cell; x < 368 + 8 * cell; ++x)
                    ASSERT_EQ(last_frame[y * VIDEO_WIDTH + x], cell < static_cast<int>(width) ? 16 : 6)
                        << "width " << width << " y " << y << " x " << x;
    }
}

// A sync of width 0 is none: no retrace starts a row, the beam's cells run on across the
// picture's rows, and the monitor's vertical flyback still ends its frames.
TEST_F(CycleEngineTest, AHorizontalSyncOfWidthZeroIsNone) {
    fill_varied_screen();
    write_port_ff(0x84);
    ASSERT_TRUE(run_frames(2));
    ASSERT_TRUE(find_text_area(last_frame.data(), area(ColourBy::Address), 6));
    crtc.sync_width = 0x90;
    ASSERT_TRUE(run_frames(2));
    ASSERT_TRUE(run_to_frame_start());
    EXPECT_EQ(clocks_to_next_frame(), kClocksPerFrame);
    EXPECT_FALSE(find_text_area(last_frame.data(), area(ColourBy::Address), 6));
}

TEST_F(CycleEngineTest, AWriteInTheMiddleOfAFrameShowsOnlyBelowTheBeam) {
    fill_varied_screen();
    ASSERT_TRUE(run_frames(settle));
    auto at = find_text_area(last_frame.data(), area(ColourBy::Address), 16);
    ASSERT_TRUE(at);
    ASSERT_TRUE(run_to_frame_start());
    // Well into the frame: the beam is past the first text rows and above the last ones.
    do_cycles(kClocksPerLine * 150);
    memory[0x4400 + 0] = 0x23;       // row 0, column 0
    memory[0x4400 + 24 * 40] = 0x23; // row 24, column 0
    memory[0xF000 + 0] = 3;          // colour RAM cells of those addresses
    memory[0xF000 + 24 * 40] = 3;
    ASSERT_TRUE(run_frames(1));
    TextArea a = area(ColourBy::Address);
    a.x0 = at->first;
    a.y0 = at->second;
    std::string mismatch = check_text_area(last_frame.data(), a, 16);
    EXPECT_NE(mismatch.find("cell row 0 col 0"), std::string::npos) << mismatch;
    // Row 24 shows the new character: check it alone.
    TextArea row24 = a;
    row24.rows = 1;
    row24.columns = 1;
    row24.y0 = a.y0 + 24 * 8;
    row24.start = 0x400 + 24 * 40;
    EXPECT_EQ(check_text_area(last_frame.data(), row24, 16), "");
    // The next frame shows both.
    ASSERT_TRUE(run_frames(1));
    EXPECT_EQ(check_text_area(last_frame.data(), a, 16), "");
}

// What a program timing itself by the beam sees: with the firmwares' registers a frame is
// 312 lines of 71 character clocks, 44304 processor cycles from one frame end to the next
// (seen here at the end of the instruction in which it comes: NOPs of 4 cycles, 5 in RAM),
// whatever the 50 Hz runs of 44335 cycles the processor is given.
TEST_F(CycleEngineTest, TheBeamsFrameIs44304ProcessorCycles) {
    std::memset(memory, 0x00, 0x4000); // NOPs
    z80_init(2216750);
    if (z80_run(0) == 0) GTEST_SKIP() << "the processor core runs no instructions yet";
    z80_reset();
    std::vector<uint64_t> ends;
    video_cycles_exact = 1; // the beam follows each instruction: frame ends to the instruction
    // Runs of one instruction, so that each picture's end is seen where it came.
    const uint64_t until = z80_state.cycles + 12 * 44335;
    while (z80_state.cycles < until) {
        const uint32_t before = video_pictures_finished;
        video_run_cycles(4);
        if (video_pictures_finished != before) ends.push_back(z80_state.cycles);
    }
    video_cycles_exact = 0;
    ASSERT_GE(ends.size(), 11u);
    for (size_t i = 2; i < ends.size(); ++i) EXPECT_NEAR(ends[i] - ends[i - 1], 44304.0, 5.0);
    EXPECT_NEAR(ends.back() - ends[1], (ends.size() - 2) * 44304.0, 5.0);
}

TEST_F(CycleEngineTest, RunCyclesAdvancesTheBeamOneClockPerTwoProcessorCycles) {
    // NOPs everywhere: four cycles each.
    std::memset(memory, 0x00, 0x4000);
    z80_init(2216750);
    if (z80_run(0) == 0) GTEST_SKIP() << "the processor core runs no instructions yet";
    z80_reset();
    const CycleEngine start = cycle_engine;
    int32_t left = video_run_cycles(44335);
    EXPECT_EQ(left, -1); // 11084 NOPs of 4 cycles
    const CycleEngine by_processor = cycle_engine;

    cycle_engine = start;
    video_do_cycles((44335 - left) / 2);
    EXPECT_EQ(by_processor.beam, cycle_engine.beam);
    EXPECT_EQ(by_processor.character_column, cycle_engine.character_column);
    EXPECT_EQ(by_processor.character_line, cycle_engine.character_line);
    EXPECT_EQ(by_processor.video_row_address, cycle_engine.video_row_address);
    EXPECT_EQ(by_processor.video_update_line, cycle_engine.video_update_line);
    EXPECT_EQ(by_processor.leftover, 0u);
}

} // namespace
