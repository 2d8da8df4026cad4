// The sound mixer: turns the states of its sources (the YM2149 and the cassette beeper) into
// a 48000 Hz stream of 16-bit mono samples, following the processor's cycle counter, and
// hands it to the output driver in fragments of 960 samples (one 50 Hz frame).
#pragma once
#include <cstdint>

void sound_init();
void sound_reset();
void sound_set_freq(uint32_t clock_hz);
// Generates every sample up to `cycle` (a value of z80_state.cycles).
void sound_update(uint64_t cycle);
void sound_flush(uint64_t cycle);
