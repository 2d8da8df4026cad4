// SPDX-License-Identifier: GPL-3.0-or-later
// The YM2149 sound generator: register file, ports, tone, noise and envelope generators.
#include "sound/ym2149.h"

#include <algorithm>
#include <iterator>

#include "core/cpu.h"
#include "machine/state_io.h"
#include "sound/sound.h"

Ay ay;
// The noise shift register starts full once and is never reset.
uint32_t shift_reg = 0xFFFF;
SoundSource ym2149 = {"YM2149", nullptr, ym2149_calc_output, ym2149_reset};

// Output level per step: fixed volumes use index 2 * volume, the envelope its level 0..31.
const uint16_t amplitude[32] = {
    0,     0,     190,   286,   375,   470,   560,   664,   866,   1130,  1515,
    1803,  2253,  2848,  3351,  3862,  4844,  6058,  7290,  8559,  10474, 12878,
    15297, 17787, 21500, 26172, 30866, 35676, 42664, 50986, 58842, 65535,
};

namespace {
void run_until(uint64_t limit);
void output_changed(uint64_t time);
uint64_t now();
void restart_parts();
} // namespace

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
    ay.clock_hz = clock_hz;
    ay.rate_hz = rate;
    ay.tick_time = 0;
    ay.ticks = 0;
    restart_parts();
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
    // Silent from here on; the time base runs on.
    ay.level = 0;
    blip_clear(ay.out);
    restart_parts();
}

// ---- the processor's side ----------------------------------------------------------------

void ym2149_register_select(uint32_t value) { ay.selected = value & 0xFF; }

void ym2149_write(uint32_t value) { ym2149_write_register(ay.selected, value); }

