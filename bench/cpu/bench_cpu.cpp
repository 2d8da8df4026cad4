// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the processor on flat memory as the emulated clock it sustains, T-states per host
// second (reported as "emulated_clock", e.g. 1.1G/s = 1100 emulated MHz):
// a fixed instruction mix, the same mix with the breakpoint armed at an address the program
// never reaches, and the whole zexdoc exerciser (about 46.7 billion T-states).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "bench/cpu/instruction_mix.h"
#include "tests/cpu/cpm_harness.h"

namespace {

void load_mix() {
    flat_clear();
    const std::vector<uint8_t> code = instruction_mix::code();
    for (size_t k = 0; k < code.size(); ++k) flat_memory[instruction_mix::start + k] = code[k];
    instruction_mix::fill_data(flat_memory);
    z80_init(2216750);
    z80_state.pc = instruction_mix::start;
}

void run_mix(benchmark::State& state, bool breakpoint) {
    load_mix();
    if (breakpoint) z80_cpu_set_breakpoint(0xE000); // never reached
    uint64_t start = z80_state.cycles;
    int32_t left = 0;
    for (auto _ : state) left = z80_run(44335 * 10 + left); // ten frames' worth per call
    double t_states = double(z80_state.cycles - start);
    state.counters["emulated_clock"] = benchmark::Counter(t_states, benchmark::Counter::kIsRate);
    if (z80_state.breakpoint_hit) state.SkipWithError("the breakpoint stopped the mix");
}

void BM_InstructionMix(benchmark::State& state) { run_mix(state, false); }
void BM_InstructionMixWithBreakpointArmed(benchmark::State& state) { run_mix(state, true); }

void BM_Zexdoc(benchmark::State& state) {
    std::string path = std::string(PRISMORA_SHARED_DIR) + "/z80/zexdoc.com";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("zexdoc.com not found in ../shared/z80");
        return;
    }
    double t_states = 0;
    for (auto _ : state) {
        cpm_load(path);
        const CpmRun& run = cpm_run(80'000'000'000ull);
        t_states += double(run.cycles);
        if (!run.finished) state.SkipWithError("zexdoc did not finish");
    }
    state.counters["emulated_clock"] = benchmark::Counter(t_states, benchmark::Counter::kIsRate);
    state.counters["T_states"] = t_states;
}

BENCHMARK(BM_InstructionMix)->MinTime(2.0);
BENCHMARK(BM_InstructionMixWithBreakpointArmed)->MinTime(2.0);
BENCHMARK(BM_Zexdoc)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
