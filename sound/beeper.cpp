// SPDX-License-Identifier: GPL-3.0-or-later
// The cassette beeper.
#include "sound/beeper.h"

#include <algorithm>

#include "machine/state_io.h"
#include "sound/sound.h"

// Turns a two-valued level into band-limited steps that the mixer reads back as samples. Each real
// change is stored in `beeper_steps`, and `sound_level` remembers the last value so the next
// step's height can be worked out.
uint32_t sound_level = 0;
BlipBuffer beeper_steps;
SoundSource beeper = {"beeper", nullptr, beeper_calc_samples, beeper_reset};

void beeper_init() {
    beeper_reset();
    sound_add_source(&beeper);
}

void beeper_reset() {
    sound_level = 0;
    blip_clear(beeper_steps);
}

void beeper_set_level(uint32_t level) {
    const uint32_t now = level != 0 ? 4096 : 0;
    if (now == sound_level) return;
    // The fraction of a sample elapsed at the last sound_update, as 32-bit fixed point: halfway
    // gives 2^31, so `at` is 0.5.
    constexpr uint64_t scale = uint64_t{1} << 32;
    const double at = static_cast<double>(sound_sample_fraction(scale)) / scale;
    // Signed, because a fall from 4096 to 0 is a step of -4096.
    blip_add_step(beeper_steps, at,
                  static_cast<int32_t>(now) - static_cast<int32_t>(sound_level));
    sound_level = now;
}

void beeper_calc_samples(uint16_t* buffer, uint32_t count) {
    while (count > 0) {
        // blip_read takes at most BLIP_MAX_READ samples: 2000 are read as 960, 960 and 80.
        const uint32_t n = std::min<uint32_t>(count, BLIP_MAX_READ);
        blip_read(beeper_steps, buffer, n);
        buffer += n;
        count -= n;
    }
}

// Its part of the machine state: the level and the steps still sounding.
namespace {
// Loading fills these copies, so rejected data leaves the sounding level and steps untouched until
// beeper_apply.
uint32_t loaded_level;
BlipBuffer loaded_steps;

void beeper_save(StateIo& io) {
    io.num(sound_level);
    blip_state(io, beeper_steps);
}
bool beeper_load(StateIo& io) {
    io.num(loaded_level);
    return blip_state(io, loaded_steps) && (loaded_level == 0 || loaded_level == 4096);
}
void beeper_apply() {
    sound_level = loaded_level;
    beeper_steps = loaded_steps;
}
} // namespace

const StatePart beeper_state_part = {{'B', 'E', 'E', 'P'}, beeper_save, beeper_load,
                                     beeper_apply, nullptr};
