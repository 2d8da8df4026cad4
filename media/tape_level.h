// SPDX-License-Identifier: GPL-3.0-or-later
// The cassette input comparator's levels: where a recording's signal counts as high (the
// input reads 0) and where as low (the input reads 1), decided a short chunk of samples at a
// time (media/tape_edges.h finds where the signal crosses them).
//
// Samples come in a 16-bit scale (8-bit samples are (s - 128) * 256). Three ways to decide:
//   - following the level (level 0, the default): the comparator keeps the recording's
//     envelope (its recent highest and lowest samples, let go with a 25 ms time constant) and
//     decides around the middle of it with a hysteresis of an eighth of its height, so quiet,
//     loud, offset and inverted recordings read alike;
//   - following the crossings (level 0, for recordings whose edges a codec, a resampler or a
//     low-pass has rounded): the same envelope and hysteresis, around the recording's mean (its
//     offset, followed with a 20 ms time constant) instead of the envelope's middle; the edge
//     is then placed where the signal last crossed the mean;
//   - a fixed band (level 1..239, the Adjust head dialog's override): an 8-bit sample
//     above 128 + level / 2 reads 0 and one at or below 128 - level / 2 reads 1; a 16-bit
//     sample above level * 128 reads 0 and one at or below -level * 128 reads 1.
// Following, an envelope below 1024 (1.6% of full scale) from top to bottom, or below a
// quarter of the highest of the last second or so, is the quiet between recordings and the
// input stays as it is.
//
//     TapeLevel c;
//     tape_level_start(c, 44100, 16, 0, false);
//     TapeThresholds t = tape_level_chunk(c, samples, c.chunk);   // for these samples
#pragma once
#include <cstddef>
#include <cstdint>

struct TapeThresholds {
    int32_t high = 0;    // a sample above this is high
    int32_t low = 0;     // a sample below this is low
    int32_t middle = 0;  // following the crossings: the mean the signal crosses
    bool deciding = false; // false in the quiet: the input stays
};

struct TapeLevel {
    int level = 0;         // 0 following, 1..239 the fixed band
    bool crossings = false; // following the crossings
    uint32_t bits = 16;    // 8 or 16: how the fixed band is read
    uint32_t chunk = 1;    // samples decided together (about a quarter of a millisecond)
    bool started = false;
    int32_t high = 0;      // the envelope, 16-bit scale
    int32_t low = 0;
    int32_t height = 0;    // the envelope's height, remembered longer
    double mean = 0;       // following the crossings: the signal's offset
    // Per chunk, the share of the distance to the chunk that the envelope, the height and
    // the mean move, in 1/65536 (the mean's as a fraction).
    int32_t release = 0;
    int32_t forget = 0;
    double follow = 0;
};

// Starts deciding for a recording of `rate` samples per second of `bits`-bit samples.
void tape_level_start(TapeLevel& c, uint32_t rate, uint32_t bits, int level, bool crossings);

// Takes the next n (1..chunk) samples into the envelope; the levels that hold for them. (In
// the header: it runs for every chunk of a playing recording.)
inline TapeThresholds tape_level_chunk(TapeLevel& c, const int32_t* x, size_t n) {
    TapeThresholds t;
    if (c.level > 0) {
        const int32_t band = c.bits == 8 ? (c.level / 2) * 256 : c.level * 128;
        t.high = band;
        t.low = -band + 1; // at or below -band reads low
        t.deciding = true;
        return t;
    }
    int32_t top = x[0], bottom = x[0];
    for (size_t i = 1; i < n; ++i) {
        top = x[i] > top ? x[i] : top;
        bottom = x[i] < bottom ? x[i] : bottom;
    }
    int32_t high = c.high, low = c.low;
    high = top > high ? top : high - static_cast<int32_t>((static_cast<int64_t>(high - top) * c.release) >> 16);
    low = bottom < low ? bottom : low + static_cast<int32_t>((static_cast<int64_t>(bottom - low) * c.release) >> 16);
    c.high = high;
    c.low = low;
    const int32_t span = high - low;
    if (span > c.height)
        c.height = span;
    else
        c.height -= static_cast<int32_t>((static_cast<int64_t>(c.height) * c.forget) >> 16);
    // quiet: a span below 1024 (1.6% of full scale) or a quarter of the height remembered
    t.deciding = span >= 1024 && span > c.height / 4;
    const int32_t band = span / 8;
    if (c.crossings) {
        int64_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum += x[i];
        const double mean = static_cast<double>(sum) / static_cast<double>(n);
        // the mean starts where the signal is; the envelope grows from silence
        c.mean = c.started ? c.mean + (mean - c.mean) * c.follow : mean;
        c.started = true;
        t.middle = static_cast<int32_t>(c.mean >= 0 ? c.mean + 0.5 : c.mean - 0.5);
    } else {
        t.middle = low + span / 2;
    }
    t.high = t.middle + band;
    t.low = t.middle - band;
    return t;
}
