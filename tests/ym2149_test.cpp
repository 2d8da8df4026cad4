// The YM2149: clock steps, register writes and read masks, ports, generators, envelopes.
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

TEST(YmClock, StepsAtTheStandardClock) {
    ym2149_set_clock(2216750, 48000);
    EXPECT_EQ(cycles_per_sample, 1478u);
    EXPECT_EQ(envelopecycles_per_sample, 46u);
    ym2149_set_clock(4000000, 48000);
    EXPECT_EQ(cycles_per_sample, 2667u); // 32 * 4e6 / 48000 = 2666.7
    EXPECT_EQ(envelopecycles_per_sample, 83u);
    // Above 2^23 Hz the 32-bit products wrap, as the formulas say.
    ym2149_set_clock(1u << 24, 48000);
    EXPECT_EQ(envelopecycles_per_sample, 0u);
    EXPECT_EQ(cycles_per_sample, 0u);
    ym2149_set_clock(2216750, 48000);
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
    for (uint16_t s : generate(100)) ASSERT_EQ(s, 22065); // 3 * (58842 / 8)
}

TEST_F(Ym, EnvelopeReachesTheTableMaximum) {
    wr(8, 16);
    wr(7, 63);
    wr(13, 13); // attack, then hold at the top
    wr(11, 1);
    generate(20);
    EXPECT_EQ(generate(1)[0], 65535 / 8);
}

TEST_F(Ym, ToneHalfPeriodInSamples) {
    // Period 100: counter step 1478 against 25600, a toggle about every 17.3 samples.
    wr(0, 100);
    wr(1, 0);
    wr(8, 15);
    wr(7, 0x3E);
    const auto s = generate(48000);
    int toggles = 0;
    for (size_t i = 1; i < s.size(); i++) toggles += s[i] != s[i - 1];
    // clock / (16 * 100) = 1385.5 Hz: two toggles per cycle
    EXPECT_NEAR(toggles / 2.0, 2216750.0 / 1600.0, 2216750.0 / 1600.0 * 0.005);
}

TEST_F(Ym, PeriodZeroTogglesEverySampleAndCounterGrows) {
    ASSERT_EQ(ay.tone[0].period, 0u); // as reset leaves it
    wr(8, 15);
    wr(7, 0x3E);
    const auto s = generate(10);
    for (size_t i = 1; i < s.size(); i++) EXPECT_NE(s[i], s[i - 1]);
    EXPECT_EQ(ay.tone[0].counter, 10 * 1478u);
    // A larger period brings the counter down by period - step per sample.
    wr(0, 0);
    wr(1, 0); // period 256
    generate(1);
    EXPECT_EQ(ay.tone[0].counter, 11 * 1478u - 256u);
}

TEST_F(Ym, NoisePeriodZeroRunsTwiceAsFast) {
    // With period 1 (256) a step of 1478 clocks the shift register 5 or 6 times per sample;
    // with period 0 (128) 11 or 12 times.
    auto shifts = [](uint32_t reg6) {
        wr(6, reg6);
        ay.noise_counter = 0;
        const uint32_t before = shift_reg;
        generate(1);
        uint32_t probe = before;
        for (int n = 0; n < 40; n++) {
            if (probe == shift_reg) return n;
            probe = (probe << 1) | (1u - (((probe >> 16) ^ (probe >> 13)) & 1u));
        }
        return -1;
    };
    EXPECT_EQ(shifts(1), 5);  // 1478 / 256
    EXPECT_EQ(shifts(0), 11); // 1478 / 128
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
    wr(6, 1);
    const auto s = generate(4800);
    int high = 0, low = 0;
    for (uint16_t v : s) {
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
    wr(11, 16); // period 16 units: 4096 / 46 = 89 samples per ramp
    wr(12, 0);
    const int ramp = 4096 / 46;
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
        ay.env_counter = 0;
        const auto first = generate(ramp - 2);
        if (c.first_up) {
            EXPECT_LT(first.front(), first.back()) << c.shape;
        } else {
            EXPECT_GT(first.front(), first.back()) << c.shape;
        }
        generate(6);
        const auto second = generate(ramp - 6);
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
    // Periods in units: the level is (counter * 31) / (units * 256), counter 46 per sample,
    // checked over a whole rising and a whole falling ramp.
    const uint32_t periods[] = {1, 3, 7, 100, 256, 1000, 0x7FFF, 0xFFFF};
    for (uint32_t units : periods) {
        wr(11, units & 0xFF);
        wr(12, units >> 8);
        const int64_t d = static_cast<int64_t>(units) * 256;
        for (uint32_t shape : {12u, 8u}) {
            wr(13, shape);
            ay.env_counter = 0;
            const int64_t samples = std::min<int64_t>(d / 46, 400000);
            for (int64_t k = 1; k < samples; k++) {
                const uint16_t s = generate(1)[0];
                const int64_t q = (46 * k * 31) / d;
                const int64_t level = shape == 12 ? q : 31 - q;
                ASSERT_EQ(s, amplitude[level] / 8) << units << " " << shape << " " << k;
            }
        }
    }
}

TEST_F(Ym, WriteCatchesUpTheMixerFirst) {
    // The mixer joins with the YM2149 as its only source; a write first makes the samples
    // due with the old state.
    sound_init();
    const uint32_t before = sound_mixer.last_sample_pos;
    z80_state.cycles += 2203125 / 100; // 480 samples
    wr(8, 15);
    EXPECT_EQ(sound_mixer.last_sample_pos - before, 480u);
}

} // namespace
