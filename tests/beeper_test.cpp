// The cassette beeper: its level follows the cassette bit and it joins the mixer after the
// sound generator.
#include "sound/beeper.h"

#include <gtest/gtest.h>

#include "sound/sound.h"
#include "sound/ym2149.h"

TEST(Beeper, LevelFollowsTheBitAndJoinsAfterTheGenerator) {
    ym2149_init(2216750);
    beeper_set_level(1);
    beeper_init(); // resets the level
    EXPECT_EQ(sound_level, 0u);
    ASSERT_EQ(sound_mixer.snd_src_root, &ym2149);
    EXPECT_EQ(sound_mixer.snd_src_root->next, &beeper);
    EXPECT_STREQ(beeper.name, "beeper");

    uint16_t buf[6] = {1, 1, 1, 1, 1, 0xBEEF};
    beeper_set_level(1);
    beeper.generate(buf, 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(buf[i], 4096);
    EXPECT_EQ(buf[5], 0xBEEF);
    beeper_set_level(0);
    beeper.generate(buf, 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(buf[i], 0);
    beeper_set_level(1);
    sound_reset(); // the mixer's reset reaches the beeper
    EXPECT_EQ(sound_level, 0u);
}
