// SPDX-License-Identifier: GPL-3.0-or-later
// The YM2149 (AY-3-8910 compatible) sound generator: three tone channels, noise, envelopes
// and two I/O ports. Port F8h selects a register, F9h writes or reads it.
//
// The generators run at the chip's own rate, one tick per 8 clock cycles (277 kHz at
// 2216750 Hz). Periods and phase accumulators are kept scaled by 256: each tick adds 256 to the
// tone and noise counters and 8 (clock cycles) to the envelope counter. A tone period of p
// therefore sounds at clock / (16 * p) Hz, the noise register shifts every p ticks (twice a
// tick for 0), and one envelope ramp of period e lasts 256 * e / clock seconds. The output is
// a staircase, the three channels' levels summed, whose every step is placed where its tick
// falls between the 48000 Hz samples and drawn band-limited (sound/blip.h), so that high notes
// do not alias. Only the ticks where something audible can change are visited; the rest are
// counted in one go.
//
// Every register write first lets the mixer catch up to z80_state.cycles, runs the generators
// up to that very cycle (the mixer's fraction of a sample) and places the change there.
//
//     ym2149_init(2216750);             // also joins the mixer the first time
//     ym2149_register_select(7); ym2149_write(0x3E);   // tone A on
//     ym2149_register_select(8); ym2149_write(15);     // volume A 15
#pragma once
#include <cstdint>

#include "sound/blip.h"

struct SoundSource;

struct AyTone {
    uint32_t period;  // 12-bit period * 256 (fine in bits 8-15, coarse in bits 16-19)
    int volume;       // fixed amplitude 0..15
    int env_enabled;  // 16 when the channel follows the envelope, else 0
    uint32_t counter; // phase accumulator
    int output;       // square wave level, 0 or 1
};

struct Ay {
    AyTone tone[3];
    int noise_period;  // period * 256; 0 is stored as 128
    int noise_counter;
    int noise_output;  // 0 or 1
    int mixer;         // register 7 bits 0-5: tone disable A,B,C then noise disable A,B,C
    int env_period;    // period * 256; 0 is stored as 128
    int env_shape;     // 0..15
    int env_counter;
    int env_step;      // +1, -1 or 0
    int env_base;      // 0 or 31
    uint8_t port_input[2]; // last byte read from port A / B in input mode
    uint32_t selected;     // latched register number, 0..255
    uint8_t regs[16];      // the register file as last written
    uint8_t (*port_read[2])();
    void (*port_write[2])(uint8_t value);
    // The generators' time base and output.
    uint32_t clock_hz;  // the chip's clock
    uint32_t rate_hz;   // output samples per second
    uint64_t tick_time; // when the next tick comes, counted from the moment of the next sample
                        // to be made, in 1/clock_hz of a sample period
    uint64_t ticks;     // ticks run since the clock was set
    // The parts (tone A, B, C, noise, envelope): the tick each one's counters above stand at
    // (the last one at which it could change the output), and the tick of its next such
    // change, ~0 for a part that cannot be heard as the registers are. ym2149_sync brings
    // every part up to `ticks`.
    uint64_t since[5];
    uint64_t next[5];
    uint32_t noise_shifts; // shifts of the noise register by next[AY_NOISE]
    bool planned;          // next[] and env_now hold for the registers as they are
    int env_now;           // the envelope's level / 8 as of since[AY_ENVELOPE]
    int level;             // the output now: the channels' contributions summed, 0..24573
    BlipBuffer out;        // the output's steps
};

enum { AY_NOISE = 3, AY_ENVELOPE = 4 }; // the parts after the tone channels 0..2

extern Ay ay;

struct StatePart;
// The chip as a part of the machine state (machine/machine_state.h).
extern const StatePart ym2149_state_part;
extern SoundSource ym2149;
extern uint32_t shift_reg;
extern const uint16_t amplitude[32];

void ym2149_init(uint32_t clock_hz);
// The chip's clock and the output's sample rate, in Hz.
void ym2149_set_clock(uint32_t clock_hz, uint32_t rate);
void ym2149_reset();
void ym2149_register_select(uint32_t value);
void ym2149_write(uint32_t value);
void ym2149_write_register(uint32_t reg, uint32_t value);
uint32_t ym2149_read();
// Port A is 0, port B 1 (port & 1). A write hook receives the byte written to register 14
// or 15; a read hook returns the byte the port presents.
void ym2149_set_port_write_callback(uint32_t port, void (*hook)(uint8_t value));
void ym2149_set_port_read_callback(uint32_t port, uint8_t (*hook)());
// The noise shift register advanced by one step or by `steps` steps (the same sequence);
// each returns the last bit shifted out.
int ym2149_shift_noise_one();
int ym2149_shift_noise(uint32_t steps);
// Brings every counter of `ay` up to the last tick run (register writes do it themselves).
void ym2149_sync();
// The source's generate: the next count samples of the three channels summed (levels up to
// 24573, band-limited, BLIP_DELAY samples late).
void ym2149_calc_output(uint16_t* buffer, uint32_t count);
