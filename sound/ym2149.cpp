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

// k steps of update_shift_register at once (1 <= k <= 14), returning the last bit out. For
// such k every feedback bit still comes from bits 16..3 of the starting value, so the k new
// bits are one XOR of two shifted copies: feedback j (0-based) is made of bits 16 - j and
// 13 - j and lands at bit k - 1 - j. The last bit out is bit 16 - k of the starting value.
static inline int update_shift_register_times(uint32_t k) {
    const uint32_t r = shift_reg;
    const uint32_t fresh = ~((r >> (17 - k)) ^ (r >> (14 - k))) & ((1u << k) - 1u);
    shift_reg = (r << k) | fresh;
    return static_cast<int>((r >> (16 - k)) & 1);
}

int ym2149_shift_noise(uint32_t steps) {
    int bit = 0;
    while (steps > 14) {
        bit = update_shift_register_times(14);
        steps -= 14;
    }
    if (steps > 0) bit = update_shift_register_times(steps);
    return bit;
}

int ym2149_shift_noise_one() { return update_shift_register(); }

// What follows the end of a ramp, by shape.
static inline void ym2149_select_envelope_shape(int shape, int& step, int& base) {
    switch (shape) {
    case 8: // the decay repeats
        step = -1;
        base = 31;
        break;
    case 10: case 14: // the ramp alternates
        step = -step;
        base = 31 - base;
        break;
    case 11: case 13: // hold at the top
        step = 0;
        base = 31;
        break;
    case 12: // the attack repeats
        step = 1;
        break;
    default: // 0-7, 9, 15: hold at the bottom
        step = 0;
        base = 0;
        break;
    }
}

void ym2149_calc_output(uint16_t* buffer, uint32_t count) {
    // The state lives in locals for the loop and goes back to the record at the end.
    const uint32_t step = cycles_per_sample;
    const int env_cycles = static_cast<int>(envelopecycles_per_sample);
    const int env_period = ay.env_period;
    const int env_shape = ay.env_shape;
    int env_counter = ay.env_counter;
    int env_step = ay.env_step;
    int env_base = ay.env_base;
    const int noise_period = ay.noise_period;
    int noise_counter = ay.noise_counter;
    uint32_t noise_output = static_cast<uint32_t>(ay.noise_output);

    uint32_t counter[3], period[3], output[3], tone_open[3], noise_open[3], fixed[3];
    bool env_on[3];
    for (int c = 0; c < 3; c++) {
        const AyTone& t = ay.tone[c];
        counter[c] = t.counter;
        period[c] = t.period;
        output[c] = static_cast<uint32_t>(t.output);
        tone_open[c] = static_cast<uint32_t>(ay.mixer >> c) & 1;      // tone disabled: gate 1
        noise_open[c] = static_cast<uint32_t>(ay.mixer >> (c + 3)) & 1; // noise disabled: gate 1
        env_on[c] = t.env_enabled != 0;
        fixed[c] = amplitude[2 * t.volume] / 8u;
    }
    // The level needs a division; skip it when no channel listens or the envelope holds.
    const bool env_used = env_on[0] || env_on[1] || env_on[2];
    // Dividing by the period as a multiplication: with m = floor(2^64 / d) + 1 (2^64 / d for a
    // power of two), (n * m) >> 64 is floor(n / d) exactly for every n below 2^40, because
    // n * (m * d - 2^64) stays below 2^64. The counter is never negative, so for a falling
    // ramp the truncating division is the negated quotient.
    const uint64_t env_recip = ~uint64_t{0} / static_cast<uint64_t>(env_period) + 1;

    for (uint32_t i = 0; i < count; i++) {
        env_counter += env_cycles;
        if (env_counter >= env_period) {
            env_counter -= env_period;
            ym2149_select_envelope_shape(env_shape, env_step, env_base);
        }
        // A ramp up runs through 0..30, a ramp down through 31..1 (division truncates).
        int e = env_base;
        if (env_used && env_step != 0) {
            const uint64_t n = static_cast<uint64_t>(env_counter) * 31u;
            const int q = static_cast<int>((static_cast<unsigned __int128>(n) * env_recip) >> 64);
            e += env_step * q;
        }
        const uint32_t env_level = amplitude[e & 31] / 8u;

        noise_counter += static_cast<int>(step);
        uint32_t shifts = 0;
        while (noise_counter >= noise_period) {
            noise_counter -= noise_period;
            shifts++;
        }
        if (shifts != 0) noise_output = static_cast<uint32_t>(ym2149_shift_noise(shifts));

        uint32_t sum = 0;
        for (int c = 0; c < 3; c++) {
            counter[c] += step;
            if (counter[c] >= period[c]) { // at most one period per sample
                counter[c] -= period[c];
                output[c] ^= 1;
            }
            const uint32_t gate = (output[c] | tone_open[c]) & (noise_output | noise_open[c]);
            // (level * gate) / 8 with the gate 0 or 1
            sum += gate * (env_on[c] ? env_level : fixed[c]);
        }
        buffer[i] = static_cast<uint16_t>(sum);
    }

    ay.env_counter = env_counter;
    ay.env_step = env_step;
    ay.env_base = env_base;
    ay.noise_counter = noise_counter;
    ay.noise_output = static_cast<int>(noise_output);
    for (int c = 0; c < 3; c++) {
        ay.tone[c].counter = counter[c];
        ay.tone[c].output = static_cast<int>(output[c]);
    }
}
