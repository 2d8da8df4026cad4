// Headless frames per second: the standard machine with the real BASIC ROM idling at its
// "MEM SIZE?" question, the line-based engine, no renderer. One frame is 44335 cycles.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "firmware/firmware.h"
#include "host/host.h"
#include "machine/machine.h"

namespace {
std::string firmware_dir() {
    const char* env = std::getenv("PRISMORA_FIRMWARE");
    std::string dir = (env && *env) ? env : PRISMORA_SHARED_DIR "/firmware";
    return std::filesystem::exists(dir + "/cgenie.rom") ? dir : std::string();
}

void BM_HeadlessFrameAtThePrompt(benchmark::State& state) {
    std::string dir = firmware_dir();
    if (dir.empty()) {
        state.SkipWithError("the machine's BASIC ROM (cgenie.rom) is not present");
        return;
    }
    host = HostSeam{};
    firmware_set_override_dir(dir);
    machine_init();
    machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    for (int i = 0; i < 150; ++i) machine_run(); // to the question
    for (auto _ : state) machine_run();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrameAtThePrompt)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
