// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL2 audio driver under SDL's silent "dummy" device: opening and registering, writes
// at ring offsets, consumption, the advancing position, pause, closing, and a failed open.
#include "host/sdl/audio.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/host.h"
#include "sound/sound.h"

namespace {

std::vector<std::string> messages;
void capture_status(const char* text) { messages.push_back(text); }

class SdlAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        host.status_text = capture_status;
        messages.clear();
    }
    void TearDown() override {
        sound_null_driver_init();
        host.status_text = nullptr;
    }
};

// Keeps the audio thread out of the ring for a scope.
struct DeviceLock {
    DeviceLock() { SDL_LockAudioDevice(sdl_audio_device()); }
    ~DeviceLock() { SDL_UnlockAudioDevice(sdl_audio_device()); }
};

// Bytes the device hands out, taken with the audio thread kept out.
std::vector<uint8_t> take(int n) {
    std::vector<uint8_t> out(static_cast<size_t>(n));
    sdl_audio_consume(out.data(), n);
    return out;
}

TEST_F(SdlAudioTest, OpensRegistersAndCloses) {
    ASSERT_EQ(sdl_audio_init(48000), 1) << SDL_GetError();
    EXPECT_EQ(sound_mixer.sound_driver, &sdl_audio_driver);
    EXPECT_STREQ(sound_mixer.sound_driver->name, "SDL audio");
    EXPECT_NE(sdl_audio_device(), 0u);
    EXPECT_LT(sdl_audio_get_current_position(), SOUND_RING_BYTES);
    // Opening again replaces the device and stays registered.
    ASSERT_EQ(sdl_audio_init(48000), 1);
    EXPECT_EQ(sound_mixer.sound_driver, &sdl_audio_driver);
    EXPECT_NE(sdl_audio_device(), 0u);
    // Registering another driver closes this one.
    sound_null_driver_init();
    EXPECT_EQ(sdl_audio_device(), 0u);
    EXPECT_EQ(sdl_audio_get_current_position(), SOUND_POSITION_UNKNOWN);
    uint8_t b[4] = {};
    EXPECT_EQ(sdl_audio_write(b, 0, 4), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SdlAudioTest, WritesLandAtOffsetsAndWrapAndAreConsumedOnce) {
    ASSERT_EQ(sdl_audio_init(48000), 1) << SDL_GetError();
    DeviceLock lock;
    const uint32_t start = sdl_audio_get_current_position();
    std::vector<uint8_t> frag(1920);
    for (size_t i = 0; i < frag.size(); i++) frag[i] = static_cast<uint8_t>(i * 7 + 1);
    // Bring the play position to 94000, then write a fragment at 95000, near the end of the
    // ring, so that it wraps to the start.
    take(static_cast<int>((94000 - start + SOUND_RING_BYTES) % SOUND_RING_BYTES));
    EXPECT_EQ(sdl_audio_get_current_position(), 94000u);
    const uint32_t at = 95000;
    EXPECT_EQ(sdl_audio_write(frag.data(), at, 1920), 1);
    EXPECT_EQ(take(1000), std::vector<uint8_t>(1000, 0));
    EXPECT_EQ(sdl_audio_get_current_position(), at);
    const auto got = take(1920);
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], frag[i]) << i;
    EXPECT_EQ(sdl_audio_get_current_position(), (at + 1920) % SOUND_RING_BYTES);
    // What was taken is silence the next time round.
    take(SOUND_RING_BYTES - 1920);
    EXPECT_EQ(take(1920), std::vector<uint8_t>(1920, 0));
}

TEST_F(SdlAudioTest, PausedDeviceHandsOutSilenceAndHoldsItsPosition) {
    ASSERT_EQ(sdl_audio_init(48000), 1) << SDL_GetError();
    sdl_audio_pause();
    const uint32_t pos = sdl_audio_get_current_position();
    std::vector<uint8_t> frag(1920, 0x55);
    sdl_audio_write(frag.data(), pos, 1920);
    EXPECT_EQ(take(1920), std::vector<uint8_t>(1920, 0));
    EXPECT_EQ(sdl_audio_get_current_position(), pos);
    sdl_audio_resume();
}

TEST_F(SdlAudioTest, PositionAdvancesWhilePlaying) {
    ASSERT_EQ(sdl_audio_init(48000), 1) << SDL_GetError();
    const uint32_t start = sdl_audio_get_current_position();
    // The dummy device takes data on its own thread; wait for it to take some (bounded).
    uint32_t now = start;
    for (int i = 0; i < 2000 && now == start; i++) {
        SDL_Delay(5);
        now = sdl_audio_get_current_position();
    }
    EXPECT_NE(now, start);
    EXPECT_LT(now, SOUND_RING_BYTES);
}

TEST_F(SdlAudioTest, FailedOpenIsReportedOnceAndKeepsTheNullDriver) {
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    EXPECT_EQ(sdl_audio_init(48000), 0);
    EXPECT_EQ(sdl_audio_init(48000), 0);
    EXPECT_EQ(sound_mixer.sound_driver, &null_driver);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("No sound"), std::string::npos);
    EXPECT_EQ(sdl_audio_get_current_position(), SOUND_POSITION_UNKNOWN);
}

} // namespace
