// SPDX-License-Identifier: GPL-3.0-or-later
// Band-limited steps: where a step is heard, that it settles to exactly its height, that
// levels never drift however many steps come, and the limits on positions.
#include "sound/blip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<int> read(BlipBuffer& b, uint32_t n) {
    std::vector<int> out;
    while (n > 0) {
        const uint32_t k = std::min(n, BLIP_MAX_READ);
        std::vector<uint16_t> raw(k);
        blip_read(b, raw.data(), k);
        for (uint16_t v : raw) out.push_back(static_cast<int16_t>(v));
        n -= k;
    }
    return out;
}

// Where a step's rise from sample to sample is centred (half a sample after the moment
// the step stands for, since each difference spans the sample before).
double centre(const std::vector<int>& s) {
    double moment = 0, rise = 0;
    for (size_t k = 1; k < s.size(); k++) {
        moment += static_cast<double>(k) * (s[k] - s[k - 1]);
        rise += s[k] - s[k - 1];
    }
    return moment / rise - 0.5;
}

TEST(Blip, AStepIsHeardAtItsPositionDelayedAndSettlesToItsHeight) {
    for (double position : {0.0, 0.3, 0.5, 0.97, 7.25, 900.5}) {
        SCOPED_TRACE(position);
        BlipBuffer b;
        blip_clear(b);
        blip_add_step(b, position, 10000);
        const auto s = read(b, static_cast<uint32_t>(position) + 2 * BLIP_TAPS);
        // Nothing before the step's kernel starts, the full height once it has passed.
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s.back(), 10000);
        EXPECT_NEAR(centre(s), position + BLIP_DELAY, 0.002);
        // The ringing of a band-limited edge: under a tenth of the step either way.
        for (int v : s) {
            EXPECT_GT(v, -1000);
            EXPECT_LT(v, 11000);
        }
    }
}

TEST(Blip, StepsBetweenReadsLandWhereTheyBelong) {
    // The same steps, read in one go or in small pieces, give the same samples.
    BlipBuffer whole, pieces;
    blip_clear(whole);
    blip_clear(pieces);
    std::vector<int> a, b;
    for (int i = 0; i < 130; i++) { // all within what may lie ahead of one read
        const double at = 0.37 * (i % 5);
        const int32_t h = i % 2 ? 4096 : -4096;
        blip_add_step(whole, at + 7.0 * i, h);
        blip_add_step(pieces, at, h);
        const auto part = read(pieces, 7);
        b.insert(b.end(), part.begin(), part.end());
    }
    a = read(whole, 130 * 7);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 1) << i;
}

TEST(Blip, LevelsDoNotDriftOverManySteps) {
    BlipBuffer b;
    blip_clear(b);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> where(0.0, 1.0);
    std::uniform_int_distribution<int32_t> height(-8191, 8191);
    int64_t level = 0;
    // A million steps at odd places, some bunched within a sample.
    for (int block = 0; block < 10000; block++) {
        for (int i = 0; i < 100; i++) {
            int32_t h = height(random);
            if (std::abs(level + h) > 20000) h = -h; // a level that stays in range
            blip_add_step(b, where(random) * 9.0, h);
            level += h;
        }
        std::vector<uint16_t> out(10);
        blip_read(b, out.data(), 10);
    }
    // Once they have played out, the level is the sum of the steps exactly.
    const auto s = read(b, 2 * BLIP_TAPS);
    EXPECT_EQ(s.back(), static_cast<int>(level));
    EXPECT_EQ(b.level, level);
}

TEST(Blip, PositionsOutOfOrderOrTooFarAreKeptInBounds) {
    BlipBuffer b;
    blip_clear(b);
    blip_add_step(b, 5.5, 1000);
    blip_add_step(b, 2.0, 1000); // before the last: moved to 5.5
    EXPECT_DOUBLE_EQ(b.last_position, 5.5);
    blip_add_step(b, std::nan(""), 1000); // no position at all: the last one
    EXPECT_DOUBLE_EQ(b.last_position, 5.5);
    blip_add_step(b, 1e9, 1000); // beyond what may lie ahead: at the limit
    EXPECT_DOUBLE_EQ(b.last_position, BLIP_MAX_READ + 1.0);
    const auto s = read(b, BLIP_MAX_READ + 2 * BLIP_TAPS);
    EXPECT_EQ(s.back(), 4000);
    // Reading moves the positions on: a step at 0 now comes after all that was read.
    blip_add_step(b, 0.0, -4000);
    EXPECT_EQ(read(b, 2 * BLIP_TAPS).back(), 0);
}

TEST(Blip, SamplesBeyondSixteenBitsAreClamped) {
    BlipBuffer b;
    blip_clear(b);
    blip_add_step(b, 0.0, 40000);
    EXPECT_EQ(read(b, 2 * BLIP_TAPS).back(), 32767);
    blip_add_step(b, 0.0, -80000);
    EXPECT_EQ(read(b, 2 * BLIP_TAPS).back(), -32768);
}

} // namespace
