// SPDX-License-Identifier: GPL-3.0-or-later
// Rewind: while the machine runs, a machine state (machine/machine_state.h) is kept every half
// second of emulated time for the last minute, in memory (at most REWIND_MAX_BYTES, the oldest
// dropped first). Stepping back puts the newest kept state back and forgets it, so that each
// step goes half a second further back; the machine goes on from the state it stands in.
//
// States are not kept while rewind is off (the preference "Rewind"), nor while a video (AVI), a
// sound (WAV) or a tape recording runs: a recording cannot be taken back.
//
//     rewind_frame();          // after each frame the machine ran
//     while (held) rewind_step_back();   // the front end shows each picture
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t REWIND_MAX_BYTES = 64u << 20;
constexpr uint32_t REWIND_SECONDS = 60;

void rewind_set_enabled(uint32_t on); // off forgets the states kept
uint32_t rewind_enabled();
// 1 while states are kept now: rewind is on and no recording runs.
uint32_t rewind_active();
// After each frame: takes a state when half a second of frames has passed since the last.
void rewind_frame();
// Puts the newest kept state back and forgets it: 1, or 0 when none is kept; -1 when the
// state would drop disk changes not saved yet and the question about them was answered
// Cancel (the machine and the states kept stay as they are).
int rewind_step_back();
void rewind_clear();
size_t rewind_count();
size_t rewind_bytes();
