// SPDX-License-Identifier: GPL-3.0-or-later
// Headless frames per second: the standard machine with the real BASIC ROM idling at its
// "MEM SIZE?" question, the line-based engine. One frame is 44335 cycles. The first figure is
// the machine alone; the second adds the picture as it is drawn for every frame shown.
//
// Then the processor in the machine against the same processor on flat memory, in this one
// run: first the instruction mix with the core's page tables pointed at a flat 64 KB image
// (no wait states, no device: the core alone), then the machine idling at the question and
// running a machine-code game (tests/game_program.h). Each reports the emulated clock it
// sustains (T-states per host second) and the machine's as a share of the flat figure
// ("of_flat"; 0.75 is 75%).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/cpu/instruction_mix.h"
#include "core/cpu.h"
#include "core/memory_pages.h"
#include "firmware/firmware.h"
#include "host/display.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "tests/game_program.h"

namespace {
std::string firmware_dir() {
    const char* env = std::getenv("PRISMORA_FIRMWARE");
    std::string dir = (env && *env) ? env : PRISMORA_SHARED_DIR "/firmware";
    return std::filesystem::exists(dir + "/cgenie.rom") ? dir : std::string();
}

bool boot_to_prompt(benchmark::State& state) {
    std::string dir = firmware_dir();
    if (dir.empty()) {
        state.SkipWithError("the machine's BASIC ROM (cgenie.rom) is not present");
        return false;
    }
    host = HostSeam{};
    firmware_set_override_dir(dir);
    machine_init();
    machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    for (int i = 0; i < 150; ++i) machine_run(); // to the question
    return true;
}

void count_frames(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HeadlessFrameAtThePrompt(benchmark::State& state) {
    if (!boot_to_prompt(state)) return;
    for (auto _ : state) machine_run();
    count_frames(state);
}
BENCHMARK(BM_HeadlessFrameAtThePrompt)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_HeadlessFrameWithPicture(benchmark::State& state) {
    if (!boot_to_prompt(state)) return;
    recreate_bitmap(0, 8);
    for (auto _ : state) {
        machine_run();
        update_screen(1);
    }
    count_frames(state);
}
BENCHMARK(BM_HeadlessFrameWithPicture)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

double flat_clock; // T-states per second of the core on flat memory, from the first of these

void BM_CoreOnFlatMemory(benchmark::State& state) {
    static uint8_t flat[0x10000];
    for (uint32_t p = 0; p < 256; ++p)
        memory_read_pages[p] = memory_write_pages[p] = {flat + p * 256, 0};
    memory_flat = flat;
    const std::vector<uint8_t> code = instruction_mix::code();
    std::copy(code.begin(), code.end(), flat + instruction_mix::start);
    instruction_mix::fill_data(flat);
    z80_init(2216750);
    z80_state.pc = instruction_mix::start;
    const uint64_t start = z80_state.cycles;
    int32_t left = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) left = z80_run(44335 + left);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    flat_clock = double(z80_state.cycles - start) / seconds;
    state.counters["emulated_clock"] =
        benchmark::Counter(double(z80_state.cycles - start), benchmark::Counter::kIsRate);
    memory_build_pages(); // the machine's own tables again
}
BENCHMARK(BM_CoreOnFlatMemory)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void machine_clock(benchmark::State& state) {
    const uint64_t start = z80_state.cycles;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) machine_run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double clock = double(z80_state.cycles - start) / seconds;
    state.counters["emulated_clock"] =
        benchmark::Counter(double(z80_state.cycles - start), benchmark::Counter::kIsRate);
    if (flat_clock > 0) state.counters["of_flat"] = clock / flat_clock;
    count_frames(state);
}

void BM_CoreInMachineIdle(benchmark::State& state) {
    if (!boot_to_prompt(state)) return;
    machine_clock(state);
}
BENCHMARK(BM_CoreInMachineIdle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_CoreInMachineGame(benchmark::State& state) {
    if (!boot_to_prompt(state)) return;
    const std::vector<uint8_t> code = game_program::code();
    std::copy(code.begin(), code.end(), memory + game_program::start);
    z80_state.pc = game_program::start;
    for (int i = 0; i < 10; ++i) machine_run();
    machine_clock(state);
}
BENCHMARK(BM_CoreInMachineGame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
