// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of the machine's own BASIC ROM (skipped when the dumps are absent): the boot
// screen after 150 frames in both engines, its screenshots as GIF and PNG read back by
// ImageMagick, the text area made of the character generator's glyphs of the screen's
// characters in their colours, and both engines showing the same.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/host.h"
#include "host/screenshot.h"
#include "host/text_screen.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "picture_test_util.h"
#include "screen_test_util.h"
#include "video/crtc.h"
#include "video/palette.h"
#include "video/video_cgenie.h"
#include "video/video_cycles.h"

using namespace screen_test;

namespace {

// What one engine showed after the boot.
struct Boot {
    std::vector<uint8_t> picture; // the canvas, colour numbers
    TextArea area{};
    std::string screen;
};

class PictureRom : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = real_firmware_dir();
        if (dir.empty())
            GTEST_SKIP() << "the machine's firmware (cgenie.rom, cgenie1.fnt) is not present";
        REQUIRE_IMAGEMAGICK();
    }
    void TearDown() override {
        firmware_set_override_dir("");
        g_bCycleBasedEngine = 0;
        host = HostSeam{};
    }

    // Starts the machine as the program does and runs 150 frames in the chosen engine.
    Boot boot(bool cycle_based) {
        host = HostSeam{};
        firmware_set_override_dir(dir);
        memory_reload_firmware();
        machine_init();
        video_init();
        machine_change_cfg(&machine_cfg[0], 1);
        g_bCycleBasedEngine = cycle_based;
        g_CompositeBlur = 0;
        recreate_bitmap(0, 8);
        // The cycle-based engine presents frames itself; remember the blink state each frame
        // was drawn with (its frame end advances the blink before presenting).
        drawn_cursor_on = 0;
        host.present_frame = [] {
            drawn_cursor_on = previous_cursor_on;
            previous_cursor_on = crtc.cursor_on;
        };
        previous_cursor_on = crtc.cursor_on;
        for (int f = 0; f < 150; ++f) {
            emu_frame_done(machine_run());
            if (!cycle_based) update_screen(1);
        }
        Boot b;
        b.picture.assign(canvas->pixels, canvas->pixels + VIDEO_WIDTH * VIDEO_HEIGHT);
        b.screen = text_screen_bytes("\n");
        b.area = TextArea{0,
                          0,
                          crtc.vertical_displayed,
                          crtc.horizontal_displayed,
                          crtc.max_raster + 1,
                          crtc.start_address,
                          cycle_based ? ColourBy::Address : ColourBy::Position};
        b.area.cursor_cell = crtc.cursor_address - 0x4000 - crtc.start_address;
        b.area.cursor_on = cycle_based ? drawn_cursor_on : crtc.cursor_on;
        b.area.cursor_start = crtc.cursor_start;
        b.area.cursor_end = crtc.cursor_end;
        return b;
    }

    // Both files decode to exactly the canvas's pixels.
    void expect_screenshots_match_the_canvas(const std::string& tag) {
        for (const char* ext : {".gif", ".png"}) {
            std::string path = tmp.file(tag + ext);
            ASSERT_EQ(screenshot_save_as(path.c_str()), 1) << path;
            picture_test::Rgb back = picture_test::read_back(path);
            picture_test::Rgb want = picture_test::canvas_rgb(canvas);
            EXPECT_EQ(back.width, 384u);
            EXPECT_EQ(back.height, 288u);
            EXPECT_TRUE(back.pixels == want.pixels) << path;
        }
    }

    std::string dir;
    picture_test::TempDir tmp;
    static inline uint32_t drawn_cursor_on, previous_cursor_on;
};

TEST_F(PictureRom, BootScreenInTheLineEngine) {
    Boot b = boot(false);
    ASSERT_EQ(b.screen.rfind("MEM SIZE?", 0), 0u) << b.screen;
    // Placed from the smoothed sync line and the horizontal sync.
    b.area.x0 = video_left_border();
    EXPECT_EQ(b.area.x0, 32);
    EXPECT_EQ(crtc.top_border, 40);
    b.area.y0 = crtc.top_border;
    EXPECT_EQ(b.area.y0, 288 - static_cast<int>(crtc.vsync_average));
    EXPECT_EQ(check_text_area(b.picture.data(), b.area, video_graphic_background_selected), "");
    expect_screenshots_match_the_canvas("line");
}

TEST_F(PictureRom, BootScreenInTheCycleEngine) {
    Boot b = boot(true);
    ASSERT_EQ(b.screen.rfind("MEM SIZE?", 0), 0u) << b.screen;
    auto at = find_text_area(b.picture.data(), b.area, video_graphic_background_selected);
    ASSERT_TRUE(at) << "the text area is not in the cycle-based picture";
    // Placed by the beam: four character clocks of border after the retrace, and the rows
    // from the end of the monitor's flyback (24 lines after the vertical sync's start) to
    // the frame's first line.
    EXPECT_EQ(at->first, 32);
    EXPECT_EQ(at->second, 40);
    expect_screenshots_match_the_canvas("cycle");
}

TEST_F(PictureRom, BothEnginesShowTheSameCharactersInTheSameColours) {
    Boot line = boot(false);
    line.area.x0 = 32;
    line.area.y0 = crtc.top_border;
    Boot cycle = boot(true);
    auto at = find_text_area(cycle.picture.data(), cycle.area, video_graphic_background_selected);
    ASSERT_TRUE(at);
    EXPECT_EQ(line.screen, cycle.screen);
    // The same place: 40 lines down.
    EXPECT_EQ(line.area.y0, at->second);
    // Cell by cell the same pixels, but for the cursor when the blink phases differ.
    const TextArea& a = line.area;
    for (uint32_t row = 0; row < a.rows; ++row)
        for (uint32_t col = 0; col < a.columns; ++col) {
            if (row * a.columns + col == a.cursor_cell &&
                line.area.cursor_on != cycle.area.cursor_on)
                continue;
            for (uint32_t y = 0; y < a.lines_per_row; ++y) {
                const uint8_t* p =
                    line.picture.data() + (a.y0 + row * 8 + y) * VIDEO_WIDTH + 32 + col * 8;
                const uint8_t* q =
                    cycle.picture.data() + (at->second + row * 8 + y) * VIDEO_WIDTH + 32 + col * 8;
                ASSERT_EQ(0, std::memcmp(p, q, 8)) << "row " << row << " col " << col;
            }
        }
    // The question is drawn in a colour of the machine: not the background.
    const uint32_t q_colour = memory[0xF000 + ((crtc.start_address) & 0x3FF)] & 0x0F;
    EXPECT_NE(q_colour, video_graphic_background_selected);
}

TEST_F(PictureRom, HeadlessScreenshotOptionWritesTheSamePictures) {
    for (bool cycle_based : {false, true}) {
        Boot b = boot(cycle_based);
        picture_test::Rgb want = picture_test::canvas_rgb(canvas);
        for (const char* ext : {".gif", ".png", ".bmp"}) {
            std::string out = tmp.file(std::string(cycle_based ? "cycle" : "line") + ext);
            std::string cmd = std::string(PRISMORA_BINARY) + " --headless --firmware '" + dir +
                              "' --frames 150 " + (cycle_based ? "--cycle-based " : "") +
                              "--screenshot '" + out + "' 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            picture_test::Rgb back = picture_test::read_back(out);
            EXPECT_TRUE(back.pixels == want.pixels) << out;
        }
    }
}

} // namespace
