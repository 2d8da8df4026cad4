// The YM2149 (AY-3-8910 compatible) sound generator: three tone channels, noise, envelopes
// and two I/O ports. Port F8h selects a register, F9h writes or reads it.
//
// The generators run at the mixer's 48000 Hz. Periods and phase accumulators are kept scaled
// by 256; each output sample adds `cycles_per_sample` (clock * 32 / 48000, 1478 at 2216750 Hz)
// to the tone and noise counters and `envelopecycles_per_sample` (clock / 48000, 46) to the
// envelope counter. A tone period of p therefore sounds at clock / (16 * p) Hz, and one
// envelope ramp of period e lasts 256 * e / clock seconds. Every register write first lets
// the mixer catch up to z80_state.cycles, so the change lands on the right sample.
//
//     ym2149_init(2216750);             // also joins the mixer the first time
//     ym2149_register_select(7); ym2149_write(0x3E);   // tone A on
//     ym2149_register_select(8); ym2149_write(15);     // volume A 15
#pragma once
#include <cstdint>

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
};

extern Ay ay;
extern SoundSource ym2149;
extern uint32_t cycles_per_sample;
extern uint32_t envelopecycles_per_sample;
extern uint32_t shift_reg;
extern const uint16_t amplitude[32];

void ym2149_init(uint32_t clock_hz);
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
// The source's generate: count samples of the three channels summed (at most 24573).
void ym2149_calc_output(uint16_t* buffer, uint32_t count);
