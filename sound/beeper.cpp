// The cassette beeper.
#include "sound/beeper.h"

#include "sound/sound.h"

uint32_t sound_level = 0;
SoundSource beeper = {"beeper", nullptr, beeper_calc_samples, beeper_reset};

void beeper_init() {
    beeper_reset();
    sound_add_source(&beeper);
}

void beeper_reset() { sound_level = 0; }

void beeper_set_level(uint32_t level) { sound_level = level != 0 ? 4096 : 0; }

void beeper_calc_samples(uint16_t* buffer, uint32_t count) {
    const uint16_t v = static_cast<uint16_t>(sound_level);
    for (uint32_t i = 0; i < count; i++) buffer[i] = v;
}
