// SPDX-License-Identifier: GPL-3.0-or-later
// Pacing of the desktop loop against a clock of the test's own: the counter and the 1 ms
// sleep reach the frame step through the host seam, so these runs are exact and take no real
// time beyond emulating the frames. The machine is the real one (open firmware). The sound
// plays on a device that takes exactly 48000 samples per second of that clock, as a sound
// card does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/cpu.h"
#include "host/cmdline.h"
#include "host/emu.h"
#include "host/gtk/timer.h"
#include "host/host.h"
#include "host/settings.h"
#include "machine/machine.h"
#include "media/tape.h"
#include "sound/sound.h"
#include "sound/ym2149.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct TestClock {
    uint64_t now_ns = 0;
    uint64_t per_read_ns = 0; // host time a frame takes: added at every counter reading
    uint64_t frames_run = 0;
    uint32_t presented = 0;
    std::string title;
};

TestClock test_clock;

uint64_t clock_counter() {
    test_clock.now_ns += test_clock.per_read_ns;
    return test_clock.now_ns;
}
void clock_sleep_1ms() { test_clock.now_ns += 1000000; }
void clock_present() { ++test_clock.presented; }
void clock_title(const char* t) { test_clock.title = t; }

constexpr uint64_t SECOND = 1000000000;

class Pacing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host = HostSeam{};
        CmdLine cl;
        ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
    }
    static void TearDownTestSuite() {
        emu_close();
        host = HostSeam{};
    }

    void SetUp() override {
        test_clock = TestClock{};
        test_clock.now_ns = 1000 * SECOND;
        host.counter_ns = clock_counter;
        host.sleep_1ms = clock_sleep_1ms;
        host.present_frame = clock_present;
        host.set_title = clock_title;
        g_Timer = 1;
    }

    // Runs frame steps for `seconds` of the clock; returns the frames let through in that
    // time (the step that waits past the end is not counted).
    uint64_t run_for(double seconds) {
        const uint64_t end = test_clock.now_ns + static_cast<uint64_t>(seconds * SECOND);
        uint64_t frames = 0;
        for (;;) {
            timer_frame_step();
            if (test_clock.now_ns > end) return frames;
            ++frames;
        }
    }
};

TEST_F(Pacing, TenClockSecondsRunFiveHundredFramesAndTheTitleSaysFullSpeed) {
    init_timers(60);
    uint64_t frames = run_for(10);
    // Frame k after the reset waits for k - 1 periods: frames 0..500 in ten seconds.
    EXPECT_GE(frames, 500u);
    EXPECT_LE(frames, 501u);
    EXPECT_EQ(test_clock.title, "Prismora - 2.217 MHz CPU at 100% (50 Hz video)");
}

TEST_F(Pacing, TheFirstSpeedDisplayComesAfterTwoSeconds) {
    init_timers(60);
    run_for(1.9);
    EXPECT_EQ(test_clock.title, "");
    run_for(0.2);
    EXPECT_NE(test_clock.title.find("CPU at"), std::string::npos);
}

TEST_F(Pacing, TimeSpentInAMenuIsNotMadeUp) {
    init_timers(60);
    run_for(2);
    // Ten seconds in a menu: no frames run, then leaving the menu restarts the pacing.
    test_clock.now_ns += 10 * SECOND;
    reset_timer();
    uint64_t frames = run_for(1);
    EXPECT_LE(frames, 51u);
    EXPECT_GE(frames, 50u);
    run_for(3);
    EXPECT_NE(test_clock.title.find("CPU at 100%"), std::string::npos) << test_clock.title;
}

