// The sound path per emulated second: the YM2149 and the beeper mixed, filtered and handed to
// a driver, at the standard clock of 2216750 Hz (50 frames of 44335 cycles).
#include <benchmark/benchmark.h>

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

// A busy tune: three tones, noise on channel C, the envelope on channel B, a beeper toggling
// at 1 kHz, and the pitch of channel A changing 16 times per frame.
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
    write_reg(7, 0x18); // all tones, noise on C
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
BENCHMARK(BM_MixerPerEmulatedSecond)->Unit(benchmark::kMillisecond);

// The generator alone: 48000 samples with every channel busy.
void BM_Ym2149PerEmulatedSecond(benchmark::State& state) {
    setup_machine_sound();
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

// Fragments the controller drops or doubles per emulated minute, with one sound_flush per
// frame (the machine's rhythm). A frame yields about 966 samples against the device's 960, so
// the surplus is also shed without the controller: when an update carries the fragment in
// progress past a second boundary, the samples beyond the one emitted fragment are never
// made ("skipped").
void BM_ControllerCorrectionsPerMinute(benchmark::State& state) {
    setup_machine_sound();
    OutputDriver paced = null_driver;
    paced.name = "paced";
    paced.get_current_position = paced_position;
    paced.write = paced_write;
    int64_t dropped = 0, doubled = 0, skipped = 0, minutes = 0;
    const double samples_per_cycle = 48000.0 / (static_cast<double>(z80_state.cycles_per_line) *
                                                 15625.0);
    for (auto _ : state) {
        sound_register_driver(&paced);
        for (int frame = 0; frame < 50 * 60; frame++) {
            paced_writes = 0;
            const bool dropping = sound_mixer.next_fragment_count == 0;
            const uint32_t pos_before = sound_mixer.sound_update_pos;
            z80_state.cycles += kFrameCycles;
            const uint32_t n =
                static_cast<uint32_t>(static_cast<double>(z80_state.cycles) * samples_per_cycle +
                                      0.5) -
                sound_mixer.last_sample_pos;
            sound_flush(z80_state.cycles);
            if (dropping) dropped++;
            if (paced_writes == 2) doubled++;
            if (!dropping && paced_writes == 1 && pos_before + n >= 1920) skipped++;
        }
        minutes++;
    }
    sound_null_driver_init();
    state.counters["dropped_per_minute"] =
        benchmark::Counter(static_cast<double>(dropped) / static_cast<double>(minutes));
    state.counters["doubled_per_minute"] =
        benchmark::Counter(static_cast<double>(doubled) / static_cast<double>(minutes));
    state.counters["skipped_per_minute"] =
        benchmark::Counter(static_cast<double>(skipped) / static_cast<double>(minutes));
}
BENCHMARK(BM_ControllerCorrectionsPerMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
