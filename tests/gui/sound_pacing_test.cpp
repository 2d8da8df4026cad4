// The sound against a sound card: the desktop loop paced by a clock of the test's own (through
// the host seam) and an output device that plays exactly 48000 samples per second of that
// clock, as a sound card does. Once the queue has filled in the first second, the mixer must
// make exactly what the device plays: no fragment dropped or doubled, and the device never
// runs dry, at the standard clock and at a double and a half one. The machine is the real one
// on the open firmware, playing a tone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/cpu.h"
#include "host/cmdline.h"
#include "host/emu.h"
#include "host/gtk/timer.h"
#include "host/host.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "sound/ym2149.h"

namespace {

constexpr uint64_t SECOND = 1000000000;

struct Card {
    uint64_t now_ns = 0;      // the pacing clock
    uint64_t started_ns = 0;  // when the device started playing
    uint64_t per_read_ns = 0; // host time that passes at each reading of the clock
    int fragments = 0;        // fragments written to the device
};
Card card;

uint64_t card_counter() {
    card.now_ns += card.per_read_ns;
    return card.now_ns;
}
void card_sleep_1ms() { card.now_ns += 1000000; }

// What the device has played: 48000 samples per second of the pacing clock, 2 bytes each.
uint32_t card_position() {
    const uint64_t samples = (card.now_ns - card.started_ns) * 48000 / SECOND;
    return static_cast<uint32_t>(samples * 2 % SOUND_RING_BYTES);
}
int card_write(const void*, uint32_t, uint32_t) {
    card.fragments++;
    return 1;
}
int card_init(uint32_t) { return 1; }
void card_nothing() {}
OutputDriver card_driver = {"sound card", card_init,    card_nothing, card_write,
                            card_nothing, card_nothing, card_nothing, card_position};

// The fragments the mixer has written ahead of what the device played.
double lead_fragments() {
    const uint64_t played = (card.now_ns - card.started_ns) * 48000 / SECOND;
    const double fragment = SOUND_FRAGMENT_SAMPLES;
    return (card.fragments * fragment - static_cast<double>(played)) / fragment;
}

// The samples the mixer emitted (written and in the fragment being built) less those it made:
// constant while it neither drops nor doubles.
int64_t emitted_less_made(uint32_t made_from) {
    return static_cast<int64_t>(card.fragments) * SOUND_FRAGMENT_SAMPLES +
           sound_mixer.sound_update_pos - (sound_mixer.last_sample_pos - made_from);
}

struct Outcome {
    int dropped = 0; // frames after the first second in which samples were dropped
    int doubled = 0; // frames after the first second in which a fragment was doubled
    double least_lead = 1e9;
};

class SoundPacing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host = HostSeam{};
        CmdLine cl;
        ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
    }
    static void TearDownTestSuite() {
        sound_null_driver_init();
        emu_close();
        host = HostSeam{};
    }
    void SetUp() override {
        card = Card{};
        card.now_ns = 1000 * SECOND;
        host.counter_ns = card_counter;
        host.sleep_1ms = card_sleep_1ms;
        g_Timer = 1;
    }
    void TearDown() override { sound_null_driver_init(); }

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
        card.started_ns = card.now_ns;
        card.fragments = 0;
        init_timers(60);
        Outcome o;
        const uint32_t made_from = sound_mixer.last_sample_pos;
        int64_t balance = 0;
        const int frames = 50 * seconds;
        for (int frame = 1; frame <= frames; frame++) {
            timer_frame_step();
            const int64_t now = emitted_less_made(made_from);
            if (frame > 50) { // the queue fills in the first second
                if (now < balance) o.dropped++;
                if (now > balance) o.doubled++;
                o.least_lead = std::min(o.least_lead, lead_fragments());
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
    card.per_read_ns = 137000; // a frame's work on the host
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
    MachineConfig cfg = machine_cfg[0];
    machine_change_cfg(&cfg, 1);
}

} // namespace
