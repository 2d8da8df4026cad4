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

constexpr uint32_t kClocksPerLine = 0x46 + 2;              // R0 + 2
constexpr uint32_t kClocksPerFrame = kClocksPerLine * 304; // 38 rows of 8 lines

int presented;
// The first frame after power-on is short, which moves the next frames a little while the
// centring settles: placements are compared after this many frames.
constexpr int settle = 6;
std::vector<uint8_t> last_frame;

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
        saved_present = host.present_frame;
        host.present_frame = [] {
            ++presented;
            last_frame.assign(canvas->pixels, canvas->pixels + VIDEO_WIDTH * VIDEO_HEIGHT);
        };
    }
    void TearDown() override {
        host.present_frame = saved_present;
        g_bCycleBasedEngine = 0;
        dib_destroy(canvas);
        canvas = nullptr;
    }
    // Runs the beam until `frames` more frames have been presented; false if they never come.
    static bool run_frames(int frames, uint32_t limit_clocks = 40 * kClocksPerFrame) {
        const int target = presented + frames;
        for (uint32_t c = 0; c < limit_clocks && presented < target; c += kClocksPerLine)
            video_do_cycles(kClocksPerLine);
        return presented >= target;
    }
    // Runs to the first clock after a frame was presented.
    static bool run_to_frame_start() {
        const int target = presented + 1;
        for (uint32_t c = 0; c < 2 * kClocksPerFrame; ++c) {
            video_do_cycles(1);
            if (presented >= target) return true;
        }
        return false;
    }
    TextArea area(ColourBy by) const { return TextArea{0, 0, 25, 40, 8, crtc.start_address, by}; }
    void (*saved_present)();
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
    // Vertically the beam's frame starts with the retrace after the sync, 40 lines before the
    // first text line; the line-based engine shows the 288 lines before the sync, which starts
    // with row R7 = 31: 288 - 248 = 40 lines down.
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
// columns R0 + 1 - R2 clocks after it, and it shows the 288 scan lines before the vertical
// sync, which starts with row R7. So a wider or narrower displayed area is not centred but
// starts where the sync puts it.
TEST_F(CycleEngineTest, BothEnginesPlaceThePictureWhereTheSyncsPutIt) {
    struct Case {
        uint8_t r1, r2, r6, r7;
        int x, y;
    };
    const Case cases[] = {
        {40, 52, 25, 31, 32, 40}, // as both firmwares program it
        {41, 52, 25, 31, 32, 40}, {38, 50, 25, 31, 48, 40},
        {40, 55, 24, 29, 8, 56},  {42, 50, 25, 33, 48, 24},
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
    crtc.vertical_total = 32; // 32 rows of 8 lines
    crtc.vertical_adjust = 6; // + 6 lines = 262
    crtc.vsync_position = 28;
    ASSERT_TRUE(run_frames(40, 60 * kClocksPerFrame));
    EXPECT_EQ(cycle_engine.vert_adj_average_lines, 13);
    EXPECT_NEAR(cycle_engine.lp_accu, 27.0, 0.5);
    // The sync (rows 28, width 9) ends with line 230; the next retrace starts output line 0,
    // and the frame's first text line comes 30 output lines later, then 13 lower.
    auto at = find_text_area(last_frame.data(), area(ColourBy::Address), 16);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->second, 30 + 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < VIDEO_WIDTH; ++x)
            ASSERT_EQ(last_frame[y * VIDEO_WIDTH + x], 16) << y;

    // Frames of 304 lines leave the picture at the top again.
    crtc.vertical_total = 0x26;
    crtc.vertical_adjust = 0;
    crtc.vsync_position = 32;
    ASSERT_TRUE(run_frames(40, 60 * kClocksPerFrame));
    EXPECT_EQ(cycle_engine.vert_adj_average_lines, 0);
    auto back = find_text_area(last_frame.data(), area(ColourBy::Address), 16);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->second, 40); // sync ends with line 262 of 304

    video_reset();
    EXPECT_EQ(cycle_engine.vert_adj_average_lines, 0);
    EXPECT_EQ(cycle_engine.lp_accu, 0.0);
}

TEST_F(CycleEngineTest, NothingIsDrawnBeforeTheControllerIsProgrammed) {
    crtc = Crtc{};
    std::memset(frame_buffer, 3, VIDEO_WIDTH * VIDEO_HEIGHT);
    video_do_cycles(10 * kClocksPerFrame);
    EXPECT_EQ(presented, 0);
    for (int i = 0; i < VIDEO_WIDTH * VIDEO_HEIGHT; ++i)
        ASSERT_EQ(frame_buffer[i], 3);
    EXPECT_EQ(cycle_engine.beam, frame_buffer);
}

TEST_F(CycleEngineTest, AVerticalSyncOfWidthZeroOrOneNeverEnds) {
    fill_varied_screen();
    for (uint32_t width : {0x06u, 0x16u}) {
        crtc.sync_width = width;
        ASSERT_TRUE(run_to_frame_start());
        ASSERT_TRUE(run_to_frame_start());
        // Frames now end only when 380 lines have passed: 381 retraces apart.
        uint32_t clocks = 0;
        const int target = presented + 1;
        while (presented < target && clocks < 4 * kClocksPerFrame) {
            video_do_cycles(1);
            ++clocks;
        }
        EXPECT_EQ(clocks, 381 * kClocksPerLine) << std::hex << width;
        for (uint8_t px : last_frame)
            ASSERT_EQ(px, 16) << "only dark pixels";
    }
}

TEST_F(CycleEngineTest, AHorizontalSyncOfWidthZeroOrOneBlanksEveryLine) {
    fill_varied_screen();
    write_port_ff(0x84);
    for (uint32_t width : {0x90u, 0x91u}) {
        crtc.sync_width = width;
        ASSERT_TRUE(run_frames(2)) << std::hex << width;
        for (uint8_t px : last_frame)
            ASSERT_EQ(px, 16) << std::hex << width;
    }
}

TEST_F(CycleEngineTest, AWriteInTheMiddleOfAFrameShowsOnlyBelowTheBeam) {
    fill_varied_screen();
    ASSERT_TRUE(run_frames(settle));
    auto at = find_text_area(last_frame.data(), area(ColourBy::Address), 16);
    ASSERT_TRUE(at);
    ASSERT_TRUE(run_to_frame_start());
    // Well into the frame: the beam is past the first text rows and above the last ones.
    video_do_cycles(kClocksPerLine * 150);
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
