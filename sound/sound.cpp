// Placeholder mixer: silent until the mixer is built.
#include "sound/sound.h"

void sound_init() {}
void sound_reset() {}
void sound_set_freq(uint32_t) {}
void sound_update(uint64_t) {}
void sound_flush(uint64_t) {}
