// The cassette input comparator.
#include "media/tape_level.h"

namespace {
constexpr double release_seconds = 0.025;
// The signal's height is also remembered over about a second: a stretch a quarter of that
// height or less is the quiet between recordings, and noise there changes nothing.
constexpr double memory_seconds = 1.0;
constexpr int32_t silence_span = 1024;
} // namespace

// A rate of 0 is timed as 44100. Starting again clears the envelope and sets the bit to 0.
void tape_level_start(TapeLevel& c, uint32_t rate, uint32_t bits, int level) {
    c = TapeLevel{};
    c.level = level;
    c.bits = bits;
    double samples = (rate ? rate : 44100) * release_seconds;
    // At 44100 Hz, 25 ms is 1102.5 samples, and 65536 / 1102.5 + 0.5 truncates to 59. The floor of
    // 1 below keeps the envelope decaying at very high rates.
    int32_t r = static_cast<int32_t>(65536.0 / (samples < 1 ? 1 : samples) + 0.5);
    c.release = r < 1 ? 1 : (r > 65536 ? 65536 : r);
    double slow = (rate ? rate : 44100) * memory_seconds;
    r = static_cast<int32_t>(65536.0 / (slow < 1 ? 1 : slow) + 0.5);
    c.forget = r < 1 ? 1 : (r > 65536 ? 65536 : r);
}

uint8_t tape_level_feed(TapeLevel& c, const int32_t* samples, size_t n) {
    if (n == 0) return c.bit;
    if (c.level > 0) {
        const int32_t s = samples[n - 1];
        // Level 21 gives 10 * 256 = 2560 for 8-bit samples but 21 * 128 = 2688 for 16-bit ones,
        // because the halving drops the odd step.
        const int32_t t = c.bits == 8 ? (c.level / 2) * 256 : c.level * 128;
        if (s > t)
            c.bit = 0;
        else if (s <= -t)
            c.bit = 1;
        return c.bit;
    }
    int32_t high = c.high, low = c.low, height = c.height;
    uint8_t bit = c.bit;
    for (size_t i = 0; i < n; ++i) {
        const int32_t s = samples[i];
        // A new peak is taken at once; otherwise the edge slides towards the sample. The product
        // needs 64 bits: a distance of 40000 times a release of 65536 exceeds 32.
        if (s > high)
            high = s;
        else
            high -= static_cast<int32_t>((static_cast<int64_t>(high - s) * c.release) >> 16);
        if (s < low)
            low = s;
        else
            low += static_cast<int32_t>((static_cast<int64_t>(s - low) * c.release) >> 16);
        const int32_t span = high - low;
        if (span > height)
            height = span;
        else
            height -= static_cast<int32_t>((static_cast<int64_t>(height) * c.forget) >> 16);
        if (span < silence_span || span <= height / 4) continue;
        // An envelope from -8000 to 8000 gives mid 0 and band 2000, so samples within -2000..2000
        // keep the bit.
        const int32_t mid = low + span / 2, band = span / 8;
        if (s > mid + band)
            bit = 0;
        else if (s < mid - band)
            bit = 1;
    }
    c.high = high;
    c.low = low;
    c.height = height;
    c.bit = bit;
    return bit;
}
