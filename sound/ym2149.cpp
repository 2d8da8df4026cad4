// The YM2149 sound generator: register file, ports, tone, noise and envelope generators.
#include "sound/ym2149.h"

#include "core/cpu.h"
#include "sound/sound.h"

Ay ay;
uint32_t cycles_per_sample = 0;
uint32_t envelopecycles_per_sample = 0;
// The noise shift register starts full once and is never reset.
uint32_t shift_reg = 0xFFFF;
SoundSource ym2149 = {"YM2149", nullptr, ym2149_calc_output, ym2149_reset};

// Output level per step: fixed volumes use index 2 * volume, the envelope its level 0..31.
const uint16_t amplitude[32] = {
    0,     0,     190,   286,   375,   470,   560,   664,   866,   1130,  1515,
    1803,  2253,  2848,  3351,  3862,  4844,  6058,  7290,  8559,  10474, 12878,
    15297, 17787, 21500, 26172, 30866, 35676, 42664, 50986, 58842, 65535,
};

static bool ym_onetime_init_done = false;

static void ym2149_onetime_init() {
    if (ym_onetime_init_done) return;
    ym_onetime_init_done = true;
    sound_add_source(&ym2149);
}

void ym2149_init(uint32_t clock_hz) {
    ym2149_set_clock(clock_hz, SOUND_SAMPLE_RATE);
    ym2149_onetime_init();
    ym2149_reset();
}

void ym2149_set_clock(uint32_t clock_hz, uint32_t rate) {
    if (rate == 0) return;
    // Unsigned 32-bit with truncating divisions: for clocks below 2^23 Hz these are
    // clock / rate and 32 * clock / rate, rounded to nearest.
    envelopecycles_per_sample = ((clock_hz & 0xFFFFFFu) + rate / 2) / rate;
    cycles_per_sample = ((clock_hz * 512u) / 16u + rate / 2) / rate;
}

void ym2149_reset() {
    for (AyTone& t : ay.tone) {
        t.period = 0;
        t.volume = 0;
        t.env_enabled = 0;
        t.counter = 0;
        t.output = 0;
    }
    ay.selected = 0;
    ay.env_shape = 0;
    ay.env_counter = 0;
    ay.env_step = 1;
    ay.env_base = 0;
    ay.env_period = 256;
    ay.noise_period = 256;
    ay.noise_counter = 256;
    ay.noise_output = 0;
    ay.mixer = 63; // every tone and noise disabled
    ay.port_input[0] = ay.port_input[1] = 0;
}

// ---- the processor's side ----------------------------------------------------------------

void ym2149_register_select(uint32_t value) { ay.selected = value & 0xFF; }

void ym2149_write(uint32_t value) { ym2149_write_register(ay.selected, value); }

void ym2149_write_register(uint32_t reg, uint32_t value) {
    sound_update(z80_state.cycles);
    const uint32_t v = value & 0xFF;
    switch (reg) {
    case 0: case 2: case 4: {
        AyTone& t = ay.tone[reg / 2];
        t.period = (t.period & 0xF0000u) | (v << 8);
        if (t.period == 0) t.period = 256;
        break;
    }
    case 1: case 3: case 5: {
        AyTone& t = ay.tone[(reg - 1) / 2];
        t.period = (t.period & 0xFF00u) | ((v & 15) << 16);
        if (t.period == 0) t.period = 256;
        break;
    }
    case 6:
        ay.noise_period = static_cast<int>((v << 8) & 0x1F00);
        if (ay.noise_period == 0) ay.noise_period = 128; // half a unit: twice as fast as 1
        break;
    case 7: ay.mixer = static_cast<int>(v & 63); break;
    case 8: case 9: case 10: {
        AyTone& t = ay.tone[reg - 8];
        t.volume = static_cast<int>(v & 15);
        t.env_enabled = static_cast<int>(v & 16);
        break;
    }
    case 11:
        ay.env_period = static_cast<int>((((ay.env_period / 256) & 0xFF00) | v) * 256);
        if (ay.env_period == 0) ay.env_period = 128;
        break;
    case 12:
        ay.env_period = static_cast<int>((((ay.env_period / 256) & 0xFF) | (v << 8)) * 256);
        if (ay.env_period == 0) ay.env_period = 128;
        break;
    case 13:
        if (v == 255) break; // leaves the envelope running as it is
        ay.env_shape = static_cast<int>(v & 15);
        if (v & 4) { // the cycle starts with an attack
            ay.env_base = 0;
            ay.env_step = 1;
        } else { // with a decay
            ay.env_step = -1;
            ay.env_base = 31;
        }
        ay.env_counter &= 255; // the ramp restarts, keeping the fraction of a period unit
        break;
    case 14: case 15:
        // The byte goes out whatever the port's direction bit says.
        if (ay.port_write[reg & 1] != nullptr) ay.port_write[reg & 1](static_cast<uint8_t>(v));
        break;
    default: break;
    }
    ay.regs[reg & 15] = static_cast<uint8_t>(v);
}

