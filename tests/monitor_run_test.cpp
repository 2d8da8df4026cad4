// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's stepping keys and the breakpoint, on the real processor and memory map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpu.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "monitor/monitor.h"
#include "monitor/ui-monitor.h"
#include "monitor/z80dis.h"

namespace fs = std::filesystem;

namespace {

int presents = 0;

void poke(uint32_t addr, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memory[addr++ & 0xFFFF] = b;
}

std::string row(int r) {
    std::string s(monitor_get_grid().row(r));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

uint8_t reg_a() { return static_cast<uint8_t>(z80_state.af >> 8); }

// The three-instruction loop of these tests: 5000 inc a / 5001 nop / 5002 jr 5000.
void place_loop() { poke(0x5000, {0x3C, 0x00, 0x18, 0xFC}); }

class MonitorRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { machine_init(); }
    void SetUp() override {
        monitor = MonitorState{};
        monitor_set_screen_params(25, 80);
        presents = 0;
        monitor_set_present_hook([] { ++presents; });
        z80_reset(); // interrupts off
        z80_state.breakpoint = 0xFFFF;
        z80_state.breakpoint_enabled = 0;
        z80_state.breakpoint_hit = 0;
        for (uint32_t a = 0x5000; a < 0x8000; ++a) memory[a] = 0x00;
        z80_state.pc = 0x5000;
        z80_state.sp = 0x7F00;
        z80_state.af = 0x0000;
    }
    void TearDown() override { monitor_set_present_hook(nullptr); }
};

} // namespace

TEST_F(MonitorRun, EnterStepsOneInstructionAndMovesTheListingToPc) {
    poke(0x5000, {0x3E, 0x42, 0x21, 0x34, 0x12});
    monitor_update();
    monitor.local_pc = 0x6000; // the view was moved away
    EXPECT_EQ(monitor_key(MONITOR_KEY_RETURN), 1);
    EXPECT_EQ(z80_state.pc, 0x5002);
    EXPECT_EQ(reg_a(), 0x42);
    EXPECT_EQ(monitor_get_current_pc(), 0x5002);
    EXPECT_EQ(row(3), " 5002 21 34 12    ld hl,1234h");
    EXPECT_EQ(row(0).substr(0, 5), "AF:42");
}

TEST_F(MonitorRun, EnterFromTheDumpPageReturnsToTheListing) {
    monitor_select_page(1);
    monitor_key(MONITOR_KEY_RETURN);
    EXPECT_EQ(monitor.monitor_page, 0);
    EXPECT_EQ(monitor_get_grid().separator_row, 3);
    EXPECT_EQ(z80_state.pc, 0x5001);
}

TEST_F(MonitorRun, EnterOnAHaltExecutesItAgain) {
    // In the ROM area, where neither the HALT nor the listing's reads add wait states.
    const uint8_t saved = memory[0x1000];
    memory[0x1000] = 0x76;
    z80_state.pc = 0x1000;
    monitor_update();
    const std::string listing = row(3);
    const uint64_t before = z80_state.cycles;
    monitor_key(MONITOR_KEY_RETURN);
    EXPECT_EQ(z80_state.pc, 0x1000);
    EXPECT_EQ(monitor_get_current_pc(), 0x1000);
    EXPECT_EQ(row(3), listing);
    char expected[DISASM_LINE_SIZE];
    std::snprintf(expected, sizeof expected, "TCOUNT:%024llu",
                  static_cast<unsigned long long>(before + 4));
    EXPECT_EQ(row(2), expected);
    memory[0x1000] = saved;
}

TEST_F(MonitorRun, EnterRunsTheInstructionUnderTheBreakpointAndKeepsTheBreakpoint) {
    z80_cpu_set_breakpoint(0x5000);
    ASSERT_EQ(z80_state.breakpoint_enabled, 1u);
    monitor_key(MONITOR_KEY_RETURN);
    EXPECT_EQ(z80_state.pc, 0x5001);
    EXPECT_EQ(z80_state.breakpoint_enabled, 1u);
    EXPECT_EQ(z80_state.breakpoint_hit, 0u);
}

TEST_F(MonitorRun, F4TogglesTheBreakpointOnTheListingsTopLine) {
    monitor_update();
    monitor_key(MONITOR_KEY_DOWN);
    monitor_key(MONITOR_KEY_DOWN);
    ASSERT_EQ(monitor_get_current_pc(), 0x5002);
    monitor_key(MONITOR_KEY_F4);
    EXPECT_EQ(z80_state.breakpoint, 0x5002);
    EXPECT_EQ(z80_state.breakpoint_enabled, 1u);
    EXPECT_NE(row(1).find("BP:5002(ON )"), std::string::npos) << row(1);
    monitor_key(MONITOR_KEY_F4);
    EXPECT_EQ(z80_state.breakpoint_enabled, 0u);
    EXPECT_NE(row(1).find("BP:5002(OFF)"), std::string::npos) << row(1);
}

