// SPDX-License-Identifier: GPL-3.0-or-later
// The machine: the configuration table, applying a configuration with and without restart,
// the frame budget and its overshoot, the timed events, the warm reset through the NMI and
// the breakpoint ending a frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/cpu.h"
#include "game_program.h"
#include "test_programs.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "test_files.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "video/crtc.h"

namespace {
int quit_calls;
int quit_code;
void on_quit(int code) {
    ++quit_calls;
    quit_code = code;
}

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        host = HostSeam{};
        host.request_quit = on_quit;
        quit_calls = 0;
        quit_code = -1;
        machine_init();
        event_shutdown_timout = event_screenshot_timout = EVENT_NOT_ARMED;
        leftover = 0;
    }
    void TearDown() override {
        host = HostSeam{};
        z80_state.breakpoint_enabled = 0;
        z80_state.breakpoint_hit = 0;
        event_shutdown_timout = event_screenshot_timout = EVENT_NOT_ARMED;
    }
    // Restarts the standard machine with our own program as its BASIC ROM.
    void boot(std::vector<uint8_t> rom) {
        rom.resize(0x4000, 0x00);
        memory_set_basic_rom_path(dir.write("program.rom", rom));
        MachineConfig cfg = machine_cfg[0];
        cfg.basic_rom = 3;
        machine_change_cfg(&cfg, 1);
        leftover = 0;
    }
    bool core_runs() {
        uint64_t before = z80_state.cycles;
        boot({0x18, 0xFE}); // JR $
        z80_run(100);
        return z80_state.cycles != before;
    }
    TempDir dir;
};

#define REQUIRE_CORE()                                                                  \
    do {                                                                                \
        if (!core_runs()) GTEST_SKIP() << "the processor core executes no instructions"; \
    } while (0)
} // namespace

TEST_F(Machine, ConfigurationTable) {
    struct Row {
        const char* name;
        uint32_t basic_rom, expansion_rom, char_rom, ram, palette;
    } rows[] = {{"CG NZ1", 0, 1, 0, 2, 0}, {"CG NZ2", 2, 1, 0, 2, 0}, {"CG EUR", 1, 1, 0, 2, 1}};
    for (uint32_t i = 0; i < 3; ++i) {
        const MachineConfig& c = machine_cfg[i];
        EXPECT_STREQ(c.name, rows[i].name);
        EXPECT_EQ(std::string(models[i]).rfind(c.name, 0), 0u) << "the model list names it so too";
        EXPECT_EQ(c.basic_rom, rows[i].basic_rom) << i;
        EXPECT_EQ(c.expansion_rom, rows[i].expansion_rom) << i;
        EXPECT_EQ(c.char_rom, rows[i].char_rom) << i;
        EXPECT_EQ(c.ram, rows[i].ram) << i;
        EXPECT_EQ(c.palette, rows[i].palette) << i;
        EXPECT_EQ(c.cpu_clock, 2216750u) << i;
        EXPECT_EQ(c.screen_freq, 50u) << i;
        EXPECT_EQ(c.psg_divider, 1u) << i;
    }
    const MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];
    EXPECT_STREQ(custom.name, "Custom");
    EXPECT_EQ(custom.basic_rom, 2u);
    EXPECT_EQ(custom.palette, 0u);
    EXPECT_EQ(custom.cpu_clock, 2216750u);
    EXPECT_EQ(custom.psg_divider, 1u);
    EXPECT_EQ(active_machine_cfg, 0u);
    EXPECT_EQ(z80_state.clock, 2216750u);
    EXPECT_EQ(memory_get_active_setup(), 2u);
    EXPECT_STREQ(models[3], "<...Custom model...>");
    EXPECT_STREQ(basic_roms[2], "DAZU CG MS BASIC v2.0 s/n");
    EXPECT_STREQ(exp_roms[1], "No ROM expansion");
    EXPECT_STREQ(char_roms[2], "Colour Genie emulator charset");
    EXPECT_STREQ(palette_type[1], "Northern");
    EXPECT_STREQ(ram_size[0], "16 kbyte");
}

