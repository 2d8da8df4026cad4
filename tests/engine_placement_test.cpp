// SPDX-License-Identifier: GPL-3.0-or-later
// Where the two video engines put the picture, as the user sees it: headless screenshots of the
// boot screen of the open firmware and of the machine's own ROM (when its dumps are present),
// one from each engine, are the same pixel for pixel, the text 40 lines down and 32 pixels in,
// where the controller's syncs place it; and the machine with the controller programmed for
// other frames shows the same pictures in both engines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "picture_test_util.h"
#include "screen_test_util.h"
#include "tape_recorder.h"
#include "test_files.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

namespace {

// The first row and column of the screenshot that are not all of the colour of its top left
// pixel (the background), or -1.
std::pair<int, int> first_drawn(const picture_test::Rgb& p) {
    auto differs = [&p](size_t i) {
        return p.pixels[3 * i] != p.pixels[0] || p.pixels[3 * i + 1] != p.pixels[1] ||
               p.pixels[3 * i + 2] != p.pixels[2];
    };
    int row = -1, column = -1;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (differs(size_t{y} * p.width + x)) {
                if (row < 0) row = static_cast<int>(y);
                if (column < 0 || static_cast<int>(x) < column) column = static_cast<int>(x);
            }
    return {row, column};
}

TEST(EnginePlacement, BothEnginesScreenshotsAreTheSameOnBothFirmwares) {
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    struct Firmware {
        const char* name;
        std::string folder;
    };
    std::vector<Firmware> firmwares = {{"the open firmware", dir.file("none")}};
    const std::string real = real_firmware_dir();
    if (real.empty())
        std::printf("the machine's own ROM (cgenie.rom) is not in %s/firmware or "
                    "$PRISMORA_FIRMWARE: only the open firmware is compared\n",
                    PRISMORA_SHARED_DIR);
    else
        firmwares.push_back({"the machine's ROM", real});
    for (const Firmware& fw : firmwares) {
        SCOPED_TRACE(fw.name);
        picture_test::Rgb shots[2];
        for (int cycle_based = 0; cycle_based < 2; ++cycle_based) {
            const std::string shot = dir.file(std::string(cycle_based ? "cycle" : "line") + ".png");
            const std::string cmd = "env PRISMORA_FIRMWARE='" + fw.folder + "' XDG_DATA_HOME='" +
                                    dir.file("data") + "' XDG_DATA_DIRS='" + dir.file("data") +
                                    "' " PRISMORA_BINARY " --headless --firmware '" + fw.folder +
                                    "' --frames 150 " + (cycle_based ? "--cycle-based " : "") +
                                    "--screenshot '" + shot + "' 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            shots[cycle_based] = picture_test::read_back(shot);
            ASSERT_EQ(shots[cycle_based].width, 384u);
            ASSERT_EQ(shots[cycle_based].height, 288u);
        }
        EXPECT_TRUE(shots[0].pixels == shots[1].pixels) << "the engines' pictures differ";
        // The first character row and column: the text's first pixels lie in them.
        const auto [row, column] = first_drawn(shots[0]);
        EXPECT_GE(row, 40);
        EXPECT_LT(row, 48);
        EXPECT_GE(column, 32);
        EXPECT_LT(column, 40);
    }
}

// The open firmware booted in one engine, its processor then held in a loop of its own, the
// screen filled with varied characters, the controller programmed through its ports with the
// firmware's registers changed by `regs`, and `frames` frames run: the picture then shown.
std::vector<uint8_t> machine_picture(bool cycle_based,
                                     const std::vector<std::pair<uint8_t, uint8_t>>& regs,
                                     int frames) {
    host = HostSeam{};
    host.status_text = [](const char*) {};
    host.status_part_text = [](int, const char*) {};
    memory_set_startup_pattern(0);
    tape_recordings::machine_boot("", cycle_based);
    g_CompositeBlur = 0;
    g_GiantScreen = 0;
    recreate_bitmap(0, 8);
    const uint8_t loop[] = {0xF3, 0x18, 0xFE}; // DI / JR $
    for (size_t i = 0; i < sizeof loop; ++i) memory[0x7000 + i] = loop[i];
    z80_state.pc = 0x7000;
    screen_test::fill_varied_screen();
    z80_out(0xFF, 0x84); // background 6
    std::vector<std::pair<uint8_t, uint8_t>> all = {{10, 0x20}}; // no cursor
    all.insert(all.end(), regs.begin(), regs.end());
    for (const auto& [reg, value] : all) {
        z80_out(0xFA, reg);
        z80_out(0xFB, value);
    }
    for (int f = 0; f < frames; ++f) emu_frame_done(machine_run());
    if (!cycle_based) update_screen(1);
    std::vector<uint8_t> picture(canvas->pixels, canvas->pixels + VIDEO_WIDTH * VIDEO_HEIGHT);
    host = HostSeam{};
    g_bCycleBasedEngine = 0;
    return picture;
}

// Frames of other lengths, rows of other heights, syncs of other widths: both engines show the
// text where the monitor shows the beam's frame, 24 lines after the vertical sync's start and
// 15 clocks after each horizontal sync's (shorter frames moved down by half of what they lack
// of 289 lines, with the flyback and that margin dark), the same pixel for pixel.
TEST(EnginePlacement, BothEnginesPlaceOtherFramesAlike) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> regs;
        uint32_t rows;
        int x, y;
    };
    const Case cases[] = {
        {"the firmwares' registers", {}, 25, 32, 40},
        {"R3 96h -> 06h: the vertical sync's width ignored", {{3, 0x06}}, 25, 32, 40},
        {"R3 F6h", {{3, 0xF6}}, 25, 32, 40},
        {"a horizontal sync of one clock", {{3, 0x91}}, 25, 32, 40},
        {"a horizontal sync of 15 clocks", {{3, 0x9F}}, 25, 32, 40},
        {"R5 10: 322 lines", {{5, 10}}, 25, 32, 50},
        {"R5 31: 343 lines", {{5, 31}}, 25, 32, 71},
        {"R9 8: rows of 9 lines, 351 in all", {{9, 8}}, 25, 32, 48},
        {"R9 9: rows of 10 lines, 390 in all", {{9, 9}, {6, 22}}, 22, 32, 56},
        {"R9 6: rows of 7 lines, 273 in all", {{9, 6}}, 25, 32, 32 + 8},
        {"R9 5 with 46 rows: 276 lines", {{4, 45}, {9, 5}, {7, 38}}, 25, 32, 24 + 6},
        {"262 lines: 32 rows and 6 of adjust", {{4, 31}, {5, 6}, {7, 28}}, 25, 32, 14 + 13},
        {"R9 8, R5 4 and R3 36h", {{9, 8}, {5, 4}, {3, 0x36}}, 25, 32, 52},
        {"R2 56: the retrace at the next line's start", {{2, 56}}, 25, 0, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> line = machine_picture(false, c.regs, 60);
        const std::vector<uint8_t> cycle = machine_picture(true, c.regs, 60);
        screen_test::TextArea area{0, 0, c.rows, 40, crtc.max_raster + 1, crtc.start_address,
                                   screen_test::ColourBy::Address};
        const auto at = screen_test::find_text_area(cycle.data(), area, 6);
        ASSERT_TRUE(at) << "the text is not in the cycle-based picture";
        EXPECT_EQ(*at, std::make_pair(c.x, c.y));
        size_t apart = 0;
        for (size_t i = 0; i < line.size(); ++i) apart += line[i] != cycle[i];
        EXPECT_EQ(apart, 0u) << "pixels in which the engines' pictures differ";
    }
}

} // namespace
