// SPDX-License-Identifier: GPL-3.0-or-later
// The one-pole filter: coefficients, rounding, rate changes, the null filter.
#include "sound/filter.h"

#include <cmath>
#include <gtest/gtest.h>

// The rate stays 0 until the first filter_output call works out decay and gain. filter_destroy
// takes the handle's address so that it can null it, which makes a second destroy harmless.
TEST(Filter, NewFilterHasNoRateAndNoState) {
    Filter* f = filter_iir_create(FILTER_HIGH_PASS, 50);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->rate, 0u);
    EXPECT_EQ(f->state, 0.0);
    EXPECT_EQ(f->cutoff, 50u);
    filter_destroy(&f);
    EXPECT_EQ(f, nullptr);
    filter_destroy(&f); // a null handle is left alone
    filter_destroy(nullptr);
}

TEST(Filter, HighPassRemovesConstantOffset) {
    Filter* f = filter_iir_create(FILTER_HIGH_PASS, 50);
    // 4096 * 0.006524 is 26.72; adding 0.5 and truncating gives 27, and 4096 - 27 is 4069.
    EXPECT_EQ(filter_output(f, 4096, 48000), 4069); // 4096 - trunc(4096 * 0.006524 + 0.5)
    EXPECT_NEAR(f->decay, 0.993476, 1e-6);
    EXPECT_DOUBLE_EQ(f->gain, 1.0 - f->decay);
    int32_t y = 4069;
    // One second of samples: the low-pass part climbs towards 4096, so the output may fall or stay
    // but never rise. Once the gap is below one half, rounding brings the output to exactly 0.
    for (int i = 0; i < 48000; i++) {
        const int32_t next = filter_output(f, 4096, 48000);
        EXPECT_LE(next, y);
        y = next;
    }
    EXPECT_EQ(y, 0);
    filter_destroy(&f);
}

TEST(Filter, RateChangeRecomputesAndKeepsState) {
    Filter* f = filter_iir_create(FILTER_LOW_PASS, 100);
    filter_output(f, 1000, 48000);
    const double state = f->state;
    // The new rate replaces decay but not the state: about 13.0 from the first sample becomes 13.0
    // * 0.98585 + 14.15, about 27.0. Clearing the state here would be heard as a jump.
    filter_output(f, 1000, 44100);
    EXPECT_EQ(f->rate, 44100u);
    const double decay = std::exp(-6.283185307179586 * 100.0 / 44100.0);
    EXPECT_DOUBLE_EQ(f->decay, decay);
    EXPECT_DOUBLE_EQ(f->state, state * decay + 1000.0 * (1.0 - decay));
    filter_destroy(&f);
}

TEST(Filter, LowPassTruncatesTowardZero) {
    Filter* f = filter_iir_create(FILTER_LOW_PASS, 50);
    filter_output(f, 0, 48000); // sets the coefficients
    // With input 0 the new state is state * decay; choose the old state so it lands on -2.7.
    f->state = -2.7 / f->decay;
    EXPECT_EQ(filter_output(f, 0, 48000), -2); // trunc(-2.7 + 0.5) = trunc(-2.2)
    f->state = 2.7 / f->decay;
    // 2.7 + 0.5 is 3.2, which truncates to 3, so positive values round to nearest while negative
    // ones lean towards zero.
    EXPECT_EQ(filter_output(f, 0, 48000), 3);
    filter_destroy(&f);
}

TEST(Filter, BufferReadsSamplesAsSigned) {
    Filter* a = filter_iir_create(FILTER_HIGH_PASS, 50);
    Filter* b = filter_iir_create(FILTER_HIGH_PASS, 50);
    int16_t buf[4] = {-30000, -30000, 20000, 0};
    int16_t expect[4];
    // Each call advances a filter's state, so the reference needs a filter of its own, and it must
    // be computed before the buffer is overwritten in place. Read as unsigned, -30000 would be
    // 35536 and the results would not match.
    for (int i = 0; i < 4; i++) expect[i] = static_cast<int16_t>(filter_output(b, buf[i], 48000));
    filter_buffer_output(a, 4, buf, 48000);
    for (int i = 0; i < 4; i++) EXPECT_EQ(buf[i], expect[i]) << i;
    EXPECT_LT(buf[0], 0);
    filter_destroy(&a);
    filter_destroy(&b);
}

TEST(Filter, NullFilterPassesSamples) {
    EXPECT_EQ(filter_output(nullptr, -1234, 48000), -1234);
    int16_t buf[2] = {7, -7};
    filter_buffer_output(nullptr, 2, buf, 48000);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[1], -7);
}

TEST(Filter, ZeroRateGivesNoNaN) {
    Filter* f = filter_iir_create(FILTER_LOW_PASS, 0);
    filter_output(f, 500, 48000);
    // Cutoff 0 over rate 0 would make the exponent 0/0, and a NaN in the state would spoil each
    // later sample; the input is expected back instead.
    EXPECT_EQ(filter_output(f, 500, 0), 500);
    EXPECT_FALSE(std::isnan(f->state));
    filter_destroy(&f);
}