TEST_F(MonitorRun, F7InAThreeInstructionLoopStopsBackAtTheStart) {
    place_loop();
    monitor_update();
    presents = 0;
    EXPECT_EQ(monitor_key(MONITOR_KEY_F7), 1);
    EXPECT_EQ(z80_state.pc, 0x5000);
    EXPECT_EQ(reg_a(), 1); // one pass: three instructions
    // The listing moved one line per instruction and was redrawn each time.
    EXPECT_EQ(monitor_get_current_pc(), 0x5004);
    EXPECT_EQ(presents, 3);
}

TEST_F(MonitorRun, F7GivesUpAfter10001Instructions) {
    // NOPs from 5000h on: pc never comes back.
    monitor_update();
    const uint64_t before = z80_state.cycles;
    monitor_key(MONITOR_KEY_F7);
    EXPECT_EQ(z80_state.pc, 0x5000 + MONITOR_RUN_LIMIT);
    EXPECT_EQ(MONITOR_RUN_LIMIT, 10001);
    // Each NOP in RAM: 4 T-states and a wait state; the listing's reads add more.
    EXPECT_GE(z80_state.cycles - before, 5u * MONITOR_RUN_LIMIT);
}

TEST_F(MonitorRun, F7StopsInFrontOfABreakpointButLeavesOneItStartsOn) {
    place_loop();
    monitor_update();
    z80_cpu_set_breakpoint(0x5002);
    monitor_key(MONITOR_KEY_F7);
    EXPECT_EQ(z80_state.pc, 0x5002); // the jump has not run
    EXPECT_EQ(z80_state.breakpoint_hit, 0u);
    EXPECT_EQ(monitor_get_current_pc(), 0x5002);

    // Started on the breakpoint, the run goes round the loop once and stops back there.
    z80_state.pc = 0x5000;
    z80_cpu_set_breakpoint(0x5000);
    monitor_key(MONITOR_KEY_F7);
    EXPECT_EQ(z80_state.pc, 0x5000);
    EXPECT_EQ(reg_a(), 2);
}

TEST_F(MonitorRun, BreakpointSetInTheMonitorStopsTheRunningLoopWithinTheFrame) {
    place_loop();
    // In the monitor: the listing at pc, two lines down, F4 on "jr 5000h"; then leave it.
    monitor_update();
    monitor_key(MONITOR_KEY_DOWN);
    monitor_key(MONITOR_KEY_DOWN);
    monitor_key(MONITOR_KEY_F4);
    ASSERT_EQ(z80_state.breakpoint, 0x5002);
    monitor_resume();

    const uint64_t start = z80_state.cycles;
    machine_run();
    EXPECT_EQ(z80_state.breakpoint_hit, 1u);
    EXPECT_EQ(z80_state.pc, 0x5002);
    EXPECT_EQ(reg_a(), 1);
    EXPECT_LT(z80_state.cycles - start, 44335u); // well inside the frame
    monitor_breakpoint_stop();
    EXPECT_EQ(monitor.monitor_page, 0);
    EXPECT_EQ(row(3), " 5002 18 FC       jr 5000h");

    // Running on executes the jump at the breakpoint first, and the next pass stops again.
    monitor_resume();
    EXPECT_EQ(z80_state.breakpoint_hit, 0u);
    EXPECT_EQ(z80_state.pc, 0x5000);
    machine_run();
    EXPECT_EQ(z80_state.breakpoint_hit, 1u);
    EXPECT_EQ(z80_state.pc, 0x5002);
    EXPECT_EQ(reg_a(), 2);

    // Switched off, the loop runs the whole frame.
    monitor_key(MONITOR_KEY_F4);
    ASSERT_EQ(z80_state.breakpoint_enabled, 0u);
    monitor_resume();
    const uint64_t frame = z80_state.cycles;
    machine_run();
    EXPECT_EQ(z80_state.breakpoint_hit, 0u);
    EXPECT_GE(z80_state.cycles - frame, 44335u - 20);
}

TEST_F(MonitorRun, ListingAndDumpReadThroughTheMemoryMap) {
    // Colour RAM keeps only four bits: the dump shows what the processor would read.
    memory[0xF000] = 0x05;
    monitor.memdump_pc = 0xF000;
    monitor_select_page(1);
    EXPECT_EQ(row(0).substr(0, 10), " F000:  F5");
    const uint64_t before = z80_state.cycles;
    monitor_update();
    EXPECT_GT(z80_state.cycles, before); // the reads cost the area's wait states
}

TEST_F(MonitorRun, F8WritesTheMemoryImage) {
    const fs::path old_dir = fs::current_path();
    const fs::path dir =
        fs::temp_directory_path() / ("prismora_monitor_f8_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    memory[0x5123] = 0xA7;
    EXPECT_EQ(monitor_key(MONITOR_KEY_F8), 1);
    EXPECT_EQ(fs::file_size(dir / "memdump.bin"), 0x10000u);
    fs::current_path(old_dir);
    fs::remove_all(dir);
}
