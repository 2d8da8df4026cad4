// SPDX-License-Identifier: GPL-3.0-or-later
// What the breakpoint costs the running machine: one 50 Hz frame (44335 T-states) of a loop in
// RAM through the real memory map, with the breakpoint switched off, and switched on at an
// address the loop never reaches (the comparison runs in front of every instruction).
#include <benchmark/benchmark.h>

#include "core/cpu.h"
#include "machine/mem_cgenie.h"

namespace {

constexpr int32_t frame_cycles = 44335;

void setup_loop() {
    z80_init(2216750);
    // 5000 inc a / 5001 ld (5100h),a / 5004 add hl,bc / 5005 djnz 5000 / 5007 jr 5000
    const uint8_t loop[] = {0x3C, 0x32, 0x00, 0x51, 0x09, 0x10, 0xF9, 0x18, 0xF7};
    for (uint32_t i = 0; i < sizeof loop; ++i) memory[0x5000 + i] = loop[i];
    z80_state.pc = 0x5000;
    z80_state.sp = 0x7F00;
    z80_state.breakpoint_hit = 0;
}

void run_frames(benchmark::State& state) {
    int32_t left = 0;
    uint64_t start = z80_state.cycles;
    for (auto _ : state) {
        left = z80_run(frame_cycles + left);
        benchmark::DoNotOptimize(left);
    }
    state.counters["T-states/s"] = benchmark::Counter(
        static_cast<double>(z80_state.cycles - start), benchmark::Counter::kIsRate);
}

void BM_FrameBreakpointOff(benchmark::State& state) {
    setup_loop();
    z80_state.breakpoint_enabled = 0;
    run_frames(state);
}

void BM_FrameBreakpointOnElsewhere(benchmark::State& state) {
    setup_loop();
    z80_state.breakpoint = 0x9000;
    z80_state.breakpoint_enabled = 1;
    run_frames(state);
    if (z80_state.breakpoint_hit) state.SkipWithError("the loop reached the breakpoint");
}

} // namespace

BENCHMARK(BM_FrameBreakpointOff);
BENCHMARK(BM_FrameBreakpointOnElsewhere);
BENCHMARK_MAIN();