uint32_t ym2149_read() {
    const uint32_t n = ay.selected;
    switch (n) {
    case 1: case 3: case 5: case 13: return ay.regs[n] & 15;
    case 6: case 8: case 9: case 10: return ay.regs[n] & 31;
    case 14: case 15: {
        const uint32_t p = n & 1;
        if (ay.regs[7] & (0x40 << p)) return ay.regs[n]; // an output: the latched byte
        ay.port_input[p] = ay.port_read[p] != nullptr ? ay.port_read[p]() : 0xFF;
        return ay.port_input[p];
    }
    default: return ay.regs[n & 15];
    }
}

void ym2149_set_port_write_callback(uint32_t port, void (*hook)(uint8_t value)) {
    ay.port_write[port & 1] = hook;
}

void ym2149_set_port_read_callback(uint32_t port, uint8_t (*hook)()) {
    ay.port_read[port & 1] = hook;
}

// ---- the generators ----------------------------------------------------------------------

// The next noise bit: bit 15 out, the feedback 1 - (bit 16 XOR bit 13) in at the bottom.
static inline int update_shift_register() {
    const uint32_t before = shift_reg;
    const int bit = static_cast<int>((before >> 15) & 1);
    shift_reg = (before << 1) | (1u - (((before >> 16) ^ (before >> 13)) & 1u));
    return bit;
}

// What follows the end of a ramp, by shape.
static void ym2149_select_envelope_shape() {
    switch (ay.env_shape) {
    case 8: // the decay repeats
        ay.env_step = -1;
        ay.env_base = 31;
        break;
    case 10: case 14: // the ramp alternates
        ay.env_step = -ay.env_step;
        ay.env_base = 31 - ay.env_base;
        break;
    case 11: case 13: // hold at the top
        ay.env_step = 0;
        ay.env_base = 31;
        break;
    case 12: // the attack repeats
        ay.env_step = 1;
        break;
    default: // 0-7, 9, 15: hold at the bottom
        ay.env_step = 0;
        ay.env_base = 0;
        break;
    }
}

void ym2149_calc_output(uint16_t* buffer, uint32_t count) {
    const uint32_t step = cycles_per_sample;
    const int env_step_cycles = static_cast<int>(envelopecycles_per_sample);
    const int tone_off = ay.mixer;
    const int noise_off = ay.mixer >> 3;
    for (uint32_t i = 0; i < count; i++) {
        ay.env_counter += env_step_cycles;
        if (ay.env_counter >= ay.env_period) {
            ay.env_counter -= ay.env_period;
            ym2149_select_envelope_shape();
        }
        // A ramp up runs through 0..30, a ramp down through 31..1 (division truncates).
        const int e = (ay.env_counter * ay.env_step * 31) / ay.env_period + ay.env_base;
        const uint32_t env_level = amplitude[e & 31];

        ay.noise_counter += static_cast<int>(step);
        while (ay.noise_counter >= ay.noise_period) {
            ay.noise_counter -= ay.noise_period;
            ay.noise_output = update_shift_register();
        }

        uint32_t sum = 0;
        for (int c = 0; c < 3; c++) {
            AyTone& t = ay.tone[c];
            t.counter += step;
            if (t.counter >= t.period) { // at most one period per sample
                t.counter -= t.period;
                t.output ^= 1;
            }
            const int gate = (t.output | ((tone_off >> c) & 1)) &
                             (ay.noise_output | ((noise_off >> c) & 1));
            const uint32_t level = t.env_enabled ? env_level : amplitude[2 * t.volume];
            sum += (level * static_cast<uint32_t>(gate)) / 8;
        }
        buffer[i] = static_cast<uint16_t>(sum);
    }
}
