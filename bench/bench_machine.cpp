// Headless frames per second: the standard machine with the real BASIC ROM idling at its
// "MEM SIZE?" question, the line-based engine. One frame is 44335 cycles. The first figure is
// the machine alone; the second adds the picture as the headless runner draws it each frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "firmware/firmware.h"
#include "host/display.h"
#include "host/host.h"
#include "machine/machine.h"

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
} // namespace

BENCHMARK_MAIN();