TEST_F(Machine, ChangeWithoutRestartKeepsRamRomAndProcessor) {
    boot({0x18, 0xFE});
    memory[0x5000] = 0x12;
    z80_state.pc = 0x1234;
    std::vector<uint8_t> rom(memory, memory + 0x4000);
    MachineConfig cfg = machine_cfg[2];
    cfg.ram = 0;
    machine_change_cfg(&cfg, 0);
    EXPECT_EQ(memory[0x5000], 0x12);
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(0, std::memcmp(memory, rom.data(), rom.size()));
    EXPECT_EQ(memory_get_active_setup(), 2u);

    memory_set_startup_pattern(0x3E);
    cfg.cpu_clock = 3000000;
    machine_change_cfg(&cfg, 1);
    EXPECT_EQ(memory[0x5000], 0x3E);
    EXPECT_EQ(z80_state.pc, 0);
    EXPECT_EQ(z80_state.clock, 3000000u);
    EXPECT_EQ(memory_get_active_setup(), 0u);
    memory_set_startup_pattern(0);
}

// Everything timed by the processor clock follows a new clock: the cycles per line, the
// sound generator's clock and the mixer's samples (48000 per emulated second).
TEST_F(Machine, ANewMainClockRetimesEverythingDerivedFromIt) {
    boot({0x18, 0xFE});
    for (uint32_t hz : {4433500u, 1108375u, 2216750u}) {
        SCOPED_TRACE(hz);
        MachineConfig cfg = machine_cfg[0];
        cfg.cpu_clock = hz;
        cfg.basic_rom = 3;
        machine_change_cfg(&cfg, 1);
        EXPECT_EQ(z80_state.clock, hz);
        EXPECT_EQ(z80_state.cycles_per_line, hz / 15625);
        EXPECT_EQ(ay.clock_hz, hz);
        EXPECT_EQ(sound_mixer.clock_hz, hz);
        const uint32_t samples = sound_mixer.last_sample_pos;
        const uint64_t cycles = z80_state.cycles;
        machine_run_frames(50);
        const uint64_t ran = z80_state.cycles - cycles;
        EXPECT_NEAR(ran, hz, 50.0); // one second, give or take the overshoots
        EXPECT_NEAR(sound_mixer.last_sample_pos - samples, 48000.0 * ran / hz, 1.0);
    }
}

// At a screen frequency that does not divide the clock, the frames' budgets carry the
// remainder: 60 frames at 60 Hz are 2216750 cycles, not 60 * 36945.
TEST_F(Machine, ScreenFrequencyFramesAddUpToEmulatedSeconds) {
    REQUIRE_CORE();
    for (uint32_t hz : {60u, 55u, 7u}) {
        SCOPED_TRACE(hz);
        machine_cfg[0].screen_freq = hz;
        const uint64_t start = z80_state.cycles;
        machine_run_frames(10 * hz);
        EXPECT_NEAR(static_cast<double>(z80_state.cycles - start), 10 * 2216750.0, 12);
    }
    machine_cfg[0].screen_freq = 50;
}

TEST_F(Machine, FrameEndRunsEvenWithoutTheProcessor) {
    uint32_t frames = crtc.frame_count;
    machine_run_frames(7);
    EXPECT_EQ(crtc.frame_count, frames + 7);
}

TEST_F(Machine, OvershootShortensTheNextFrame) {
    REQUIRE_CORE();
    for (uint32_t cycle_based : {0u, 1u}) {
        SCOPED_TRACE(cycle_based ? "cycle-based" : "line-based");
        // 11083 NOPs take 44332 cycles; INC HL (6) then ends the frame 3 cycles late.
        std::vector<uint8_t> rom(0x4000, 0x00);
        rom[11083] = 0x23;
        rom[0x3FFD] = 0xC3; // JP 0000h
        boot(rom);
        g_bCycleBasedEngine = cycle_based;
        uint64_t start = z80_state.cycles;
        machine_run();
        EXPECT_EQ(z80_state.cycles - start, 44338u);
        EXPECT_EQ(leftover, -3);
        // The next budget is 44332: NOPs to 3FFCh (21188), JP (10), then 5784 NOPs from 0000h
        // overshoot it by 2.
        uint64_t second = z80_state.cycles;
        machine_run();
        g_bCycleBasedEngine = 0;
        EXPECT_EQ(z80_state.cycles - second, 44334u);
        EXPECT_EQ(leftover, -2);
        EXPECT_EQ(z80_state.pc, 5784);
    }
}

