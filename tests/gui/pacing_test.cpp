// Pacing of the desktop loop against a clock of the test's own: the counter and the 1 ms
// sleep reach the frame step through the host seam, so these runs are exact and take no real
// time beyond emulating the frames. The machine is the real one (open firmware).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/cmdline.h"
#include "host/emu.h"
#include "host/gtk/timer.h"
#include "host/host.h"
#include "machine/machine.h"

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
    EXPECT_EQ(test_clock.title, "Prismora - 2.217 Mhz CPU at 100% (50 Hz video)");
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
    ASSERT_EQ(std::sscanf(test_clock.title.c_str(), "Prismora - %*f Mhz CPU at %d%% (%d Hz video)",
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

} // namespace
