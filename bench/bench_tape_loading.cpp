// SPDX-License-Identifier: GPL-3.0-or-later
// Fast tape loading: a 16 KB machine-code program recorded by the emulator at 2193 samples a
// second, autostarted with --headless --realtime. The machine time of the load is the frames
// from the start until the tape's motor stops (found in a first, unpaced run in this process);
// the benchmark runs the program for exactly that many frames and reports the host time it
// took as a share of that machine time ("ratio"; under 0.1 is a tenth).
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/text_screen.h"
#include "machine/autostart.h"
#include "tests/tape_recorder.h"

namespace {

constexpr uint32_t rate = 2193;
constexpr uint32_t start_frames = 100; // the autostart's own frames before the loop counts

struct Load {
    std::string path;
    uint64_t frames = 0; // loop frames until the motor stopped
    ~Load() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

Load make_load() {
    host = HostSeam{};
    host.status_text = [](const char*) {};
    host.status_part_text = [](int, const char*) {};
    Load load;
    load.path = (std::filesystem::temp_directory_path() /
                 ("prismora-bench-load-" + std::to_string(getpid()) + ".wav"))
                    .string();
    using namespace tape_recordings;
    machine_boot("");
    std::vector<uint8_t> code = padded_message_program("LOADED", 16384 - 30);
    if (!record_cas(system_cas("BIG", code, 0x7000), load.path, rate, 8)) return load;
    machine_boot("");
    if (!autostart_file_completely(load.path.c_str())) return load;
    bool rolled = false;
    while (load.frames < 20000) {
        machine_run();
        tape_update_counter(z80_state.cycles);
        ++load.frames;
        rolled = rolled || tape_get_motor();
        if (rolled && !tape_get_motor()) break;
    }
    // The program has loaded and runs.
    for (int i = 0; i < 50 && text_screen_bytes("\n").find("LOADED") == std::string::npos; ++i)
        machine_run();
    tape_close_all();
    if (text_screen_bytes("\n").find("LOADED") == std::string::npos) load.frames = 0;
    return load; // the file stays until the program ends
}

void BM_FastLoading16KBRecordedAt2193Hz(benchmark::State& state) {
    static const Load load = make_load();
    if (load.frames == 0 || load.frames >= 20000) {
        state.SkipWithError("the recording did not load");
        return;
    }
    const auto none = std::filesystem::temp_directory_path() / "prismora-bench-no-firmware";
    std::filesystem::create_directories(none);
    const std::string cmd = "env PRISMORA_FIRMWARE=" + none.string() + " XDG_DATA_HOME=" +
                            none.string() + " XDG_DATA_DIRS=" + none.string() + " " +
                            PRISMORA_BINARY + " --headless --realtime --firmware " + none.string() +
                            " --frames " + std::to_string(load.frames) + " " + load.path +
                            " >/dev/null 2>&1";
    double host_seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int st = std::system(cmd.c_str());
        host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("the run failed");
        state.SetIterationTime(host_seconds);
    }
    const double machine_seconds = (load.frames + start_frames) / 50.0;
    state.counters["machine_s"] = machine_seconds;
    state.counters["host_s"] = host_seconds;
    state.counters["ratio"] = host_seconds / machine_seconds;
    state.SetLabel("host time / machine time of the load");
}
BENCHMARK(BM_FastLoading16KBRecordedAt2193Hz)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
