// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-process headless speed with the real BASIC ROM, line-based engine: the program run as
// `prismora --headless --frames N ...` in a child process, its user + system time. Three runs:
// BASIC idle at its "MEM SIZE?" question (60000 frames), the machine-code game of
// bench/game.asm (30000 frames), and a 4 KB machine-code tape recorded at 44100 Hz loading
// from its WAV file (the frames until the motor stops).
//
// With PRISMORA_BASELINE set to another build's prismora, every iteration runs that program
// too, alternately with this build's, on the same files; "speedup" is the baseline's median
// time over this build's (2.5 is two and a half times as fast).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "machine/autostart.h"
#include "tests/tape_recorder.h"

namespace {

std::string firmware_dir() {
    const char* env = std::getenv("PRISMORA_FIRMWARE");
    std::string dir = (env && *env) ? env : PRISMORA_SHARED_DIR "/firmware";
    return std::filesystem::exists(dir + "/cgenie.rom") ? dir : std::string();
}

std::filesystem::path work_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("prismora-bench-headless-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// The folder goes when the program ends.
struct Cleanup {
    std::filesystem::path dir = work_dir();
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
} cleanup;

// CPU seconds (user + system) of one run of `binary` with `args`, or a negative figure when it
// failed.
double run_child(const std::string& binary, const std::vector<std::string>& args) {
    std::vector<std::string> all = {binary, "--headless", "--config",
                                    (work_dir() / "prismora.ini").string(), "--firmware",
                                    firmware_dir()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage use = {};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void run_whole(benchmark::State& state, const std::vector<std::string>& args) {
    if (firmware_dir().empty()) {
        state.SkipWithError("the machine's BASIC ROM (cgenie.rom) is not present");
        return;
    }
    const char* baseline = std::getenv("PRISMORA_BASELINE");
    std::vector<double> ours, theirs;
    auto run_baseline = [&] {
        if (!baseline || !*baseline) return;
        double t = run_child(baseline, args);
        if (t < 0) state.SkipWithError("the baseline's run failed");
        theirs.push_back(t);
    };
    bool baseline_first = true; // the order alternates from one iteration to the next
    for (auto _ : state) {
        if (baseline_first) run_baseline();
        double t = run_child(PRISMORA_BINARY, args);
        if (t < 0) state.SkipWithError("the run failed");
        ours.push_back(t);
        state.SetIterationTime(t);
        if (!baseline_first) run_baseline();
        baseline_first = !baseline_first;
    }
    state.counters["host_s"] = median(ours);
    if (!theirs.empty()) {
        state.counters["baseline_s"] = median(theirs);
        state.counters["speedup"] = median(theirs) / median(ours);
    }
}

void BM_HeadlessIdle(benchmark::State& state) { run_whole(state, {"--frames", "60000"}); }
BENCHMARK(BM_HeadlessIdle)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_HeadlessGame(benchmark::State& state) {
    run_whole(state, {"--frames", "30000", PRISMORA_GAME_CMD});
}
BENCHMARK(BM_HeadlessGame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The recording and the frames its load takes, made once in this process.
struct Tape {
    std::string path;
    uint64_t frames = 0;
};

Tape make_tape() {
    using namespace tape_recordings;
    host = HostSeam{};
    host.status_text = [](const char*) {};
    host.status_part_text = [](int, const char*) {};
    Tape tape;
    tape.path = (work_dir() / "tape.wav").string();
    machine_boot(firmware_dir());
    std::vector<uint8_t> code = padded_message_program("LOADED", 4096 - 30);
    if (!record_cas(system_cas("GAME", code, 0x7000), tape.path, 44100, 16)) return tape;
    machine_boot(firmware_dir());
    if (!autostart_file_completely(tape.path.c_str())) return tape;
    bool rolled = false;
    for (uint64_t n = 0; n < 20000; ++n) {
        machine_run();
        tape_update_counter(z80_state.cycles);
        rolled = rolled || tape_get_motor();
        if (rolled && !tape_get_motor()) {
            tape.frames = n + 100; // the headless run's autostart frames come first
            break;
        }
    }
    tape_close_all();
    return tape;
}

void BM_HeadlessWavLoading(benchmark::State& state) {
    if (firmware_dir().empty()) {
        state.SkipWithError("the machine's BASIC ROM (cgenie.rom) is not present");
        return;
    }
    static const Tape tape = make_tape();
    if (tape.frames == 0) {
        state.SkipWithError("the recording did not load");
        return;
    }
    run_whole(state, {"--frames", std::to_string(tape.frames), tape.path});
    state.counters["frames"] = double(tape.frames);
}
BENCHMARK(BM_HeadlessWavLoading)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
