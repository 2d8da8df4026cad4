// The cassette beeper: the cassette output bit (and the sampled tape input bit) heard as a
// square wave. A sound source of the mixer whose level is 0 or 4096 (16-bit sample units);
// the memory map calls sound_update(cycles) and then beeper_set_level(bit) on every change,
// so each edge falls on the right sample without a time base of its own.
#pragma once
#include <cstdint>

struct SoundSource;

extern SoundSource beeper;
extern uint32_t sound_level; // 0 or 4096

void beeper_init();  // beeper_reset, then joins the mixer (after the YM2149)
void beeper_reset(); // level 0
void beeper_set_level(uint32_t level); // 0 or 1
void beeper_calc_samples(uint16_t* buffer, uint32_t count);
