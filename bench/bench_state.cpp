// SPDX-License-Identifier: GPL-3.0-or-later
// Machine states: taking one and putting one back (each to stay under 200 us), and what
// keeping the rewind states costs a frame on average: frames with rewind on against frames
// with it off, side by side on the same machine (the cost to stay under 2% of a frame). The
// machine runs the open firmware's prompt with a typed text and a tone playing, in the
// line-based engine; a state is about 180 KB.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/host.h"
#include "host/rewind.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "machine/mem_cgenie.h"

namespace {
void boot() {
    static const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("prismora-bench-state-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    host = HostSeam{};
    host.status_text = [](const char*) {};
    firmware_set_override_dir(empty.string());
    memory_reload_firmware();
    machine_init();
    machine_change_cfg(&machine_cfg[0], 1);
    for (int i = 0; i < 50; ++i) machine_run();
    keyboard_type_text("HELP\rD 0 400\rHELP\r");
    const uint8_t regs[][2] = {{0, 0x40}, {7, 0x3E}, {8, 0x10}, {11, 0x40}, {13, 0x0E}};
    for (const auto& r : regs) z80_out(0xF8, r[0]), z80_out(0xF9, r[1]);
    for (int i = 0; i < 20; ++i) machine_run();
    std::filesystem::remove_all(empty);
}

void BM_TakeState(benchmark::State& state) {
    boot();
    std::vector<uint8_t> s;
    for (auto _ : state) machine_state_take(s);
    state.counters["bytes"] = static_cast<double>(s.size());
}
BENCHMARK(BM_TakeState)->Unit(benchmark::kMicrosecond);

void BM_RestoreState(benchmark::State& state) {
    boot();
    std::vector<uint8_t> s;
    machine_state_take(s);
    std::string why;
    for (auto _ : state)
        if (!machine_state_restore(s.data(), s.size(), why)) state.SkipWithError(why.c_str());
}
BENCHMARK(BM_RestoreState)->Unit(benchmark::kMicrosecond);

// The same frames with and without rewind; the difference over the frame is the cost.
void frames(benchmark::State& state, uint32_t rewind) {
    boot();
    rewind_set_enabled(rewind);
    for (auto _ : state) {
        machine_run();
        rewind_frame();
    }
    state.counters["states"] = static_cast<double>(rewind_count());
    rewind_set_enabled(1);
}
void BM_FrameRewindOff(benchmark::State& state) { frames(state, 0); }
void BM_FrameRewindOn(benchmark::State& state) { frames(state, 1); }
BENCHMARK(BM_FrameRewindOff)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FrameRewindOn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace
BENCHMARK_MAIN();
