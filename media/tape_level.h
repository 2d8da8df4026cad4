// The cassette input comparator: turns the samples of a recording into the input bit the
// machine reads (a high sample reads as 0, a low one as 1).
//
// Samples come in a 16-bit scale (8-bit samples are (s - 128) * 256). Two ways to decide:
//   - following (level 0, the default): the comparator keeps the recording's envelope (its
//     recent highest and lowest samples, let go with a 25 ms time constant) and decides
//     around the middle of it with a hysteresis of an eighth of its height, so quiet, loud,
//     offset and inverted recordings read alike; an envelope below 1024 (1.6% of full scale)
//     from top to bottom, or below a quarter of the highest of the last second or so, is the
//     quiet between recordings and the bit stays;
//   - a fixed band (level 1..239, the Adjust head dialog's override): an 8-bit sample
//     above 128 + level / 2 reads 0 and one at or below 128 - level / 2 reads 1; a 16-bit
//     sample above level * 128 reads 0 and one at or below -level * 128 reads 1; in between
//     the bit stays. Only the last sample of a feed decides.
//
//     TapeLevel c;
//     tape_level_start(c, 44100, 8, 0);
//     bit = tape_level_feed(c, samples, n);   // the bit after the last of n samples
#pragma once
#include <cstddef>
#include <cstdint>

struct TapeLevel {
    int level = 0;      // 0 following, 1..239 the fixed band
    uint32_t bits = 16; // 8 or 16: how the fixed band is read
    int32_t high = 0;   // the envelope, 16-bit scale
    int32_t low = 0;
    int32_t height = 0; // the envelope's height, remembered longer
    int32_t release = 0; // per sample, in 1/65536 of the distance to the sample
    int32_t forget = 0;  // per sample, in 1/65536 of the remembered height
    uint8_t bit = 0;
};

// Starts deciding for a recording of `rate` samples per second of `bits`-bit samples.
void tape_level_start(TapeLevel& c, uint32_t rate, uint32_t bits, int level);
// Feeds n samples (n may be 0); returns the input bit after them.
uint8_t tape_level_feed(TapeLevel& c, const int32_t* samples, size_t n);