TEST_F(Pacing, WithoutPacingTheSpeedRisesWhilePresentationStaysAtTheDisplayRate) {
    g_Timer = 0;
    test_clock.per_read_ns = 5000000; // the host runs a frame in 5 ms
    init_timers(60);
    run_for(2.001);
    test_clock.presented = 0;
    uint64_t frames = run_for(10);
    EXPECT_GE(frames, 1999u); // 200 frames a second: four times the machine's speed
    EXPECT_LE(test_clock.presented, 601u);
    int speed = 0, video = 0;
    ASSERT_EQ(std::sscanf(test_clock.title.c_str(), "Prismora - %*f MHz CPU at %d%% (%d Hz video)",
                          &speed, &video),
              2)
        << test_clock.title;
    EXPECT_GT(speed, 100);
    EXPECT_LE(video, 60);
}

TEST_F(Pacing, ADisplayReportingZeroHertzPresentsAtMostOneHundredFramesASecond) {
    g_Timer = 0;
    test_clock.per_read_ns = 2000000; // 500 frames a second
    init_timers(0);
    EXPECT_EQ(timers.g_MonitorRefresh, 100u);
    run_for(2.001);
    test_clock.presented = 0;
    run_for(10);
    EXPECT_LE(test_clock.presented, 1001u);
    EXPECT_GE(test_clock.presented, 990u);
}

TEST_F(Pacing, AMachineThatFellBehindCatchesUpWithoutSleeping) {
    init_timers(60);
    run_for(1);
    // The host stalls for 200 ms once (five frame periods).
    test_clock.now_ns += SECOND / 5;
    const uint64_t before = test_clock.now_ns;
    for (int i = 0; i < 10; ++i) timer_frame_step();
    // The frames owed for the stall run back to back; the clock only moved for the rest.
    EXPECT_LE(test_clock.now_ns - before, 6 * SECOND / 50 + 2000000);
}

// A recording playing with the motor on: frames run back to back with the sound paused and at
// most one presented a display refresh, until the tape ends; then real time again. With the
// option off the tape plays in real time.
TEST_F(Pacing, ARecordingLoadsAsFastAsTheHostRunsUntilItEnds) {
    auto path = std::filesystem::temp_directory_path() /
                ("prismora-pacing-" + std::to_string(getpid()) + ".wav");
    {
        // two seconds of a square wave at 8000 Hz: a hundred frames of tape
        std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                                  'd', 'a', 't', 'a', 0x80, 0x3E, 0, 0};
        for (int i = 0; i < 16000; ++i) f.push_back((i / 4) & 1 ? 200 : 56);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                    static_cast<std::streamsize>(f.size()));
    }
    ASSERT_EQ(tape_open_wav(path.c_str()), 1);
    test_clock.per_read_ns = 1000000; // the host runs a frame in a millisecond
    init_timers(60);
    tape_set_motor(1, z80_state.cycles);
    uint64_t fast = 0;
    while (tape_fast_loading() && fast < 1000) {
        timer_frame_step();
        tape_update_counter(z80_state.cycles);
        EXPECT_EQ(sound_mixer.paused, 1);
        ++fast;
    }
    EXPECT_GE(fast, 99u);
    EXPECT_LE(fast, 101u);
    EXPECT_LE(test_clock.presented, 8u); // a tenth of a second at 60 Hz
    EXPECT_EQ(tape_at_end(), 1u);
    uint64_t paced = run_for(1);
    EXPECT_GE(paced, 49u);
    EXPECT_LE(paced, 51u);
    EXPECT_EQ(sound_mixer.paused, 0);

    tape_rewind();
    tape_set_fast_loading(0);
    tape_set_motor(1, z80_state.cycles);
    EXPECT_EQ(tape_fast_loading(), 0u);
    EXPECT_LE(run_for(1), 51u);
    tape_set_fast_loading(1);
    tape_close_wav();
    std::filesystem::remove(path);
}

// ---- the sound against a sound card -------------------------------------------------------

struct Card {
    uint64_t started_ns = 0; // when the device started playing
    int fragments = 0;       // fragments written to it
};
Card card;

