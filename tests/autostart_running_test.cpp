// SPDX-License-Identifier: GPL-3.0-or-later
// Autostart onto a machine that has run past its start-up: a game is running (graphics mode,
// a tone, its pattern over the screen and the firmware's variables, no key read), and a
// program, a tape or a listing is autostarted over it. The machine starts again as from
// power-on (memory cleared with the start-up pattern) and the file loads as on a machine just
// switched on. In both video engines, on the game as it runs and after the reset key; on the
// open firmware, and on the machine's own ROM when it is present.
#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/text_screen.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "sound/ym2149.h"
#include "test_programs.h"
#include "video/video_cgenie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace test_programs;

namespace {

constexpr uint8_t startup_pattern = 0x3C;

bool has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

class AutostartOverARunningGame : public ::testing::Test {
  protected:
    TempDir dir;
    void TearDown() override {
        g_bCycleBasedEngine = 0;
        firmware_set_override_dir("");
    }

    void start_open_firmware() {
        const std::string empty = dir.file("no-firmware");
        std::filesystem::create_directories(empty);
        for (const char* var : {"PRISMORA_FIRMWARE", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
            setenv(var, empty.c_str(), 1);
        start();
    }
    bool start_machines_rom() {
        const std::string fw = real_firmware_dir();
        if (fw.empty()) return false;
        firmware_set_override_dir(fw);
        memory_reload_firmware();
        start();
        return true;
    }
    void start() {
        machine_init();
        memory_set_startup_pattern(startup_pattern);
        machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    }

    // The game started and running for three seconds; with `reset`, the reset key pressed
    // once while it runs.
    void run_the_game(uint32_t engine, bool reset) {
        g_bCycleBasedEngine = engine;
        machine_run_frames(100);
        const std::string game =
            dir.write("game.cmd", cmd_file(0xA000, graphics_and_tone_program()));
        ASSERT_EQ(autostart_file_completely(game.c_str()), 1);
        machine_run_frames(150);
        ASSERT_TRUE(video_mode) << "the game runs in graphics mode";
        ASSERT_EQ(ay.tone[0].volume, 15) << "the game plays its tone";
        if (reset) {
            machine_reset();
            machine_run_frames(20);
        }
    }

    // The machine as after power-on: text mode, silent, the game's memory gone.
    void expect_fresh_machine() {
        EXPECT_FALSE(video_mode);
        EXPECT_EQ(ay.tone[0].volume, 0);
        size_t kept = 0;
        for (uint32_t a = 0x6000; a < 0x7000; ++a) kept += memory[a] != startup_pattern;
        EXPECT_EQ(kept, 0u) << "bytes of 6000h-6FFFh not cleared with the start-up pattern";
    }

    std::string machine_code_tape() {
        std::vector<uint8_t> code = message_program("LOADED FROM TAPE");
        for (size_t i = 0; i < code.size(); ++i) mem_write(uint32_t(0x7000 + i), code[i]);
        TapeDumpAddresses range{};
        std::snprintf(range.from, sizeof range.from, "7000");
        std::snprintf(range.end, sizeof range.end, "%04X", unsigned(0x7000 + code.size() - 1));
        std::snprintf(range.start, sizeof range.start, "7000");
        const std::string cas = dir.file("loaded.cas");
        EXPECT_EQ(tape_dump_cas(cas.c_str(), &range), 1);
        return cas;
    }
};

const std::pair<uint32_t, bool> runs[] = {{0, false}, {1, false}, {0, true}, {1, true}};

std::string trace(uint32_t engine, bool reset) {
    return std::string(engine ? "cycle-based engine" : "line-based engine") +
           (reset ? ", after the reset key" : "");
}

} // namespace

TEST_F(AutostartOverARunningGame, AProgramStartsOnAMachineAsAtPowerOn) {
    start_open_firmware();
    const std::string program =
        dir.write("second.cmd", cmd_file(0x7000, message_program("SECOND")));
    for (auto [engine, reset] : runs) {
        SCOPED_TRACE(trace(engine, reset));
        run_the_game(engine, reset);
        ASSERT_EQ(autostart_file_completely(program.c_str()), 1);
        EXPECT_EQ(z80_state.pc, 0x7000);
        expect_fresh_machine();
        machine_run_frames(10);
        std::string screen = text_screen_bytes("\n");
        EXPECT_TRUE(has(screen, "Prismora open firmware")) << "booted afresh\n" << screen;
        EXPECT_TRUE(has(screen, "SECOND")) << screen;
    }
}

TEST_F(AutostartOverARunningGame, AMachineCodeTapeLoadsOnAMachineAsAtPowerOn) {
    start_open_firmware();
    const std::string cas = machine_code_tape();
    for (auto [engine, reset] : runs) {
        SCOPED_TRACE(trace(engine, reset));
        run_the_game(engine, reset);
        ASSERT_EQ(autostart_file_completely(cas.c_str()), 1);
        expect_fresh_machine();
        machine_run_frames(900); // the cycle-based engine may take a frame per tape byte
        std::string screen = text_screen_bytes("\n");
        EXPECT_TRUE(has(screen, "LOADED FROM TAPE")) << screen;
    }
}

TEST_F(AutostartOverARunningGame, AListingIsTypedAtTheFreshPrompt) {
    start_open_firmware();
    const std::string listing = dir.write("help.txt", {'H', 'E', 'L', 'P', '\n'});
    for (auto [engine, reset] : runs) {
        SCOPED_TRACE(trace(engine, reset));
        run_the_game(engine, reset);
        ASSERT_EQ(autostart_file_completely(listing.c_str()), 1);
        expect_fresh_machine();
        machine_run_frames(250);
        std::string screen = text_screen_bytes("\n");
        EXPECT_TRUE(has(screen, "D [from [to]]  dump memory")) << screen;
    }
}

// The case of a BASIC tape dropped on a running game, which typed CLOAD into the game.
TEST_F(AutostartOverARunningGame, ABasicTapeRunsOnTheMachinesRom) {
    const std::string fw = real_firmware_dir();
    if (fw.empty()) GTEST_SKIP() << "the machine's BASIC ROM (cgenie.rom) is not present";
    // The tape, saved by CSAVE in a run of its own.
    const std::string cas = dir.file("prog.cas");
    const std::string save = std::string(PRISMORA_BINARY) + " --headless --firmware '" + fw +
                             "' --frames 300 --cas-out '" + cas +
                             "' --type '\\r10 PRINT \"RAN\";7*3\\rCSAVE\"P\"\\r' 2>/dev/null";
    ASSERT_EQ(std::system(save.c_str()), 0) << save;
    ASSERT_GT(read_file(cas).size(), 257u);

    ASSERT_TRUE(start_machines_rom());
    for (auto [engine, reset] : runs) {
        SCOPED_TRACE(trace(engine, reset));
        run_the_game(engine, reset);
        ASSERT_EQ(autostart_file_completely(cas.c_str()), 1);
        EXPECT_FALSE(video_mode);
        EXPECT_EQ(ay.tone[0].volume, 0);
        machine_run_frames(900);
        std::string screen = text_screen_bytes("\n");
        EXPECT_TRUE(has(screen, "RAN 21")) << screen;
    }
}

// Files given at start-up load one after the other into the machine as it starts: the second
// program prints the message that came with the first.
TEST(AutostartAtStartUp, FilesGivenAtStartUpLoadWithoutARestartBetweenThem) {
    TempDir dir;
    const std::string empty = dir.file("no-firmware");
    std::filesystem::create_directories(empty);
    const std::string first = dir.write("first.cmd", cmd_file(0x7000, message_program("FIRST")));
    std::vector<uint8_t> code = message_program("", 0x7100);
    code[1] = 0x0F; // LD HL,700Fh: the first program's message
    code[2] = 0x70;
    const std::string second = dir.write("second.cmd", cmd_file(0x7100, code));
    std::string run = "env PRISMORA_FIRMWARE=" + empty + " XDG_DATA_HOME=" + empty +
                      " XDG_DATA_DIRS=" + empty + " " PRISMORA_BINARY " --headless --firmware " +
                      empty + " --frames 20 --print-screen /b " + first + " " + second +
                      " 2>/dev/null";
    FILE* p = popen(run.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string screen;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) screen.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_TRUE(has(screen, "FIRST")) << screen;
}
