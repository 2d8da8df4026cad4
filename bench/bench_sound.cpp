// SPDX-License-Identifier: GPL-3.0-or-later
// The sound path per emulated second: the YM2149 and the beeper mixed, filtered and handed to
// a driver, at the standard clock of 2216750 Hz (50 frames of 44335 cycles).
#include <benchmark/benchmark.h>
#include <cmath>

#include "core/cpu.h"
#include "sound/beeper.h"
#include "sound/sound.h"
#include "sound/ym2149.h"

namespace {

constexpr uint64_t kClock = 2216750;
constexpr uint64_t kFrameCycles = 44335;

void setup_machine_sound() {
    static bool done = false;
    if (done) return;
    done = true;
    z80_init(static_cast<uint32_t>(kClock));
    ym2149_init(static_cast<uint32_t>(kClock));
    beeper_init();
    sound_null_driver_init();
    sound_init();
}

void write_reg(uint32_t r, uint32_t v) {
    ym2149_register_select(r);
    ym2149_write(v);
}

// A busy tune: three tones, the envelope on channel B, a beeper toggling at 1 kHz, and the
// pitch of channel A changing 20 times per frame; state.range(0) is the generator's mixer
// register: 0x18 with noise on channel C all the time (the heaviest case for band-limited
// steps: some 28000 changes a second), 0x38 without noise, 0x3F with every tone and noise
// gated off.
uint32_t unknown_position() { return SOUND_POSITION_UNKNOWN; }

void BM_MixerPerEmulatedSecond(benchmark::State& state) {
    setup_machine_sound();
    // A driver that cannot tell its position: the controller answers 1 every time, so every
    // sample is made (against the null driver it would keep dropping).
    OutputDriver steady = null_driver;
    steady.name = "steady";
    steady.get_current_position = unknown_position;
    sound_register_driver(&steady);
    write_reg(0, 100);
    write_reg(2, 150);
    write_reg(4, 77);
    write_reg(6, 5);
    write_reg(7, static_cast<uint32_t>(state.range(0)));
    write_reg(8, 15);
    write_reg(9, 16);
    write_reg(10, 12);
    write_reg(11, 0);
    write_reg(12, 8);
    write_reg(13, 14);
    int beep = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < 50; frame++) {
            const uint64_t base = z80_state.cycles;
            for (int k = 0; k < 40; k++) { // beeper edges every 1108 cycles (about 1 kHz)
                z80_state.cycles = base + static_cast<uint64_t>(k) * 1108;
                if (k % 2 == 0) write_reg(0, static_cast<uint32_t>(90 + k));
                sound_update(z80_state.cycles);
                beeper_set_level(static_cast<uint32_t>(beep ^= 1));
            }
            z80_state.cycles = base + kFrameCycles;
            sound_flush(z80_state.cycles);
        }
        benchmark::DoNotOptimize(sound_mixer.sound_buffer[0]);
    }
    sound_null_driver_init();
    state.SetLabel("one iteration = one emulated second");
}
BENCHMARK(BM_MixerPerEmulatedSecond)
    ->ArgName("mixer")
    ->Arg(0x18)
    ->Arg(0x38)
    ->Arg(0x3F)
    ->Unit(benchmark::kMillisecond);

// The generator alone: 48000 samples with every channel busy: three tones, each with the
// noise and the envelope.
void BM_Ym2149PerEmulatedSecond(benchmark::State& state) {
    setup_machine_sound();
    write_reg(0, 100);
    write_reg(2, 150);
    write_reg(4, 77);
    write_reg(6, 5);
    write_reg(11, 0);
    write_reg(12, 8);
    write_reg(13, 14);
    write_reg(7, 0x00);
    write_reg(8, 16);
    write_reg(9, 16);
    write_reg(10, 16);
    static uint16_t buf[960];
    for (auto _ : state) {
        for (int i = 0; i < 50; i++) ym2149_calc_output(buf, 960);
        benchmark::DoNotOptimize(buf[0]);
    }
}
BENCHMARK(BM_Ym2149PerEmulatedSecond)->Unit(benchmark::kMillisecond);

// A device taking exactly 48000 samples per emulated second.
uint32_t paced_position() {
    const uint64_t samples = z80_state.cycles * 48000 / kClock;
    return static_cast<uint32_t>((samples * 2) % SOUND_RING_BYTES);
}
int paced_writes = 0;
int paced_write(const void*, uint32_t, uint32_t) {
    paced_writes++;
    return 1;
}

// What the controller does per emulated minute at the standard clock against a device taking
// exactly 48000 samples per emulated second, with state.range(0) updates per frame (1: only the
// frame's sound_flush; 40: a register write or beeper edge every 1108 cycles as well). A frame
// yields exactly the 960 samples the device plays in it, so every figure should stay 0 once
// the queue has settled:
// - dropped: updates whose samples the controller dropped (answer 0), and their samples;
// - doubled: boundaries where it emitted an extra fragment (answer 2);
// - skipped: samples never made because one update carried the fragment in progress past a
//   second boundary (the fill step keeps only the remainder), in fragments of 960.
void BM_ControllerCorrectionsPerMinute(benchmark::State& state) {
    setup_machine_sound();
    OutputDriver paced = null_driver;
    paced.name = "paced";
    paced.get_current_position = paced_position;
    paced.write = paced_write;
    const int updates = static_cast<int>(state.range(0));
    int64_t drops = 0, dropped_samples = 0, doubled = 0, skipped_samples = 0, minutes = 0;
    auto update = [&](uint64_t cycles, bool count) {
        const bool dropping = sound_mixer.next_fragment_count == 0;
        const int64_t pos = sound_mixer.sound_update_pos;
        const uint32_t before = sound_mixer.last_sample_pos;
        paced_writes = 0;
        z80_state.cycles = cycles;
        sound_update(cycles);
        const uint32_t n = sound_mixer.last_sample_pos - before;
        if (!count || n == 0) return;
        if (dropping) {
            drops++;
            dropped_samples += n;
        } else if (paced_writes == 2) {
            doubled++;
        } else if (paced_writes == 1) {
            const int64_t made = 960 - pos + (pos + n) % 960;
            skipped_samples += static_cast<int64_t>(n) - made;
        }
    };
    auto run_minute = [&](bool count) {
        for (int frame = 0; frame < 50 * 60; frame++) {
            const uint64_t base = z80_state.cycles;
            for (int k = 1; k < updates; k++) update(base + static_cast<uint64_t>(k) * 1108, count);
            update(base + kFrameCycles, count);
        }
    };
    sound_register_driver(&paced);
    run_minute(false); // from wherever the queue stood to the steady state
    for (auto _ : state) {
        run_minute(true);
        minutes++;
    }
    sound_null_driver_init();
    const double m = static_cast<double>(minutes);
    state.counters["drops"] = static_cast<double>(drops) / m;
    state.counters["dropped_samples"] = static_cast<double>(dropped_samples) / m;
    state.counters["doubled"] = static_cast<double>(doubled) / m;
    state.counters["skipped_fragments"] = static_cast<double>(skipped_samples) / 960.0 / m;
}
BENCHMARK(BM_ControllerCorrectionsPerMinute)
    ->Arg(1)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