void ym2149_write_register(uint32_t reg, uint32_t value) {
    // The samples up to this moment with the old state, then the ticks up to this very cycle.
    sound_update(z80_state.cycles);
    const uint64_t at = now();
    run_until(at);
    ym2149_sync();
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
    output_changed(at);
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

// ---- ticks -------------------------------------------------------------------------------
// One tick is 8 clock cycles. Per tick the tone counters take 256 (their periods are scaled
// by 256), the noise counter 256, the envelope counter 8 (it counts clock cycles).

namespace {
constexpr uint64_t TICK_CYCLES = 8;
constexpr uint64_t TONE_STEP = 256;
constexpr uint64_t ENV_STEP = TICK_CYCLES;
constexpr uint64_t COUNTER_WRAP = 0xFFFFF; // a tone counter holds 12 bits of period units
constexpr uint64_t NEVER = ~uint64_t{0};

// k ticks of a counter that takes `step` per tick and, when it reaches `period`, gives one
// period back (once per tick at most): returns how often it did. period >= step > 0. A counter
// left above its period by a shorter period written since gives one back on every tick
// until it is below.
uint64_t count_ticks(uint64_t& counter, uint64_t period, uint64_t step, uint64_t k) {
    if (period == step) return k; // every tick, and the counter stays where it is
    const uint64_t taken = period - step; // what a tick that gives a period back takes off
    uint64_t wraps = 0;
    if (counter >= taken) {
        const uint64_t m = std::min(k, (counter - taken) / taken + 1);
        counter -= m * taken;
        wraps = m;
        k -= m;
        if (k == 0) return wraps;
    }
    const uint64_t total = counter + step * k;
    counter = total % period;
    return wraps + total / period;
}

// The generators' moving parts, taken out of `ay` while ticks run, so that they stay in
// registers.
struct Gen {
    uint64_t tone_counter[3], tone_period[3];
    int tone_output[3];
    uint64_t noise_counter, noise_period;
    int noise_output;
    uint64_t env_counter, env_period;
    int env_step, env_base;
};

Gen gen_load() {
    Gen g;
    for (int c = 0; c < 3; c++) {
        g.tone_counter[c] = ay.tone[c].counter;
        g.tone_period[c] = ay.tone[c].period;
        g.tone_output[c] = ay.tone[c].output;
    }
    g.noise_counter = static_cast<uint64_t>(ay.noise_counter);
    g.noise_period = static_cast<uint64_t>(ay.noise_period);
    g.noise_output = ay.noise_output;
    g.env_counter = static_cast<uint64_t>(ay.env_counter);
    g.env_period = static_cast<uint64_t>(ay.env_period);
    g.env_step = ay.env_step;
    g.env_base = ay.env_base;
    return g;
}

void gen_store(const Gen& g) {
    for (int c = 0; c < 3; c++) {
        ay.tone[c].counter = static_cast<uint32_t>(g.tone_counter[c]);
        ay.tone[c].output = g.tone_output[c];
    }
    ay.noise_counter = static_cast<int>(g.noise_counter);
    ay.noise_output = g.noise_output;
    ay.env_counter = static_cast<int>(g.env_counter);
    ay.env_step = g.env_step;
    ay.env_base = g.env_base;
}

// -- tone channels: the output inverts each time the counter reaches the period. Period 0
// (as reset leaves it) inverts it on every tick while the counter runs on, wrapping at 12 bits.

// Ticks until channel c next inverts its output (1 or more).
inline uint64_t tone_wait(const Gen& g, int c) {
    const uint64_t p = g.tone_period[c], n = g.tone_counter[c];
    if (p == 0 || n + TONE_STEP >= p) return 1;
    return (p - n + TONE_STEP - 1) / TONE_STEP;
}

// k ticks of channel c, k no more than tone_wait: it inverts on the last one when k is that.
inline void tone_step(Gen& g, int c, uint64_t k) {
    uint64_t& n = g.tone_counter[c];
    n += TONE_STEP * k;
    if (n >= g.tone_period[c]) {
        n -= g.tone_period[c];
        g.tone_output[c] ^= 1;
        if (n > COUNTER_WRAP) n &= COUNTER_WRAP;
    }
}

// k ticks of channel c, any number.
void tone_advance(Gen& g, int c, uint64_t k) {
    if (g.tone_period[c] == 0) {
        g.tone_counter[c] = (g.tone_counter[c] + TONE_STEP * k) & COUNTER_WRAP;
        g.tone_output[c] ^= static_cast<int>(k & 1);
        return;
    }
    const uint64_t toggles = count_ticks(g.tone_counter[c], g.tone_period[c], TONE_STEP, k);
    g.tone_output[c] ^= static_cast<int>(toggles & 1);
}

// -- noise: the register shifts as often as the counter holds a period, and the output is the
// last bit shifted out. The next 16 bits out are bits 15..0 of the register, so the shift that
// changes the output is known in advance.

// Ticks until the noise output can next change, and the shifts by then (0 when the counter
// is above the period, after a shorter one was written: the first tick then settles it).
inline uint64_t noise_wait(const Gen& g, uint32_t& shifts) {
    const uint64_t p = g.noise_period, n = g.noise_counter;
    if (n >= p) {
        shifts = 0;
        return 1;
    }
    const uint32_t ahead = shift_reg & 0xFFFF; // the next bits out, the first in bit 15
    const uint32_t differ = (g.noise_output ? ~ahead : ahead) & 0xFFFF;
    shifts = differ != 0 ? static_cast<uint32_t>(__builtin_clz(differ)) - 15 : 16;
    return (shifts * p - n + TONE_STEP - 1) / TONE_STEP;
}

// The k ticks that noise_wait counted (with its `shifts`).
inline void noise_step(Gen& g, uint64_t k, uint32_t shifts) {
    const uint64_t total = g.noise_counter + TONE_STEP * k;
    uint64_t rest;
    if (shifts == 0) {
        shifts = static_cast<uint32_t>(total / g.noise_period);
        rest = total % g.noise_period;
    } else {
        rest = total - shifts * g.noise_period; // below 256: one more period at most
        if (rest >= g.noise_period) {
            rest -= g.noise_period;
            shifts++;
        }
    }
    g.noise_counter = rest;
    if (shifts != 0) g.noise_output = ym2149_shift_noise(shifts);
}

// k ticks of the noise, any number.
void noise_advance(Gen& g, uint64_t k) {
    const uint64_t total = g.noise_counter + TONE_STEP * k;
    const uint64_t shifts = total / g.noise_period;
    g.noise_counter = total % g.noise_period;
    if (shifts != 0) g.noise_output = ym2149_shift_noise(static_cast<uint32_t>(shifts));
}

// -- the envelope: its counter counts clock cycles up to the period, one ramp; the level is
// counter * 31 / period from the ramp's start, up or down.

// The level now, 0..31: a ramp up runs through 0..30, a ramp down through 31..1.
inline int env_level(const Gen& g) {
    if (g.env_step == 0) return g.env_base & 31;
    const int64_t q = static_cast<int64_t>(g.env_counter * 31 / g.env_period);
    return static_cast<int>(g.env_base + g.env_step * q) & 31;
}

// Ticks until the level next changes or the ramp ends (1 or more).
uint64_t env_wait(const Gen& g) {
    const uint64_t n = g.env_counter, p = g.env_period;
    if (n + ENV_STEP >= p) return 1;
    const uint64_t q = n * 31 / p;
    const uint64_t next = std::min(p, ((q + 1) * p + 30) / 31); // the first count of level q + 1
    return std::max<uint64_t>(1, (next - n + ENV_STEP - 1) / ENV_STEP);
}

// What follows the end of `ends` ramps: every continuation but the alternating one gives
// the same result however often it comes; the alternating one undoes itself.
void env_ramps_ended(Gen& g, uint64_t ends) {
    if (ends == 0) return;
    const bool alternates = ay.env_shape == 10 || ay.env_shape == 14;
    if (!alternates || (ends & 1))
        ym2149_select_envelope_shape(ay.env_shape, g.env_step, g.env_base);
}

// k ticks of the envelope, k no more than env_wait.
inline void env_step(Gen& g, uint64_t k) {
    g.env_counter += ENV_STEP * k;
    if (g.env_counter >= g.env_period) {
        g.env_counter -= g.env_period;
        env_ramps_ended(g, 1);
    }
}

// k ticks of the envelope, any number.
void env_advance(Gen& g, uint64_t k) {
    env_ramps_ended(g, count_ticks(g.env_counter, g.env_period, ENV_STEP, k));
}

// -- the output

// How each channel is heard: the gates the mixer holds open, and its level.
struct Channels {
    int tone_open[3], noise_open[3]; // 1: the gate does not depend on tone / noise
    int fixed[3];                    // the fixed volume's level / 8
    bool env[3];                     // the channel follows the envelope
};

Channels channels() {
    Channels ch;
    for (int c = 0; c < 3; c++) {
        ch.tone_open[c] = (ay.mixer >> c) & 1;
        ch.noise_open[c] = (ay.mixer >> (c + 3)) & 1;
        ch.fixed[c] = amplitude[2 * ay.tone[c].volume] / 8;
        ch.env[c] = ay.tone[c].env_enabled != 0;
    }
    return ch;
}

// What the three channels put out, with the envelope's level / 8 at `env`.
inline int output_level(const Gen& g, const Channels& ch, int env) {
    int sum = 0;
    for (int c = 0; c < 3; c++) {
        const int gate = (g.tone_output[c] | ch.tone_open[c]) & (g.noise_output | ch.noise_open[c]);
        sum += gate * (ch.env[c] ? env : ch.fixed[c]);
    }
    return sum;
}

inline int env_amplitude(const Gen& g) { return amplitude[env_level(g)] / 8; }

// The output goes to `level` at `time` (in 1/clock_hz of a sample from the next sample to be
// made).
inline void output_to(int level, uint64_t time) {
    if (level == ay.level) return;
    const double at = ay.clock_hz != 0 ? static_cast<double>(time) / ay.clock_hz : 0.0;
    blip_add_step(ay.out, at, level - ay.level);
    ay.level = level;
}

void output_changed(uint64_t time) {
    const Gen g = gen_load();
    output_to(output_level(g, channels(), env_amplitude(g)), time);
}

// Works out which parts can change the output and when each next does; every part stands at
// the current tick.
void plan(const Gen& g, const Channels& ch) {
    bool noise_followed = false, env_used = false;
    for (int c = 0; c < 3; c++) {
        const bool audible = ch.env[c] || ch.fixed[c] > 0;
        ay.next[c] = audible && !ch.tone_open[c] ? ay.ticks + tone_wait(g, c) : NEVER;
        noise_followed = noise_followed || (audible && !ch.noise_open[c]);
        env_used = env_used || ch.env[c];
    }
    ay.next[AY_NOISE] = noise_followed ? ay.ticks + noise_wait(g, ay.noise_shifts) : NEVER;
    // A held envelope (step 0) keeps its level: only its counter runs on.
    ay.next[AY_ENVELOPE] = env_used && g.env_step != 0 ? ay.ticks + env_wait(g) : NEVER;
    ay.env_now = env_amplitude(g);
    ay.planned = true;
}

// Runs every tick that comes before `limit` (in 1/clock_hz of a sample from the next sample to
// be made). Only the parts that can change the output are visited, each at its own next
// change; the others stand still until ym2149_sync.
void run_until(uint64_t limit) {
    if (ay.clock_hz == 0 || ay.tick_time >= limit) return;
    const uint64_t tick = TICK_CYCLES * ay.rate_hz;
    const uint64_t due = (limit - ay.tick_time + tick - 1) / tick;
    const uint64_t first = ay.ticks + 1; // the tick at ay.tick_time
    const uint64_t last = ay.ticks + due;
    const Channels ch = channels();
    Gen g = gen_load();
    if (!ay.planned) plan(g, ch);
    if (std::min({ay.next[0], ay.next[1], ay.next[2], ay.next[AY_NOISE], ay.next[AY_ENVELOPE]}) <=
        last) {
        // The plan in locals: the steps' buffer is written in between.
        uint64_t next[5], since[5];
        std::copy(std::begin(ay.next), std::end(ay.next), next);
        std::copy(std::begin(ay.since), std::end(ay.since), since);
        uint32_t noise_shifts = ay.noise_shifts;
        const double samples_per_unit = 1.0 / ay.clock_hz;
        int env = ay.env_now;
        int level = ay.level;
        for (;;) {
            const uint64_t t =
                std::min({next[0], next[1], next[2], next[AY_NOISE], next[AY_ENVELOPE]});
            if (t > last) break;
            for (int c = 0; c < 3; c++) {
                if (next[c] != t) continue;
                tone_step(g, c, t - since[c]);
                since[c] = t;
                next[c] = t + tone_wait(g, c);
            }
            if (next[AY_NOISE] == t) {
                noise_step(g, t - since[AY_NOISE], noise_shifts);
                since[AY_NOISE] = t;
                next[AY_NOISE] = t + noise_wait(g, noise_shifts);
            }
            if (next[AY_ENVELOPE] == t) {
                env_step(g, t - since[AY_ENVELOPE]);
                since[AY_ENVELOPE] = t;
                env = env_amplitude(g);
                next[AY_ENVELOPE] = g.env_step != 0 ? t + env_wait(g) : NEVER;
            }
            const int now = output_level(g, ch, env);
            if (now != level) {
                const uint64_t time = ay.tick_time + (t - first) * tick;
                blip_add_step(ay.out, static_cast<double>(time) * samples_per_unit, now - level);
                level = now;
            }
        }
        gen_store(g);
        std::copy(next, next + 5, ay.next);
        std::copy(since, since + 5, ay.since);
        ay.noise_shifts = noise_shifts;
        ay.env_now = env;
        ay.level = level;
    }
    ay.ticks = last;
    ay.tick_time += due * tick;
}

// Every part stands at the current tick, the plan is to be made.
void restart_parts() {
    for (uint64_t& s : ay.since) s = ay.ticks;
    ay.planned = false;
}

// The moment of the processor's cycle count at the mixer's last update, in the units of
// run_until: somewhere within the next sample to be made.
uint64_t now() { return sound_sample_fraction(ay.clock_hz); }
} // namespace

void ym2149_sync() {
    if (ay.clock_hz == 0) return; // never clocked: no tick has run
    Gen g = gen_load();
    for (int c = 0; c < 3; c++) tone_advance(g, c, ay.ticks - ay.since[c]);
    noise_advance(g, ay.ticks - ay.since[AY_NOISE]);
    env_advance(g, ay.ticks - ay.since[AY_ENVELOPE]);
    gen_store(g);
    for (uint64_t& s : ay.since) s = ay.ticks;
    ay.planned = false;
}

void ym2149_calc_output(uint16_t* buffer, uint32_t count) {
    while (count > 0) {
        const uint32_t n = std::min<uint32_t>(count, BLIP_MAX_READ);
        const uint64_t end = uint64_t{n} * ay.clock_hz;
        run_until(end);
        blip_read(ay.out, buffer, n);
        ay.tick_time = ay.tick_time >= end ? ay.tick_time - end : 0;
        buffer += n;
        count -= n;
    }
}

// ---- its part of the machine state --------------------------------------------------------
// Every counter and the plan of the parts' next changes, so that a restored chip goes on to
// the tick; the port hooks are the board's wiring and stay.

namespace {
Ay loaded_ay;
uint32_t loaded_shift_reg;

void ay_fields(StateIo& io, Ay& a) {
    for (AyTone& t : a.tone)
        io.num(t.period), io.num(t.volume), io.num(t.env_enabled), io.num(t.counter),
            io.num(t.output);
    io.num(a.noise_period), io.num(a.noise_counter), io.num(a.noise_output), io.num(a.mixer);
    io.num(a.env_period), io.num(a.env_shape), io.num(a.env_counter), io.num(a.env_step);
    io.num(a.env_base), io.nums(a.port_input), io.num(a.selected), io.nums(a.regs);
    io.num(a.clock_hz), io.num(a.rate_hz), io.num(a.tick_time), io.num(a.ticks);
    io.nums(a.since), io.nums(a.next), io.num(a.noise_shifts), io.num(a.planned);
    io.num(a.env_now), io.num(a.level);
}

void ay_save(StateIo& io) {
    ay_fields(io, ay);
    io.num(shift_reg);
    blip_state(io, ay.out);
}

bool ay_load(StateIo& io) {
    Ay& a = loaded_ay;
    a = ay;
    ay_fields(io, a);
    io.num(loaded_shift_reg);
    if (!blip_state(io, a.out)) return false;
    // Periods as register writes make them (scaled by 256; 128 is the half unit of a 0).
    auto period_ok = [](int64_t p, int64_t most) {
        return p == 128 || (p > 0 && p % 256 == 0 && p <= most);
    };
    bool tones = period_ok(a.noise_period, 0x1F00) && period_ok(a.env_period, 0xFFFF00);
    for (const AyTone& t : a.tone)
        tones = tones && (t.period == 0 || period_ok(t.period, 0xFFF00)) && t.volume >= 0 && t.volume <= 15 && (t.env_enabled == 0 || t.env_enabled == 16) &&
                (t.output == 0 || t.output == 1);
    // The values that index the amplitude table or shape the envelope stay as writes make them.
    return tones && a.env_shape >= 0 && a.env_shape <= 15 && a.env_now >= 0 && a.env_now <= 65535 / 8 &&
           a.level >= 0 && a.level <= 3 * 65535 / 8 &&
           (a.env_base == 0 || a.env_base == 31) && a.env_step >= -1 && a.env_step <= 1 &&
           a.selected <= 0xFF && a.mixer >= 0 && a.mixer <= 63 && a.rate_hz != 0 &&
           (a.noise_output == 0 || a.noise_output == 1);
}

void ay_apply() {
    Ay a = loaded_ay;
    for (int p = 0; p < 2; ++p) {
        a.port_read[p] = ay.port_read[p];
        a.port_write[p] = ay.port_write[p];
    }
    ay = a;
    shift_reg = loaded_shift_reg;
}
} // namespace

const StatePart ym2149_state_part = {{'Y', 'M', ' ', ' '}, ay_save, ay_load, ay_apply, nullptr};
