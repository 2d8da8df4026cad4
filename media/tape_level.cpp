// SPDX-License-Identifier: GPL-3.0-or-later
// The cassette input comparator's levels.
#include "media/tape_level.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double release_seconds = 0.025;
// The signal's height is also remembered over about a second: a stretch a quarter of that
// height or less is the quiet between recordings, and noise there changes nothing.
constexpr double memory_seconds = 1.0;
constexpr double mean_seconds = 0.020;
// Chunks of about a quarter of a millisecond: the envelope moves 1% within one.
constexpr uint32_t chunks_per_second = 4000;

// The share of the way a one-pole follower of time constant `seconds` moves in `n` samples.
double moved(uint32_t rate, double seconds, uint32_t n) {
    const double per_sample = 1.0 / std::max(1.0, rate * seconds);
    return 1.0 - std::pow(1.0 - std::min(per_sample, 1.0), n);
}

int32_t fixed(double share) { return std::clamp(static_cast<int32_t>(share * 65536.0 + 0.5), 1, 65536); }
} // namespace

void tape_level_start(TapeLevel& c, uint32_t rate, uint32_t bits, int level, bool crossings) {
    c = TapeLevel{};
    c.level = level;
    c.crossings = crossings;
    c.bits = bits;
    if (rate == 0) rate = 44100;
    c.chunk = std::max<uint32_t>(1, rate / chunks_per_second);
    c.release = fixed(moved(rate, release_seconds, c.chunk));
    c.forget = fixed(moved(rate, memory_seconds, c.chunk));
    c.follow = moved(rate, mean_seconds, c.chunk);
}