TEST_F(Machine, FiftyFramesAreOneEmulatedSecond) {
    REQUIRE_CORE();
    // A loop of mixed lengths with RAM wait states: EX (SP),HL 19 + 4, NOP 4, JP 10.
    boot({0x31, 0x00, 0x50, 0xE3, 0x00, 0xC3, 0x03, 0x00});
    uint64_t start = z80_state.cycles;
    for (int i = 0; i < 50; ++i) machine_run();
    uint64_t ran = z80_state.cycles - start;
    EXPECT_GE(ran, 2216750u);
    EXPECT_LT(ran, 2216750u + 23u); // at most one instruction's overshoot
    EXPECT_EQ(static_cast<int64_t>(ran) + leftover, 2216750);
}

// A game run for 20000 frames takes exactly the same cycles in both engines, each carrying
// its frames' overshoot into the next budget; and the sound a headless run of it records with
// --wav has as many samples in both.
TEST_F(Machine, BothEnginesRunTheSameCyclesAndSamplesOverAnyNumberOfFrames) {
    REQUIRE_CORE();
    const std::vector<uint8_t> game = game_program::code();
    auto cycles_of = [&](uint32_t cycle_based) {
        boot({0x18, 0xFE});
        std::memcpy(memory + game_program::start, game.data(), game.size());
        z80_state.pc = game_program::start;
        g_bCycleBasedEngine = cycle_based;
        const uint64_t start = z80_state.cycles;
        for (int f = 0; f < 20000; ++f) machine_run();
        g_bCycleBasedEngine = 0;
        return z80_state.cycles - start;
    };
    const uint64_t line = cycles_of(0);
    EXPECT_EQ(cycles_of(1), line);
    EXPECT_LT(line - 20000ull * 44335, 23u) << "at most one instruction's overshoot";

    const std::string program =
        dir.write("game.cmd", test_programs::cmd_file(game_program::start, game));
    std::uintmax_t wav_bytes[2] = {};
    for (int cycle_based = 0; cycle_based < 2; ++cycle_based) {
        const std::string wav = dir.file(cycle_based ? "cycle.wav" : "line.wav");
        const std::string cmd = std::string(PRISMORA_BINARY) + " --headless --frames 20000 " +
                                (cycle_based ? "--cycle-based " : "") + "--wav '" + wav + "' '" +
                                program + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        wav_bytes[cycle_based] = std::filesystem::file_size(wav);
    }
    EXPECT_EQ(wav_bytes[1], wav_bytes[0]);
    EXPECT_GT(wav_bytes[0], 20000u * 1920);
}

TEST_F(Machine, ShutdownEndsAtTheFirstFrameEndAtOrPastItsTime) {
    REQUIRE_CORE();
    machine_arm_shutdown(10);
    uint64_t target = event_shutdown_timout;
    EXPECT_EQ(target, 22167500u);
    uint64_t start = z80_state.cycles;
    event_shutdown_timout = start + target;
    uint64_t before = 0;
    int frames = 0;
    while (quit_calls == 0 && frames < 1000) {
        before = z80_state.cycles;
        machine_run();
        ++frames;
    }
    EXPECT_EQ(quit_code, 0);
    EXPECT_LT(before, start + target);
    EXPECT_GE(z80_state.cycles, start + target);
    EXPECT_EQ(frames, 500);
}

TEST_F(Machine, WithoutATimeTheMachineNeverEnds) {
    REQUIRE_CORE();
    for (int i = 0; i < 300; ++i) machine_run();
    EXPECT_EQ(quit_calls, 0);
}

TEST_F(Machine, ScreenshotFiresOnceAndShutdownWinsTheSameFrame) {
    REQUIRE_CORE();
    event_screenshot_timout = z80_state.cycles + 5 * 44335;
    int fired_at = -1;
    for (int i = 0; i < 10; ++i) {
        machine_run();
        if (fired_at < 0 && event_screenshot_timout == EVENT_NOT_ARMED) fired_at = i;
    }
    EXPECT_EQ(fired_at, 4);
    EXPECT_EQ(quit_calls, 0);

    event_screenshot_timout = z80_state.cycles + 44335;
    event_shutdown_timout = z80_state.cycles + 44335;
    machine_run();
    EXPECT_EQ(quit_calls, 1);
    EXPECT_NE(event_screenshot_timout, EVENT_NOT_ARMED); // no screenshot that frame
}

