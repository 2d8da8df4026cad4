// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures the work-saving paths draw equal the ones drawn the long way: the line-based
// engine renders only when something it shows changed and headless runs draw only when the
// picture is used, and the cycle-based engine lets the processor run ahead of the beam and
// catches the beam up in strides. Both engines, on the open firmware and, when present, the
// machine's own ROM.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "tape_recorder.h"
#include "tests/game_program.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"
#include "video/video_cycles.h"

namespace {

using Picture = std::vector<uint8_t>;
constexpr size_t picture_bytes = static_cast<size_t>(VIDEO_WIDTH) * VIDEO_HEIGHT;

Picture canvas_picture() { return Picture(canvas->pixels, canvas->pixels + picture_bytes); }

// The line-based engine's picture drawn from scratch, as every frame was drawn before.
Picture fresh_picture() {
    video_render_frame();
    Picture out(picture_bytes);
    video_resize_frame(out.data(), 0, VIDEO_WIDTH, 0, 0);
    return out;
}

size_t pixels_apart(const Picture& a, const Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

void load_at(uint16_t address, const std::vector<uint8_t>& code) {
    for (size_t i = 0; i < code.size(); ++i) memory[address + i] = code[i];
    z80_state.pc = address;
}

// A raster effect at 7000h: the latch's background changes in the middle of frames, a write
// the beam must see where it happens.
std::vector<uint8_t> raster_program() {
    return {0xF3,                   // DI
            0x3E, 0x84, 0xD3, 0xFF, // loop: LD A,84h / OUT (FFh),A   background on, colour 6
            0x06, 0x17, 0x10, 0xFE, // LD B,17h / DJNZ $
            0x3E, 0xC4, 0xD3, 0xFF, // LD A,C4h / OUT (FFh),A         colour 7
            0x06, 0x29, 0x10, 0xFE, // LD B,29h / DJNZ $
            0x18, 0xEE};            // JR loop
}

// Boots the firmware in `dir` (empty: the open one) in the engine given, with the same RAM
// pattern every time, an 8-bit canvas, and `start` run on top.
void boot(const std::string& dir, bool cycle_based, const std::function<void()>& start) {
    host = HostSeam{};
    host.status_text = [](const char*) {};
    host.status_part_text = [](int, const char*) {};
    memory_set_startup_pattern(0);
    g_CompositeBlur = 0;
    g_GiantScreen = 0;
    g_bDblScan = 1;
    // the beam from the top of a frame, every time, and a picture cleared as at a reset (no
    // engine's picture stands for it)
    cycle_engine = CycleEngine{frame_buffer, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0};
    video_reset();
    crtc.frame_count = 0; // and the cursor's blink from the same phase
    tape_recordings::machine_boot(dir, cycle_based);
    recreate_bitmap(0, 8);
    if (start) start();
}

std::vector<Picture> presented;

struct Workload {
    const char* name;
    std::function<void()> start;
};

std::vector<Workload> workloads() {
    return {
        {"the prompt, typing", [] { keyboard_type_text("HELP\r"); }},
        {"the game", [] { load_at(game_program::start, game_program::code()); }},
        {"a raster effect", [] { load_at(0x7000, raster_program()); }},
        // A frame of 356 lines (rows of 9 and 5 of adjust) and a horizontal sync of one clock.
        {"a raster effect on a longer frame",
         [] {
             load_at(0x7000, raster_program());
             crtc_write_register(9, 8);
             crtc_write_register(5, 5);
             crtc_write_register(3, 0x91);
         }},
        // Frames alike but for the cursor's blink: a block cursor blinking every 8 frames, and
        // on rows of 9 lines one of lines 2-8 blinking every 16 in the fourth row.
        {"a still screen, the cursor blinking",
         [] {
             load_at(0x7000, {0xF3, 0x18, 0xFE}); // DI / JR $
             crtc_write_register(10, 0x40);
             crtc_write_register(11, 7);
         }},
        {"a still screen, the cursor blinking in two cells",
         [] {
             load_at(0x7000, {0xF3, 0x18, 0xFE});
             crtc_write_register(9, 8);
             crtc_write_register(10, 0x62);
             crtc_write_register(11, 8);
             crtc_write_register(14, static_cast<uint8_t>((crtc.start_address + 130) >> 8));
             crtc_write_register(15, static_cast<uint8_t>(crtc.start_address + 130));
         }},
    };
}

std::vector<std::string> firmware_dirs() {
    std::vector<std::string> dirs = {""};
    const std::string own = real_firmware_dir();
    if (!own.empty()) dirs.push_back(own);
    return dirs;
}

class PictureSkipping : public ::testing::Test {
  protected:
    void TearDown() override {
        g_bCycleBasedEngine = 0;
        video_cycles_exact = 0;
        host = HostSeam{};
    }
};

// What the line-based engine shows changes at one of its inputs at a time; it draws again
// exactly then, and the canvas always equals the picture drawn from scratch.
TEST_F(PictureSkipping, TheLineEngineDrawsAgainExactlyWhenWhatItShowsChanged) {
    boot("", false, [] { load_at(0x7000, {0xF3, 0x18, 0xFE}); }); // DI, then JR $
    crtc_write_register(10, 0x20);                                 // no cursor
    auto cell = [](uint32_t n) { return 0x4000 + ((crtc.start_address + n) & 0x3FFF); };
    struct Case {
        const char* change;
        std::function<void()> make;
        bool drawn;
    } cases[] = {
        {"nothing", [] {}, true}, // the first frame after the boot's own
        {"nothing", [] {}, false},
        {"a cell shown", [&] { mem_write(cell(41), memory[cell(41)] ^ 0x41); }, true},
        {"a cell not shown", [&] { mem_write(cell(0x2000), memory[cell(0x2000)] ^ 1); }, false},
        {"colour RAM", [] { mem_write(0xF029, memory[0xF029] ^ 0x0F); }, true},
        {"character RAM", [] { mem_write(0xF400, memory[0xF400] ^ 0xFF); }, true},
        {"the background latch", [] { z80_out(0xFF, ports[0xFF] ^ 0x04); }, true},
        {"the character set latch", [] { z80_out(0xFF, ports[0xFF] ^ 0x18); }, true},
        {"the start address", [] { crtc_write_register(13, (crtc.registers[13] + 40) & 0xFF); },
         true},
        {"the cursor", [] { crtc_write_register(10, 0x00); }, true},
        {"nothing", [] {}, false},
        {"graphics mode", [] { z80_out(0xFF, ports[0xFF] | 0x20); }, true},
        {"a graphics byte shown", [&] { mem_write(cell(3), memory[cell(3)] ^ 0x55); }, true},
        {"colour RAM, not shown in graphics", [] { mem_write(0xF029, memory[0xF029] ^ 1); },
         false},
        {"nothing", [] {}, false},
    };
    for (const Case& c : cases) {
        c.make();
        emu_frame_done(machine_run());
        const uint32_t before = video_frame_serial;
        update_screen(1);
        EXPECT_EQ(video_frame_serial != before, c.drawn) << c.change;
        const Picture shown = canvas_picture();
        EXPECT_EQ(pixels_apart(shown, fresh_picture()), 0u) << c.change;
    }
}

// A headless run draws only the frames used; any frame it draws equals the one drawn when
// every frame is drawn.
TEST_F(PictureSkipping, AFrameDrawnOnlyWhenUsedEqualsTheOneDrawnEveryFrame) {
    const uint32_t used[] = {9, 23, 24, 57, 90};
    for (const std::string& dir : firmware_dirs())
        for (const Workload& w : workloads()) {
            boot(dir, false, w.start);
            std::vector<Picture> every;
            for (uint32_t f = 1; f <= 90; ++f) {
                emu_frame_done(machine_run());
                update_screen(1);
                for (uint32_t u : used)
                    if (u == f) every.push_back(canvas_picture());
            }
            boot(dir, false, w.start);
            std::vector<Picture> only;
            for (uint32_t f = 1; f <= 90; ++f) {
                emu_frame_done(machine_run());
                for (uint32_t u : used)
                    if (u == f) {
                        update_screen(1);
                        only.push_back(canvas_picture());
                    }
            }
            ASSERT_EQ(every.size(), only.size());
            for (size_t i = 0; i < every.size(); ++i)
                EXPECT_EQ(pixels_apart(every[i], only[i]), 0u)
                    << w.name << " " << dir << " frame " << used[i];
        }
}

// The cycle-based engine shows every frame as it did with the beam following each
// instruction, also where the program changes the picture in the middle of frames.
TEST_F(PictureSkipping, TheCycleEngineInStridesShowsTheFramesOfOneInstructionAtATime) {
    auto run = [](const std::string& dir, const Workload& w, uint32_t exact) {
        boot(dir, true, w.start);
        video_cycles_exact = exact;
        presented.clear();
        host.present_frame = [] { presented.push_back(canvas_picture()); };
        const uint64_t start = z80_state.cycles;
        for (int f = 0; f < 80; ++f) emu_frame_done(machine_run());
        return std::make_pair(presented, z80_state.cycles - start);
    };
    for (const std::string& dir : firmware_dirs())
        for (const Workload& w : workloads()) {
            run(dir, w, 1); // a process's first boot types at another frame than later ones
            auto [exact, exact_cycles] = run(dir, w, 1);
            auto [strides, stride_cycles] = run(dir, w, 0);
            EXPECT_EQ(stride_cycles, exact_cycles) << w.name;
            ASSERT_EQ(strides.size(), exact.size()) << w.name << " " << dir;
            ASSERT_GT(exact.size(), 60u) << w.name;
            for (size_t i = 0; i < exact.size(); ++i)
                ASSERT_EQ(pixels_apart(strides[i], exact[i]), 0u)
                    << w.name << " " << dir << " frame " << i;
        }
}

// A program at 7000h that changes what the beam shows every three frames or so, at a place in
// the frame that moves on each time: a shown cell of colour RAM, of video RAM, the cursor's
// mode in the controller, the background latch, the start address; the frames between
// are the same.
std::vector<uint8_t> now_and_then_program(uint16_t shown_cell) {
    const uint8_t lo = static_cast<uint8_t>(shown_cell), hi = static_cast<uint8_t>(shown_cell >> 8);
    const std::vector<uint8_t> wait = {0x16, 0x14, 0x59,              // LD D,14h / LD E,C
                                       0x1B, 0x7A, 0xB3, 0x20, 0xFB}; // DEC DE / .. / JR NZ
    const std::vector<std::vector<uint8_t>> changes = {
        {0x79, 0x32, 0x29, 0xF0},                               // LD (F029h),A
        {0x79, 0x32, lo, hi},                                   // LD (shown cell),A
        {0x3E, 0x0A, 0xD3, 0xFA, 0x79, 0xE6, 0x60, 0xD3, 0xFB}, // R10 := C & 60h
        {0x79, 0xE6, 0xC4, 0xD3, 0xFF},                         // OUT (FFh),C & C4h
        {0x3E, 0x0D, 0xD3, 0xFA, 0x79, 0xE6, 0x03, 0xD3, 0xFB}, // R13 := C & 3
    };
    std::vector<uint8_t> code = {0xF3, 0x0E, 0x00}; // DI / LD C,0
    const size_t loop = code.size();
    for (const auto& change : changes) {
        code.push_back(0x0C); // INC C
        code.insert(code.end(), wait.begin(), wait.end());
        code.insert(code.end(), change.begin(), change.end());
    }
    code.push_back(0x18); // JR loop
    code.push_back(static_cast<uint8_t>(loop - (code.size() + 1)));
    return code;
}

// The picture and the row of slack saved with it.
Picture buffer_picture() { return Picture(frame_buffer, frame_buffer + picture_bytes + VIDEO_WIDTH); }

// Frames the cycle-based engine need not draw (nothing it shows changed since the last one)
// leave frame_buffer and the frames shown as drawing every cell does: after a long run of
// them, at a change by the program in the middle of a frame, and at a change made between two
// of the processor's frames.
TEST_F(PictureSkipping, TheCycleEngineSkippingUnchangedFramesShowsWhatDrawingEveryCellShows) {
    struct Outside {
        int frame;
        const char* change;
        std::function<void()> make;
    };
    auto cell = [](uint32_t n) { return 0x4000 + ((crtc.start_address + n) & 0x3FFF); };
    const Outside outside[] = {
        {160, "a shown cell", [&] { memory[cell(85)] ^= 0x21; }},
        {175, "colour RAM", [] { memory[0xF000 + 130] ^= 0x05; }},
        {190, "character RAM", [] { memory[0xF400 + 3] ^= 0xFF; }},
        {205, "the character generator", [] { current_charset[0x41 * 8 + 2] ^= 0x3C; }},
        {220, "the controller", [] { crtc_write_register(12, crtc.registers[12] ^ 1); }},
        {235, "the latch", [] { z80_out(0xFF, ports[0xFF] ^ 0x80); }},
        // 279 lines: rows of 7 and 6 of adjust, moved down, the flyback in the picture
        {240, "the frame's height",
         [] {
             crtc_write_register(9, 6);
             crtc_write_register(5, 6);
         }},
    };
    auto run = [&](const std::string& dir, uint32_t exact) {
        boot(dir, true, nullptr);
        video_cycles_exact = exact;
        presented.clear();
        host.present_frame = [] { presented.push_back(canvas_picture()); };
        std::vector<Picture> after_each;
        for (int f = 0; f < 400; ++f) {
            // The prompt first, its frames all alike but for the cursor's blink; then the
            // program.
            if (f == 250) load_at(0x7000, now_and_then_program(static_cast<uint16_t>(cell(41))));
            for (const Outside& o : outside)
                if (o.frame == f) o.make();
            emu_frame_done(machine_run());
            after_each.push_back(buffer_picture());
        }
        return std::make_pair(presented, after_each);
    };
    for (const std::string& dir : firmware_dirs()) {
        run(dir, 1);
        auto [exact, exact_after] = run(dir, 1);
        auto [strides, strides_after] = run(dir, 0);
        ASSERT_EQ(strides.size(), exact.size()) << dir;
        ASSERT_GT(exact.size(), 350u) << dir;
        for (size_t i = 0; i < exact.size(); ++i)
            ASSERT_EQ(pixels_apart(strides[i], exact[i]), 0u) << dir << " frame shown " << i;
        for (size_t f = 0; f < exact_after.size(); ++f)
            ASSERT_EQ(pixels_apart(strides_after[f], exact_after[f]), 0u)
                << dir << " after frame " << f;
    }
}

} // namespace
