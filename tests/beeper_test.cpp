// SPDX-License-Identifier: GPL-3.0-or-later
// The cassette beeper: its level follows the cassette bit, each change lands where its cycle
// falls between the samples, and it joins the mixer after the sound generator.
#include "sound/beeper.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/cpu.h"
#include "sound/sound.h"
#include "sound/ym2149.h"

namespace {

// The next n samples, as the signed values they are (the edges ring a little below 0).
std::vector<int> samples(uint32_t n) {
    std::vector<uint16_t> raw(n);
    beeper.generate(raw.data(), n);
    std::vector<int> s;
    for (uint16_t v : raw) s.push_back(static_cast<int16_t>(v));
    return s;
}

TEST(Beeper, LevelFollowsTheBitAndJoinsAfterTheGenerator) {
    ym2149_init(2216750);
    beeper_set_level(1);
    beeper_init(); // resets the level
    EXPECT_EQ(sound_level, 0u);
    ASSERT_EQ(sound_mixer.snd_src_root, &ym2149);
    EXPECT_EQ(sound_mixer.snd_src_root->next, &beeper);
    EXPECT_STREQ(beeper.name, "beeper");

    beeper_set_level(1);
    EXPECT_EQ(sound_level, 4096u);
    // The edge comes BLIP_DELAY samples late and is whole after BLIP_TAPS; then the level
    // holds exactly.
    auto s = samples(BLIP_TAPS + 5);
    EXPECT_EQ(s[0], 0);
    for (uint32_t i = BLIP_TAPS; i < s.size(); i++) EXPECT_EQ(s[i], 4096) << i;
    beeper_set_level(0);
    s = samples(BLIP_TAPS + 5);
    for (uint32_t i = BLIP_TAPS; i < s.size(); i++) EXPECT_EQ(s[i], 0) << i;
    beeper_set_level(1);
    beeper_set_level(1); // no change, no step
    sound_reset(); // the mixer's reset reaches the beeper: silent at once
    EXPECT_EQ(sound_level, 0u);
    for (int v : samples(BLIP_TAPS)) EXPECT_EQ(v, 0);
}

// The edge's middle lies where its cycle falls between two samples, BLIP_DELAY later.
TEST(Beeper, EdgeLandsAtItsCycleBetweenSamples) {
    z80_init(2216750);
    ym2149_init(2216750);
    beeper_init();
    sound_null_driver_init();
    sound_init();
    sound_set_freq(2216750);
    for (double fraction : {0.0, 0.25, 0.5, 0.9}) {
        sound_update(z80_state.cycles += 10000); // some samples, the bit still low
        beeper_reset();
        // On to the cycle `fraction` of a sample past the next sample boundary.
        const uint64_t target = static_cast<uint64_t>((1 + fraction) * 2216750);
        z80_state.cycles += (target - sound_mixer.cycle_fraction + 47999) / 48000;
        sound_update(z80_state.cycles);
        const double at = static_cast<double>(sound_sample_fraction(1u << 30)) / (1u << 30);
        beeper_set_level(1);
        const auto s = samples(2 * BLIP_TAPS);
        // The edge's centre: the mean position of its rise from sample to sample, which lies
        // half a sample after the moment the step stands for.
        double moment = 0, rise = 0;
        for (size_t k = 1; k < s.size(); k++) {
            moment += static_cast<double>(k) * (s[k] - s[k - 1]);
            rise += s[k] - s[k - 1];
        }
        EXPECT_DOUBLE_EQ(rise, 4096);
        const double cross = moment / rise - 0.5;
        EXPECT_NEAR(cross, BLIP_DELAY + at, 0.005) << fraction;
    }
}

} // namespace