TEST_F(Machine, ResetRaisesTheNmiAndKeepsMemory) {
    memory_place_bas_trap();
    memory[0x6000] = 0x99;
    last_file_name = "game";
    z80_state.irq = 1;
    z80_state.nmi_in_service = 1;
    machine_reset();
    EXPECT_EQ(z80_state.nmi, 1u);
    EXPECT_EQ(z80_state.nmi_in_service, 0u);
    EXPECT_EQ(z80_state.irq, 0u);
    EXPECT_EQ(memory[0x6000], 0x99);
    EXPECT_EQ(0, std::memcmp(memory + 0x2B, active_rom + 0x2B, 5));
    EXPECT_EQ(last_file_name, "");
}

TEST_F(Machine, NmiRunsTheRoutineAt0066h) {
    REQUIRE_CORE();
    std::vector<uint8_t> rom(0x100, 0x00);
    rom[0] = 0x18; // JR $
    rom[1] = 0xFE;
    const uint8_t routine[] = {0x3E, 0x5A, 0x32, 0x00, 0x50, 0x18, 0xFE}; // LD A,5Ah; LD (5000h),A; JR $
    std::memcpy(&rom[0x66], routine, sizeof routine);
    boot(rom);
    machine_run();
    EXPECT_NE(memory[0x5000], 0x5A);
    machine_reset();
    machine_run();
    EXPECT_EQ(memory[0x5000], 0x5A);
    EXPECT_EQ(z80_state.nmi_in_service, 1u);
    EXPECT_EQ(z80_state.pc, 0x6B);
}

TEST_F(Machine, BreakpointEndsTheFrameEarly) {
    REQUIRE_CORE();
    // NOPs to 0100h, then JP 0000h.
    std::vector<uint8_t> rom(0x103, 0x00);
    rom[0x100] = 0xC3;
    rom[0x101] = 0x00;
    rom[0x102] = 0x00;
    boot(rom);
    z80_cpu_set_breakpoint(0x0080);
    uint32_t frames = crtc.frame_count;
    uint64_t start = z80_state.cycles;
    leftover = -2;
    machine_run();
    EXPECT_EQ(z80_state.breakpoint_hit, 1u);
    EXPECT_EQ(z80_state.pc, 0x0080);
    EXPECT_EQ(leftover, 0);
    EXPECT_EQ(z80_state.cycles - start, 0x80u * 4);
    EXPECT_EQ(crtc.frame_count, frames + 1); // the frame end still happened
    machine_run_frames(5);                       // stops at once while the breakpoint is hit
    EXPECT_LE(crtc.frame_count, frames + 2);
}

// The cycle-based engine runs the whole budget through instructions that take no time (the
// traps, ED 00..0C) and still ends its frame at the breakpoint.
TEST_F(Machine, CycleBasedFrameRunsPastTimelessTrapsAndStopsAtTheBreakpoint) {
    REQUIRE_CORE();
    // ED 05 (a trap that does nothing) eight times, NOPs to 0100h, then JP 0000h.
    std::vector<uint8_t> rom(0x103, 0x00);
    for (int i = 0; i < 16; i += 2) rom[i] = 0xED, rom[i + 1] = 0x05;
    rom[0x100] = 0xC3;
    boot(rom);
    g_bCycleBasedEngine = 1;
    uint64_t start = z80_state.cycles;
    machine_run();
    EXPECT_GE(z80_state.cycles - start, 44335u) << "the frame used its whole budget";
    EXPECT_EQ(z80_state.breakpoint_hit, 0u);

    boot(rom);
    z80_cpu_set_breakpoint(0x0080);
    start = z80_state.cycles;
    machine_run();
    g_bCycleBasedEngine = 0;
    EXPECT_EQ(z80_state.breakpoint_hit, 1u);
    EXPECT_EQ(z80_state.pc, 0x0080);
    EXPECT_EQ(z80_state.cycles - start, (0x80u - 16) * 4);
}