// What the device has played: 48000 samples per second of the pacing clock, 2 bytes each.
uint64_t card_played() { return (test_clock.now_ns - card.started_ns) * 48000 / SECOND; }
uint32_t card_position() { return static_cast<uint32_t>(card_played() * 2 % SOUND_RING_BYTES); }
int card_write(const void*, uint32_t, uint32_t) {
    card.fragments++;
    return 1;
}
int card_init(uint32_t) { return 1; }
void card_nothing() {}
OutputDriver card_driver = {"sound card", card_init,    card_nothing, card_write,
                            card_nothing, card_nothing, card_nothing, card_position};

// The fragments written ahead of what the device played.
double card_lead() {
    const double fragment = SOUND_FRAGMENT_SAMPLES;
    return (card.fragments * fragment - static_cast<double>(card_played())) / fragment;
}

// The samples the mixer emitted (written, and in the fragment being built) less those it
// made: constant while it neither drops nor doubles.
int64_t emitted_less_made(uint32_t made_from) {
    return static_cast<int64_t>(card.fragments) * SOUND_FRAGMENT_SAMPLES +
           sound_mixer.sound_update_pos - (sound_mixer.last_sample_pos - made_from);
}

struct Outcome {
    int dropped = 0; // frames after the first second in which samples were dropped
    int doubled = 0; // frames after the first second in which a fragment was doubled
    double least_lead = 1e9;
};

// Once the queue has filled in the first second, the mixer must make exactly what the device
// plays: nothing dropped or doubled, and the device never runs dry.
class SoundPacing : public Pacing {
protected:
    void TearDown() override {
        sound_null_driver_init();
        MachineConfig cfg = machine_cfg[0];
        machine_change_cfg(&cfg, 1);
    }

    // Restarts the machine at `clock_hz` with a tone playing, starts the device, and runs the
    // paced loop for `seconds` of the clock.
    Outcome run(uint32_t clock_hz, int seconds) {
        MachineConfig cfg = machine_cfg[0];
        cfg.cpu_clock = clock_hz;
        machine_change_cfg(&cfg, 1);
        ym2149_write_register(7, 0x3E);
        ym2149_write_register(0, 100);
        ym2149_write_register(8, 15);
        sound_register_driver(&card_driver);
        sound_init();
        card = Card{};
        card.started_ns = test_clock.now_ns;
        init_timers(60);
        Outcome o;
        const uint32_t made_from = sound_mixer.last_sample_pos;
        int64_t balance = 0;
        for (int frame = 1; frame <= 50 * seconds; frame++) {
            timer_frame_step();
            const int64_t now = emitted_less_made(made_from);
            if (frame > 50) {
                if (now < balance) o.dropped++;
                if (now > balance) o.doubled++;
                o.least_lead = std::min(o.least_lead, card_lead());
            }
            balance = now;
        }
        return o;
    }
};

TEST_F(SoundPacing, AMinuteAtTheStandardClockNeitherDropsNorDoublesAFragment) {
    const Outcome o = run(2216750, 60);
    EXPECT_EQ(o.dropped, 0);
    EXPECT_EQ(o.doubled, 0);
    EXPECT_GT(o.least_lead, 3.0); // the device always has three fragments queued or more
}

TEST_F(SoundPacing, AHostThatTakesTimeToReadItsClockChangesNothing) {
    test_clock.per_read_ns = 137000; // a frame's work on the host
    const Outcome o = run(2216750, 30);
    EXPECT_EQ(o.dropped, 0);
    EXPECT_EQ(o.doubled, 0);
    EXPECT_GT(o.least_lead, 3.0);
}

TEST_F(SoundPacing, OtherClocksNeverLetTheDeviceRunDry) {
    for (uint32_t hz : {4433500u, 1108375u}) {
        SCOPED_TRACE(hz);
        const Outcome o = run(hz, 30);
        EXPECT_EQ(o.dropped, 0);
        EXPECT_EQ(o.doubled, 0);
        EXPECT_GT(o.least_lead, 3.0);
    }
}

} // namespace
