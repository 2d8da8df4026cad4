// SPDX-License-Identifier: GPL-3.0-or-later
// The cassette beeper: the cassette output bit (and the sampled tape input bit) heard as a
// square wave. A sound source of the mixer whose level is 0 or 4096 (16-bit sample units);
// the memory map calls sound_update(cycles) and then beeper_set_level(bit) on every change,
// and the change is placed where that cycle falls between the 48000 Hz samples, as a
// band-limited step (sound/blip.h), so its pitch is the processor's to the cycle and its
// harmonics do not alias.
#pragma once
#include <cstdint>

#include "sound/blip.h"

struct SoundSource;

extern SoundSource beeper;
extern uint32_t sound_level;     // 0 or 4096
extern BlipBuffer beeper_steps;  // the level's changes, band-limited

struct StatePart;
// The level and its steps as a part of the machine state (machine/machine_state.h).
extern const StatePart beeper_state_part;

void beeper_init();  // beeper_reset, then joins the mixer (after the YM2149)
void beeper_reset(); // level 0, silent at once
void beeper_set_level(uint32_t level); // 0 or 1, at the moment of the mixer's last update
// The next count samples (BLIP_DELAY samples late, as every source).
void beeper_calc_samples(uint16_t* buffer, uint32_t count);
