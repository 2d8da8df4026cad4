// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the sampled tape in the frame path: a played WAV tape read as the ROM's wait loop
// reads the cassette port (every 38 cycles), and a recording of a bit that changes every
// half bit cell.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpu.h"
#include "host/host.h"
#include "media/tape.h"

namespace {

constexpr uint64_t clock_hz = 2216750;
// A fiftieth of clock_hz: 2216750 / 50 = 44335.
constexpr uint64_t frame_cycles = 44335;

// The process id keeps two runs at the same time from sharing a file.
std::string temp_path(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("prismora-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

void quiet() {
    host = HostSeam{};
    host.status_text = [](const char*) {};
    host.status_part_text = [](int, const char*) {};
}

// A minute of 16-bit 44.1 kHz square wave.
std::string make_tape() {
    std::string path = temp_path("play.wav");
    const uint32_t rate = 44100, frames = rate * 60;
    std::vector<uint8_t> f;
    // Low byte first, as WAV needs, whatever the host's byte order.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto put16 = [&](uint32_t v) { f.push_back(static_cast<uint8_t>(v)); f.push_back(static_cast<uint8_t>(v >> 8)); };
    for (char c : std::string("RIFF")) f.push_back(static_cast<uint8_t>(c));
    // The RIFF size leaves out its own eight bytes: 44 header bytes less 8 is 36, plus 5292000
    // bytes of samples.
    put32(36 + frames * 2);
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
    put32(16); put16(1); put16(1); put32(rate); put32(rate * 2); put16(2); put16(16);
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    put32(frames * 2);
    // The level flips every 21 samples, so a period is 42 samples and the tone 44100 / 42 = 1050
    // Hz. The cast keeps the two's complement bits: -12000 is stored as 0xD120.
    for (uint32_t i = 0; i < frames; ++i) put16((i / 21) & 1 ? 12000 : static_cast<uint16_t>(-12000));
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
    return path;
}

void BM_PlayFramePolledEvery38Cycles(benchmark::State& state) {
    quiet();
    z80_state.clock = clock_hz;
    std::string path = make_tape();
    tape_open_wav(path.c_str());
    uint64_t cycle = 0, started = 0;
    tape_set_motor(1, cycle);
    for (auto _ : state) {
        // Each pass makes 1167 reads and ends at 44346 cycles, 11 past the frame; the next end is
        // counted from there, so the spacing stays 38.
        for (uint64_t end = cycle + frame_cycles; cycle < end; cycle += 38)
            benchmark::DoNotOptimize(tape_load_wav(cycle));
        tape_update_counter(cycle);
        // 50 seconds of the minute played: from the start again
        if (cycle - started > 50 * clock_hz) {
            // Turning back after 50 seconds, here 2500 passes, leaves ten seconds of tape in hand,
            // so the reads stay inside the recording.
            tape_rewind();
            // Sets the processor's cycle count and passes the same value on, so the restarted
            // motor and the reads share one time.
            tape_set_motor(1, z80_state.cycles = cycle);
            started = cycle;
        }
    }
    state.SetLabel("one 50 Hz frame");
    tape_close_all();
    std::remove(path.c_str());
}
BENCHMARK(BM_PlayFramePolledEvery38Cycles);

void BM_RecordFrameOfBitCells(benchmark::State& state) {
    quiet();
    z80_state.clock = clock_hz;
    std::string path = temp_path("rec.wav");
    z80_state.cycles = 0;
    tape_create_wav(path.c_str(), 44100);
    uint64_t cycle = 0;
    uint32_t level = 0;
    tape_set_motor(1, cycle);
    for (auto _ : state) {
        // 44 level changes a pass, 1030 cycles apart, the first one to 1.
        for (uint64_t end = cycle + frame_cycles; cycle < end; cycle += 1030)
            tape_save_wav(cycle, level ^= 1);
        tape_update_counter(cycle);
    }
    state.SetLabel("one 50 Hz frame");
    // The loop advanced only the local counter; tape_close_all takes no time argument, so the
    // processor's count is brought level first.
    z80_state.cycles = cycle;
    tape_close_all();
    std::remove(path.c_str());
}
BENCHMARK(BM_RecordFrameOfBitCells);

} // namespace

BENCHMARK_MAIN();
