// SPDX-License-Identifier: GPL-3.0-or-later
// The YM2149: the tick time base, register writes and read masks, ports, generators,
// envelopes, and the band-limited output.
#include "sound/ym2149.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "core/cpu.h"
#include "sound/sound.h"

namespace {

uint8_t port_a_value = 0x5A;
int port_a_reads = 0;
uint8_t read_port_a() {
    port_a_reads++;
    return port_a_value;
}
std::vector<std::pair<int, uint8_t>> port_writes;
void write_port_a(uint8_t v) { port_writes.push_back({0, v}); }
void write_port_b(uint8_t v) { port_writes.push_back({1, v}); }

void wr(uint32_t reg, uint32_t value) {
    ym2149_register_select(reg);
    ym2149_write(value);
}

uint32_t rd(uint32_t reg) {
    ym2149_register_select(reg);
    return ym2149_read();
}

std::vector<uint16_t> generate(uint32_t n) {
    std::vector<uint16_t> v(n);
    ym2149_calc_output(v.data(), n);
    return v;
}

// Ticks of 8 clock cycles in the first n samples after the clock was set.
uint64_t ticks_in(uint64_t samples) { return (samples * 2216750 + 383999) / 384000; }

// The staircase level after each of n samples.
std::vector<int> levels(uint32_t n) {
    std::vector<int> v;
    for (uint32_t i = 0; i < n; i++) {
        generate(1);
        v.push_back(ay.level);
    }
    return v;
}

// Rising crossings of the middle level `mid` per second, band-limited samples at 48000 Hz.
double crossings_per_second(const std::vector<uint16_t>& s, size_t from, int mid) {
    size_t first = 0, last = 0;
    int count = 0;
    for (size_t i = from + 1; i < s.size(); i++)
        if (static_cast<int16_t>(s[i - 1]) < mid && static_cast<int16_t>(s[i]) >= mid) {
            if (count++ == 0) first = i;
            last = i;
        }
    return count < 2 ? 0 : (count - 1) * 48000.0 / static_cast<double>(last - first);
}

class Ym : public ::testing::Test {
  protected:
    void SetUp() override {
        z80_init(2216750);
        ym2149_init(2216750);
        ym2149_set_port_read_callback(0, nullptr);
        ym2149_set_port_read_callback(1, nullptr);
        ym2149_set_port_write_callback(0, nullptr);
        ym2149_set_port_write_callback(1, nullptr);
        port_writes.clear();
        port_a_reads = 0;
    }
};

TEST_F(Ym, GeneratorsTickEveryEightClockCycles) {
    // Samples in odd pieces: the ticks are counted exactly across them.
    uint64_t samples = 0;
    for (uint32_t n : {1u, 7u, 960u, 333u, 48000u}) {
        generate(n);
        samples += n;
        EXPECT_EQ(ay.ticks, ticks_in(samples)) << samples;
    }
    // At another clock the tick is still 8 of its cycles.
    ym2149_init(4433500);
    generate(48000);
    EXPECT_EQ(ay.ticks, 4433500u / 8 + 1); // the first tick falls at the very start
    ym2149_init(2216750);
}

// Before the machine sets a clock (a snapshot restored into a bare chip) writes are taken
// and the level follows them, with no time passing.
TEST(YmUnclocked, WritesToAChipWithoutAClockAreTakenSilently) {
    ay = Ay{};
    for (uint32_t r = 0; r < 16; r++) {
        ym2149_register_select(r);
        ym2149_write(0xFF);
    }
    ym2149_register_select(8);
    ym2149_write(15);
    ym2149_sync();
    EXPECT_EQ(ay.regs[8], 15);
    EXPECT_EQ(ay.ticks, 0u);
    std::vector<uint16_t> out(2 * BLIP_TAPS);
    ym2149_calc_output(out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(out.back(), ay.level);
    ym2149_init(2216750);
}

TEST_F(Ym, InitJoinsTheMixerOnceAndResets) {
    ym2149_init(2216750);
    EXPECT_EQ(sound_mixer.snd_src_root, &ym2149);
    EXPECT_EQ(sound_mixer.sound_source_count, 1);
    EXPECT_STREQ(ym2149.name, "YM2149");
    EXPECT_EQ(ay.mixer, 63);
    EXPECT_EQ(ay.env_period, 256);
    EXPECT_EQ(ay.noise_period, 256);
    EXPECT_EQ(ay.noise_counter, 256);
    EXPECT_EQ(ay.env_step, 1);
    for (const AyTone& t : ay.tone) EXPECT_EQ(t.period, 0u);
}

TEST_F(Ym, ResetKeepsRegisterFileAndCallbacks) {
    wr(8, 0x1F);
    ym2149_set_port_write_callback(0, write_port_a);
    wr(7, 0x37);
    wr(6, 1);
    generate(10);
    const uint32_t noise = shift_reg; // the shift register is never reset
    ym2149_reset();
    EXPECT_EQ(shift_reg, noise);
    EXPECT_EQ(ay.regs[8], 0x1F);
    EXPECT_EQ(ay.tone[0].volume, 0);
    EXPECT_EQ(ay.port_write[0], write_port_a);
}

TEST_F(Ym, TonePeriodFineAndCoarse) {
    wr(0, 0);
    wr(1, 0);
    EXPECT_EQ(ay.tone[0].period, 256u); // 0 becomes fine value 1
    wr(1, 2);
    EXPECT_EQ(ay.tone[0].period, 0x20100u); // 513 units, not 512
    wr(2, 0x34);
    wr(3, 0xF7); // only the low nibble of the coarse value counts
    EXPECT_EQ(ay.tone[1].period, 0x73400u);
    wr(4, 0xFF);
    EXPECT_EQ(ay.tone[2].period, 0xFF00u);
}

TEST_F(Ym, NoiseMixerVolumeAndEnvelopePeriod) {
    struct Case {
        uint32_t reg, value;
        int* field;
        int expect;
    } cases[] = {
        {6, 0, &ay.noise_period, 128},      {6, 1, &ay.noise_period, 256},
        {6, 0xFF, &ay.noise_period, 0x1F00}, {7, 0xFF, &ay.mixer, 63},
        {8, 0x1F, &ay.tone[0].volume, 15},  {8, 0x1F, &ay.tone[0].env_enabled, 16},
        {10, 0x07, &ay.tone[2].env_enabled, 0},
        {11, 0, &ay.env_period, 128},       {11, 0x34, &ay.env_period, 0x3400},
        {12, 0x12, &ay.env_period, 0x123400},
    };
    for (const Case& c : cases) {
        wr(c.reg, c.value);
        EXPECT_EQ(*c.field, c.expect) << c.reg << " " << c.value;
    }
    wr(11, 0);
    EXPECT_EQ(ay.env_period, 0x120000);
    wr(12, 0);
    EXPECT_EQ(ay.env_period, 128);
}

TEST_F(Ym, ReadMasks) {
    struct Case {
        uint32_t reg, written, read;
    } cases[] = {
        {0, 0xFF, 0xFF}, {1, 0xFF, 0x0F}, {3, 0xFF, 0x0F}, {5, 0xAB, 0x0B},
        {6, 0xFF, 0x1F}, {7, 0xFF, 0xFF}, {8, 0xFF, 0x1F}, {9, 0xE5, 0x05},
        {10, 0xFF, 0x1F}, {11, 0xFF, 0xFF}, {12, 0x80, 0x80}, {13, 0xFE, 0x0E},
    };
    for (const Case& c : cases) {
        wr(c.reg, c.written);
        EXPECT_EQ(rd(c.reg), c.read) << c.reg;
    }
}

TEST_F(Ym, Register13WithFFChangesNothing) {
    wr(13, 8);
    ay.env_counter = 5000;
    wr(13, 255);
    EXPECT_EQ(ay.regs[13], 255);
    EXPECT_EQ(ay.env_shape, 8);
    EXPECT_EQ(ay.env_counter, 5000);
    EXPECT_EQ(ay.env_step, -1);
}

TEST_F(Ym, Register13RestartsTheRamp) {
    wr(11, 100);
    wr(13, 10);
    generate(200);
    ym2149_sync();
    ASSERT_GT(ay.env_counter, 256);
    const int fraction = ay.env_counter & 255;
    wr(13, 12); // bit 2: attack from level 0
    EXPECT_EQ(ay.env_counter, fraction);
    EXPECT_EQ(ay.env_base, 0);
    EXPECT_EQ(ay.env_step, 1);
    generate(200);
    wr(13, 8); // decay from level 31
    EXPECT_EQ(ay.env_base, 31);
    EXPECT_EQ(ay.env_step, -1);
    EXPECT_LT(ay.env_counter, 256);
}

TEST_F(Ym, RegistersAboveFifteenOnlyReachTheRegisterFile) {
    wr(4, 0x10);
    const uint32_t period = ay.tone[2].period;
    wr(20, 7);
    EXPECT_EQ(ay.regs[4], 7);
    EXPECT_EQ(ay.tone[2].period, period);
    EXPECT_EQ(rd(20), 7u);
    EXPECT_EQ(rd(4), 7u);
    ym2149_register_select(0x1FF); // the latch holds a byte
    EXPECT_EQ(ay.selected, 0xFFu);
}

TEST_F(Ym, PortsFollowTheDirectionBits) {
    ym2149_set_port_read_callback(0, read_port_a);
    ym2149_set_port_write_callback(0, write_port_a);
    ym2149_set_port_write_callback(1, write_port_b);
    wr(7, 0x80); // port B output, port A input
    wr(15, 0x42);
    EXPECT_EQ(rd(14), 0x5Au);
    EXPECT_EQ(port_a_reads, 1);
    EXPECT_EQ(ay.port_input[0], 0x5A);
    EXPECT_EQ(rd(15), 0x42u);
    wr(14, 0x11); // the write hook hears it whatever the direction
    ASSERT_EQ(port_writes.size(), 2u);
    EXPECT_EQ(port_writes[0], (std::pair<int, uint8_t>{1, 0x42}));
    EXPECT_EQ(port_writes[1], (std::pair<int, uint8_t>{0, 0x11}));
    // Port B as input with no read hook reads FFh; port A as output reads its latch.
    wr(7, 0x40);
    EXPECT_EQ(rd(15), 0xFFu);
    EXPECT_EQ(ay.port_input[1], 0xFF);
    EXPECT_EQ(rd(14), 0x11u);
    EXPECT_EQ(port_a_reads, 1);
}

TEST_F(Ym, FixedVolumeFifteenOnAllChannelsWithMixerClosed) {
    for (uint32_t r = 8; r <= 10; r++) wr(r, 15);
    wr(7, 63);
    EXPECT_EQ(ay.level, 22065); // 3 * (58842 / 8), at once
    // The step plays out over BLIP_TAPS samples; then every sample is the level exactly.
    generate(BLIP_TAPS);
    for (uint16_t s : generate(100)) ASSERT_EQ(s, 22065);
}

TEST_F(Ym, EnvelopeReachesTheTableMaximum) {
    wr(8, 16);
    wr(7, 63);
    wr(13, 13); // attack, then hold at the top
    wr(11, 1);
    generate(20 + BLIP_TAPS);
    EXPECT_EQ(ay.level, 65535 / 8);
    EXPECT_EQ(generate(1)[0], 65535 / 8);
}

TEST_F(Ym, ToneSoundsAtClockOverSixteenTimesThePeriod) {
    wr(8, 15);
    wr(7, 0x3E);
    for (uint32_t period : {100u, 1000u, 20u, 6u}) {
        wr(0, period & 0xFF);
        wr(1, period >> 8);
        const auto s = generate(96000);
        // clock / (16 * period): 1385.5 Hz for 100, 23091 Hz for 6 (above the band: only a
        // trace of it is left, at the middle level)
        const double expect = 2216750.0 / (16 * period);
        if (expect < 20000) {
            EXPECT_NEAR(crossings_per_second(s, 4800, 7355 / 2), expect, expect * 0.0005)
                << period;
        }
        // Every toggle lands on the staircase: count them there.
        ym2149_sync();
        const int before = ay.tone[0].output;
        const uint64_t t0 = ay.ticks;
        int toggles = 0;
        for (int i = 0; i < 4800; i++) {
            const int out = ay.tone[0].output;
            generate(1);
            ym2149_sync();
            toggles += out != ay.tone[0].output ? 1 : 0;
        }
        (void)before;
        EXPECT_NEAR(toggles, static_cast<double>(ay.ticks - t0) / period,
                    4800.0 / (period * 8 * 48000.0 / 2216750) + 1)
            << period;
    }
}

TEST_F(Ym, PeriodZeroTogglesEveryTickAndCounterGrows) {
    ASSERT_EQ(ay.tone[0].period, 0u); // as reset leaves it
    wr(8, 15);
    wr(7, 0x3E);
    generate(10);
    ym2149_sync();
    EXPECT_EQ(ay.tone[0].counter, 256 * ticks_in(10));
    EXPECT_EQ(ay.tone[0].output, static_cast<int>(ticks_in(10) & 1));
    // A longer period brings the counter down by period - 256 a tick, toggling on each.
    const uint32_t before = ay.tone[0].counter;
    wr(0, 2);
    wr(1, 0); // period 512
    generate(1);
    ym2149_sync();
    const uint64_t k = ticks_in(11) - ticks_in(10);
    EXPECT_EQ(ay.tone[0].counter, before - 256 * k);
    EXPECT_EQ(ay.tone[0].output, static_cast<int>(ticks_in(11) & 1));
}

// Seconds at the period 0 that reset leaves must not delay a note written afterwards: the
// counter wraps at the chip's 12 bits instead of piling up.
TEST_F(Ym, NoteAfterALongStretchAtPeriodZeroStartsAtOnce) {
    wr(8, 15);
    wr(7, 0x3E);
    generate(96000); // two seconds
    ym2149_sync();
    EXPECT_LT(ay.tone[0].counter, 0x100000u);
    wr(0, 0x09);
    wr(1, 0x01); // period 265: 523 Hz, a toggle every 45.9 samples
    const auto s = generate(9600);
    EXPECT_NEAR(crossings_per_second(s, 2400, 7355 / 2), 2216750.0 / (16 * 265), 1.0);
}

TEST_F(Ym, NoiseShiftsEveryPeriodTicksAndPeriodZeroTwiceATick) {
    // Shifts of the register over one sample (5 or 6 ticks), heard or not.
    auto shifts = [](uint32_t reg6, uint32_t mixer) {
        wr(7, mixer);
        wr(6, reg6);
        ay.noise_counter = 0;
        const uint32_t before = shift_reg;
        const uint64_t t0 = ay.ticks;
        generate(1);
        ym2149_sync();
        uint32_t probe = before;
        for (int n = 0; n < 40; n++) {
            if (probe == shift_reg) return std::pair<int, uint64_t>{n, ay.ticks - t0};
            probe = (probe << 1) | (1u - (((probe >> 16) ^ (probe >> 13)) & 1u));
        }
        return std::pair<int, uint64_t>{-1, ay.ticks - t0};
    };
    wr(8, 15);
    for (uint32_t mixer : {0x37u, 0x3Fu}) { // noise A heard, and no noise heard
        const auto one = shifts(1, mixer);
        EXPECT_EQ(one.first, static_cast<int>(one.second)) << mixer;
        const auto zero = shifts(0, mixer);
        EXPECT_EQ(zero.first, static_cast<int>(2 * zero.second)) << mixer;
        const auto three = shifts(3, mixer);
        EXPECT_EQ(three.first, static_cast<int>(three.second / 3)) << mixer;
    }
}

TEST_F(Ym, NoiseShiftsInBulkFollowTheSingleStepSequence) {
    // Start from a few register values, including ones with bits above 16 accumulated.
    const uint32_t starts[] = {0xFFFF, 0x1, 0x12345678, 0xDEADBEEF, 0x0001A5A5};
    for (uint32_t start : starts) {
        for (uint32_t k = 1; k <= 40; k++) {
            shift_reg = start;
            int bit = 0;
            for (uint32_t i = 0; i < k; i++) bit = ym2149_shift_noise_one();
            const uint32_t expect = shift_reg;
            shift_reg = start;
            EXPECT_EQ(ym2149_shift_noise(k), bit) << start << " " << k;
            EXPECT_EQ(shift_reg, expect) << start << " " << k;
        }
    }
    shift_reg = 0xFFFF;
}

TEST_F(Ym, NoiseGatesTheChannel) {
    wr(8, 15);
    wr(7, 0x37); // tone A off (gate 1 from tone), noise A on
    wr(6, 16);
    int high = 0, low = 0;
    for (int v : levels(4800)) {
        if (v == 58842 / 8) high++;
        else if (v == 0) low++;
    }
    EXPECT_EQ(high + low, 4800);
    EXPECT_GT(high, 1000);
    EXPECT_GT(low, 1000);
}

// Levels over one envelope period per shape: the first ramp, then what follows.
TEST_F(Ym, EnvelopeShapes) {
    wr(8, 16);
    wr(7, 63);
    wr(11, 16); // period 16 units: 4096 cycles, 88.7 samples per ramp
    wr(12, 0);
    const int ramp = 4096 * 48000 / 2216750;
    struct Case {
        int shape;
        bool first_up;   // the first ramp rises
        int second;      // -1 falling, +1 rising, 0 holds
        uint16_t held;   // the level held, when second is 0
    } cases[] = {
        {0, false, 0, 0},      {4, true, 0, 0},       {8, false, -1, 0},
        {9, false, 0, 0},      {10, false, 1, 0},     {11, false, 0, 65535 / 8},
        {12, true, 1, 0},      {13, true, 0, 65535 / 8}, {14, true, -1, 0},
        {15, true, 0, 0},
    };
    for (const Case& c : cases) {
        wr(13, static_cast<uint32_t>(c.shape));
        // The ramp starts from the fraction of a unit the counter held.
        const int rest = (4096 - ay.env_counter) * 48000 / 2216750;
        const auto first = levels(rest - 2);
        if (c.first_up) {
            EXPECT_LT(first.front(), first.back()) << c.shape;
        } else {
            EXPECT_GT(first.front(), first.back()) << c.shape;
        }
        generate(6);
        const auto second = levels(ramp - 6);
        if (c.second > 0) {
            EXPECT_LT(second.front(), second.back()) << c.shape;
        }
        if (c.second < 0) {
            EXPECT_GT(second.front(), second.back()) << c.shape;
        }
        if (c.second == 0) {
            EXPECT_EQ(second.front(), c.held) << c.shape;
            EXPECT_EQ(second.back(), c.held) << c.shape;
        }
    }
}

TEST_F(Ym, EnvelopeRampLevels) {
    wr(8, 16);
    wr(7, 63);
    // Periods in units: the level is (counter * 31) / (units * 256), the counter 8 clock
    // cycles a tick, checked over a whole rising and a whole falling ramp.
    const uint32_t periods[] = {1, 3, 7, 100, 256, 1000, 0x7FFF, 0xFFFF};
    for (uint32_t units : periods) {
        wr(11, units & 0xFF);
        wr(12, units >> 8);
        const int64_t d = static_cast<int64_t>(units) * 256;
        for (uint32_t shape : {12u, 8u}) {
            wr(13, shape); // the ramp restarts from the fraction of a unit the counter held
            const int64_t c0 = ay.env_counter;
            const uint64_t t0 = ay.ticks;
            const int64_t samples = std::min<int64_t>((d - c0) * 48000 / 2216750 - 1, 400000);
            for (int64_t k = 1; k < samples; k++) {
                generate(1);
                const int64_t q = ((c0 + 8 * static_cast<int64_t>(ay.ticks - t0)) * 31) / d;
                const int64_t level = shape == 12 ? q : 31 - q;
                ASSERT_EQ(ay.level, amplitude[level] / 8) << units << " " << shape << " " << k;
            }
        }
    }
}

TEST_F(Ym, WriteCatchesUpTheMixerFirst) {
    // The mixer joins with the YM2149 as its only source; a write first makes the samples
    // due with the old state.
    sound_init();
    const uint32_t before = sound_mixer.last_sample_pos;
    z80_state.cycles += 22168; // 480 samples and a trace
    wr(8, 15);
    EXPECT_EQ(sound_mixer.last_sample_pos - before, 480u);
}

} // namespace
