// SPDX-License-Identifier: GPL-3.0-or-later
// Band-limited steps: how a sound source whose output is a staircase (levels that change at
// exact moments, between the 48000 Hz samples) becomes samples without aliasing.
//
// A source records each change of its level as a step of some height at a position in output
// samples, and reads back the staircase as it sounds through a low-pass filter that passes
// 0..16 kHz flat (18 kHz at -0.4 dB, 20 kHz at -2.4 dB) and stops everything above 28 kHz by
// 78 dB or more, so that no harmonic above half the sample rate folds back below 20 kHz.
// Each step is drawn as the filter's step response (a windowed sinc integrated, BLIP_TAPS
// samples long) placed at the step's exact position; 64 tabulated phases and linear
// interpolation between them place it to far better than a hundredth of a sample.
//
// Units: positions are in output samples, 0.0 being the moment of the next sample to be read;
// a step may lie anywhere in [0, BLIP_MAX_READ + 1). Heights are in 16-bit sample units. What
// is read back is delayed by BLIP_DELAY samples (0.21 ms), the same for every source, so that
// sources stay aligned with each other. Once a level has stopped changing it reads back
// exactly: however long a source runs, its settled levels do not drift.
//
//     BlipBuffer b;  blip_clear(b);
//     blip_add_step(b, 3.25, 4096);   // the level rises by 4096, 3.25 samples from now
//     blip_read(b, out, 960);         // the next 960 samples; position 0 moves on by 960
#pragma once
#include <cstdint>

constexpr uint32_t BLIP_DELAY = 10;                // half the kernel's length, in samples
constexpr uint32_t BLIP_TAPS = 2 * BLIP_DELAY + 4; // samples one step touches (the last two
                                                   // stay 0: four at a time for the vector unit)
constexpr uint32_t BLIP_MAX_READ = 960;            // samples per blip_read at most
constexpr uint32_t BLIP_MOVE_AT = 1024; // read position at which what is pending moves to the front
constexpr uint32_t BLIP_SIZE = 2048;    // room for BLIP_MOVE_AT + BLIP_MAX_READ + 1 + BLIP_TAPS

struct BlipBuffer {
    float pending[BLIP_SIZE];  // per sample: the change it brings; read from `read` on, 0 behind
    uint32_t read;             // the entry of the next sample to read
    uint32_t touched;          // one past the last entry a step has reached (at least `read`)
    double sum;                // the running sum: the value of the last sample read
    int64_t level;             // the exact sum of every step added
    double last_position;      // the latest step's position; a later step never lies before
};

// Silence: level 0, nothing pending.
void blip_clear(BlipBuffer& b);
// A step of `height` at `position` samples from the read position. A position before an
// earlier step's is moved to that step's (the level's history is never rewritten); one beyond
// BLIP_MAX_READ + 1 is moved back to that limit.
void blip_add_step(BlipBuffer& b, double position, int32_t height);
// The next count samples (count <= BLIP_MAX_READ), as 16-bit values (two's complement where
// the filter's ripple dips below 0), and the read position moves on by count.
void blip_read(BlipBuffer& b, uint16_t* out, uint32_t count);

class StateIo;
// The buffer written to or read from a machine state (machine/state_io.h): its positions and
// the live entries. Loading answers false for positions or values it cannot hold.
bool blip_state(StateIo& io, BlipBuffer& b);
