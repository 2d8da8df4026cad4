// The cassette beeper.
#include "sound/beeper.h"

#include <algorithm>

#include "sound/sound.h"

uint32_t sound_level = 0;
BlipBuffer beeper_steps;
SoundSource beeper = {"beeper", nullptr, beeper_calc_samples, beeper_reset};

void beeper_init() {
    beeper_reset();
    sound_add_source(&beeper);
}

void beeper_reset() {
    // The level and the step buffer must be cleared together: the next step's height is measured
    // from sound_level, while the buffer settles on the sum of its step heights.
    sound_level = 0;
    blip_clear(beeper_steps);
}

void beeper_set_level(uint32_t level) {
    const uint32_t now = level != 0 ? 4096 : 0;
    if (now == sound_level) return;
    constexpr uint64_t scale = uint64_t{1} << 32;
    const double at = static_cast<double>(sound_sample_fraction(scale)) / scale;
    // Both operands are made signed before subtracting, so switching off gives -4096 rather than a
    // wrapped unsigned number.
    blip_add_step(beeper_steps, at,
                  static_cast<int32_t>(now) - static_cast<int32_t>(sound_level));
    sound_level = now;
}

void beeper_calc_samples(uint16_t* buffer, uint32_t count) {
    while (count > 0) {
        const uint32_t n = std::min<uint32_t>(count, BLIP_MAX_READ);
        blip_read(beeper_steps, buffer, n);
        buffer += n;
        count -= n;
    }
}
