// SPDX-License-Identifier: GPL-3.0-or-later
// The mixer: fragment boundaries, drops and doubling, the lead controller, the sample clock,
// pause and resume, source mixing and WAV recording.
#include "sound/sound.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "media/byte_order.h"
#include "sound/filter.h"
#include "test_files.h"

namespace {

// A source that numbers its samples, so a test sees which ones were made and which dropped.
uint16_t ramp_next = 0;
// Counts the samples made, apart from ramp_next, which wraps at 65536 and which tests set to
// values of their own.
uint32_t ramp_made = 0;
int ramp_resets = 0;
// The numbering runs on from call to call, and a dropped sample is one never asked for, so it
// takes no number. After a drop the next sample made continues the sequence without a gap, and
// ramp_made is what shows that something was skipped.
void ramp_generate(uint16_t* buf, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) buf[i] = ramp_next++;
    ramp_made += n;
}
void ramp_reset() { ramp_resets++; }
SoundSource ramp = {"ramp", nullptr, ramp_generate, ramp_reset};

// A second source holding a constant level.
uint16_t level_value = 0;
int level_resets = 0;
void level_generate(uint16_t* buf, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) buf[i] = level_value;
}
void level_reset() { level_resets++; }
SoundSource level = {"level", nullptr, level_generate, level_reset};

// A driver that keeps what it is given and reports a position the test chooses.
struct Written {
    // Both in bytes, as the driver receives them; samples holds length / 2 values.
    uint32_t position, length;
    std::vector<uint16_t> samples;
};
std::vector<Written> writes;
// A byte offset in the ring, in the same units as sb_pos, or SOUND_POSITION_UNKNOWN.
uint32_t device_position = 0;
// SetUp() does not zero these, so the tests of closing and resetting compare with a value taken
// beforehand.
int closes = 0, resets = 0, pauses = 0, resumes = 0;
int test_init(uint32_t) { return 1; }
void test_close() { closes++; }
int test_write(const void* buf, uint32_t pos, uint32_t len) {
    const uint16_t* s = static_cast<const uint16_t*>(buf);
    // The samples must be copied: the mixer puts the start of the next fragment into the same
    // buffer, so a kept pointer would show later sound. len counts bytes, hence len / 2 samples.
    writes.push_back({pos, len, std::vector<uint16_t>(s, s + len / 2)});
    return 1;
}
void test_reset() { resets++; }
void test_pause() { pauses++; }
void test_resume() { resumes++; }
uint32_t test_position() { return device_position; }
OutputDriver test_driver = {"test",     test_init,  test_close,  test_write,
                            test_reset, test_pause, test_resume, test_position};

// The process id keeps test processes running side by side apart, and the counter keeps the calls
// within one process apart. Nothing is created here; the caller makes the file and removes it.
std::filesystem::path temp_path(const char* name) {
    static int n = 0;
    return std::filesystem::temp_directory_path() /
           ("prismora_sound_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + name);
}

// The mixer and the processor state are globals shared by the tests, so each test starts by
// putting them into one known state: the sample clock at zero, an empty fragment and a lead that
// needs no correction.
class Mixer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sources stay in the global mixer from one test to the next, so they are added once
        // per process.
        static bool sources_added = false;
        if (!sources_added) {
            z80_init(2216750);
            sound_add_source(&ramp);
            sound_add_source(&level);
            sources_added = true;
        }
        sound_register_driver(&test_driver);
        sound_init();
        // Has to come after sound_init(), which creates the filter whenever there is none.
        filter_destroy(&sound_mixer.hpfilter); // see the sources' samples unfiltered
        // These fields are set after sound_init() because it changes some of them itself; sb_pos,
        // for one, goes back to 0 there.
        SoundMixer& s = sound_mixer;
        s.sound_update_pos = 0;
        s.last_sample_pos = 0;
        s.clock_hz = 2216750;
        // last_cycle, cycle_fraction and z80_state.cycles start at zero together. If one kept its
        // value from the test before, the first timed update would make a wrong number of samples.
        s.last_cycle = 0;
        s.cycle_fraction = 0;
        s.next_fragment_count = 1;
        s.leadPosition = 0;
        s.paused = 0;
        // A history and a device position that make the controller answer 1.
        device_position = 0;
        // With the device at 0, writing at 5 * 1920 = 9600 bytes is a lead of 5 fragments, the
        // same as the history, and inside the range 4 to 6 that is left uncorrected.
        s.sb_pos = 5 * SOUND_FRAGMENT_BYTES;
        for (int& f : s.lead) f = 5;
        ramp_next = 0;
        ramp_made = 0;
        level_value = 0;
        writes.clear();
        z80_state.cycles = 0;
    }
    // Also runs when an ASSERT ends a test early. A recording left open would make the controller
    // answer 1 in the tests that follow.
    void TearDown() override { sound_close_wav(); }

    // Fills every slot, so the controller sees this value wherever leadPosition stands. Its next
    // call still overwrites one slot with a fresh measurement.
    void set_history(int value) {
        for (int& f : sound_mixer.lead) f = value;
    }
};

TEST_F(Mixer, UpdateAcrossBoundaryCompletesFragmentAndCarriesRest) {
    sound_fill_buffer(sound_mixer.sound_buffer, 800);
    EXPECT_TRUE(writes.empty());
    // 800 + 300 = 1100 crosses the boundary at 960: 160 of these samples complete the fragment and
    // 140 are carried into the next.
    sound_fill_buffer(sound_mixer.sound_buffer, 300);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].length, SOUND_FRAGMENT_BYTES);
    for (uint32_t i = 0; i < 960; i++) ASSERT_EQ(writes[0].samples[i], i) << i;
    EXPECT_EQ(sound_mixer.sound_update_pos, 140u);
    EXPECT_EQ(ramp_made, 1100u);
    EXPECT_EQ(sound_mixer.sound_buffer[0], 960); // the carried samples start the next fragment
}

// A frame of 1920 samples (a screen frequency of 25 Hz) is sound for all of its 40 ms.
TEST_F(Mixer, UpdateOfSeveralFragmentsEmitsThemAll) {
    sound_fill_buffer(sound_mixer.sound_buffer, 5000);
    ASSERT_EQ(writes.size(), 5u);
    // Steps of 97 look at ten places in each fragment. The expected f * 960 + i also shows that no
    // sample is lost or repeated between two fragments.
    for (uint32_t f = 0; f < 5; f++)
        for (uint32_t i = 0; i < 960; i += 97) ASSERT_EQ(writes[f].samples[i], f * 960 + i);
    EXPECT_EQ(sound_mixer.sound_update_pos, 200u); // 5000 mod 960
    EXPECT_EQ(ramp_made, 5000u);
}

TEST_F(Mixer, UpdateOfMoreThanASecondEmitsOneFragmentAndSkipsTheGap) {
    // 100000 samples hold 104 whole fragments and 160 over. The first fragment is emitted, the
    // other 103 are skipped, and 960 + 160 = 1120 samples are made.
    sound_fill_buffer(sound_mixer.sound_buffer, 100000);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(sound_mixer.sound_update_pos, 100000u % 960);
    EXPECT_EQ(ramp_made, 960u + 100000u % 960); // the samples in between are never made
}

TEST_F(Mixer, ADropAnsweredWithinALongUpdateSkipsItsWholeFragments) {
    set_history(8);
    // 3000 is three fragments and 120 over. The answer 0 at the first boundary skips the two whole
    // fragments after it, but the last 120 samples are still made, and the count stays 0 for the
    // next update.
    sound_fill_buffer(sound_mixer.sound_buffer, 3000); // first boundary: answer 0
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(sound_mixer.sound_update_pos, 3000u % 960);
    EXPECT_EQ(ramp_made, 960u + 3000u % 960);
    EXPECT_EQ(sound_mixer.next_fragment_count, 0);
}

TEST_F(Mixer, JumpOfNearlyFourBillionSamplesStaysInsideTheBuffer) {
    sound_fill_buffer(sound_mixer.sound_buffer, 900);
    // In 32 bits 900 + 0xFFFFFFF0 wraps to 884, which would look like no boundary at all. The true
    // sum is 4294968180, which leaves 180 in the next fragment, so the expected value is worked
    // out in 64 bits.
    sound_fill_buffer(sound_mixer.sound_buffer, 0xFFFFFFF0u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(sound_mixer.sound_update_pos, static_cast<uint32_t>((900ull + 0xFFFFFFF0u) % 960));
    EXPECT_LT(ramp_made, 2 * 960u);
}

TEST_F(Mixer, AnswerTwoEmitsTwoFragmentsAndDropsTheRest) {
    set_history(2);
    sound_fill_buffer(sound_mixer.sound_buffer, 900);
    // 60 of these samples complete the first fragment. The second is then made whole, 960 samples
    // although only 440 were left to make, and the position returns to 0, so that remainder is not
    // made on top of it.
    sound_fill_buffer(sound_mixer.sound_buffer, 500); // boundary: controller answers 2
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(sound_mixer.sound_update_pos, 0u);
    EXPECT_EQ(writes[0].position, 5 * SOUND_FRAGMENT_BYTES);
    EXPECT_EQ(writes[1].position, 6 * SOUND_FRAGMENT_BYTES);
    EXPECT_EQ(writes[1].samples[0], 960); // the second fragment continues the stream
    EXPECT_EQ(ramp_made, 1920u);
}

TEST_F(Mixer, AnswerZeroDropsTheWholeNextUpdate) {
    set_history(8);
    sound_fill_buffer(sound_mixer.sound_buffer, 960); // boundary: answer 0 (history now 7)
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(sound_mixer.next_fragment_count, 0);
    // Puts the history back in range, so that the question asked by the next, dropped update is
    // answered with 1.
    set_history(5);
    const uint32_t made = ramp_made;
    sound_fill_buffer(sound_mixer.sound_buffer, 3); // however short, dropped; asks again
    EXPECT_EQ(ramp_made, made);
    EXPECT_EQ(sound_mixer.next_fragment_count, 1);
    EXPECT_EQ(sound_mixer.sound_update_pos, 0u);
    sound_fill_buffer(sound_mixer.sound_buffer, 10);
    EXPECT_EQ(ramp_made, made + 10);
    EXPECT_EQ(sound_mixer.sound_update_pos, 10u);
}

TEST_F(Mixer, LeadIsMeasuredInWholeFragmentsBothWays) {
    struct Case {
        // The lead is the distance round the 96000-byte ring, taken as negative from 48000 up, and
        // divided by 1920 towards zero. So 1920 against 94080 is 3840 bytes, or 2 fragments; 47999
        // bytes give 24, while 48000 count as -48000 and give -25.
        uint32_t sb_pos, device;
        int lead;
    } cases[] = {
        {1920, 94080, 2}, {0, 1920, -1}, {0, 0, 0}, {47999 + 1920, 1920, 24},
        {48000 + 1920, 1920, -25}, {1919, 0, 0},
    };
    // While recording, the controller measures but never corrects the history.
    const auto path = temp_path(".wav");
    ASSERT_EQ(sound_create_wav(path.c_str()), 1);
    for (const Case& c : cases) {
        sound_mixer.sb_pos = c.sb_pos;
        device_position = c.device;
        // Set anew for each case, so that the measurement lands in slot 3 and the step to slot 4
        // can be seen.
        sound_mixer.leadPosition = 3;
        getNoFragsToGenerate();
        EXPECT_EQ(sound_mixer.lead[3], c.lead) << c.sb_pos << " " << c.device;
        EXPECT_EQ(sound_mixer.leadPosition, 4);
    }
    // The last of the 14 slots; the next position is 0 again.
    sound_mixer.leadPosition = 13;
    getNoFragsToGenerate();
    EXPECT_EQ(sound_mixer.leadPosition, 0);
    sound_close_wav();
    std::filesystem::remove(path);
}

TEST_F(Mixer, ControllerThresholds) {
    // The new measurement is written over slot 0; keep it equal to the rest.
    struct Case {
        // A drop shortens the lead by one fragment and a doubling lengthens it by one, so the
        // controller moves the whole history by that one at once: 7 becomes 6, 3 becomes 4.
        // Without this the old measurements would ask for the same correction again.
        int avg, answer, after;
    } cases[] = {{7, 0, 6}, {3, 2, 4}, {4, 1, 4}, {5, 1, 5}, {6, 1, 6}, {-3, 2, -2}};
    for (const Case& c : cases) {
        set_history(c.avg);
        // Adding a whole ring before the remainder keeps a negative lead in range: -3 gives 90240,
        // which is 5760 bytes behind a device at 0.
        sound_mixer.sb_pos = static_cast<uint32_t>((c.avg * 1920 + 96000) % 96000);
        device_position = 0;
        sound_mixer.leadPosition = 0;
        EXPECT_EQ(getNoFragsToGenerate(), c.answer) << c.avg;
        for (int f : sound_mixer.lead) EXPECT_EQ(f, c.after) << c.avg;
    }
}

TEST_F(Mixer, UnknownPositionAlwaysAnswersOne) {
    // A history of 0 would be answered with 2 if it were consulted. Twenty calls are more than the
    // 14 slots, so a measurement made each time would leave leadPosition at 6.
    set_history(0);
    device_position = SOUND_POSITION_UNKNOWN;
    for (int i = 0; i < 20; i++) EXPECT_EQ(getNoFragsToGenerate(), 1);
    EXPECT_EQ(sound_mixer.leadPosition, 0); // nothing measured
}

TEST_F(Mixer, RecordingTakesEveryFragmentButKeepsMeasuring) {
    const auto path = temp_path(".wav");
    ASSERT_EQ(sound_create_wav(path.c_str()), 1);
    // Without a recording this history would be answered with 0, and the file would lack a
    // fragment.
    set_history(9);
    EXPECT_EQ(getNoFragsToGenerate(), 1);
    EXPECT_EQ(sound_mixer.leadPosition, 1);
    EXPECT_EQ(sound_mixer.lead[0], 5);
    EXPECT_EQ(sound_mixer.lead[1], 9); // no correction applied
    sound_close_wav();
    std::filesystem::remove(path);
}

TEST_F(Mixer, SamplesAreTimedByTheProcessorClockExactly) {
    z80_state.cycles = 44335;
    sound_flush(z80_state.cycles);
    EXPECT_EQ(sound_mixer.last_sample_pos, 960u); // one 50 Hz frame
    EXPECT_EQ(ramp_made, 960u);
    sound_update(z80_state.cycles); // same cycle: nothing
    EXPECT_EQ(ramp_made, 960u);
    // Updates at odd moments carry what is left of a sample: after 2216750 cycles, 48000.
    for (uint64_t step : {1u, 7u, 23u, 45u, 46u, 47u, 1000u, 4321u})
        sound_update(z80_state.cycles += step);
    z80_state.cycles = 2216750;
    sound_update(z80_state.cycles);
    EXPECT_EQ(sound_mixer.last_sample_pos, 48000u);
    // Where the last update lies between two samples.
    sound_update(z80_state.cycles += 23);
    // The fraction is counted in parts of the clock passed in: 23 * 48000 = 1104000 of 2216750,
    // just under half a sample.
    EXPECT_EQ(sound_sample_fraction(2216750), 23u * 48000 % 2216750);
}

TEST_F(Mixer, AnEmulatedHourOfUnevenFramesDoesNotDrift) {
    // The null driver takes the sound, so that an hour of fragments does not pile up in writes.
    sound_register_driver(&null_driver);
    sound_init();
    uint64_t cycles = 0;
    uint32_t made = 0;
    for (int frame = 0; frame < 50 * 3600; frame++) {
        // Frames end a few cycles late or early, as instructions overshoot the budget.
        cycles += 44335 + static_cast<uint64_t>(frame % 7) - 3;
        z80_state.cycles = cycles;
        sound_flush(cycles);
    }
    made = sound_mixer.last_sample_pos;
    EXPECT_EQ(made, static_cast<uint32_t>(cycles * 48000 / 2216750));
    EXPECT_NEAR(made, 48000.0 * 3600, 1.0);
    sound_register_driver(&test_driver);
}

TEST_F(Mixer, ANewClockTimesTheSamplesFromItsChange) {
    z80_state.cycles = 22167; // 479.99 samples at 2216750 Hz
    // The cycles run so far must be turned into samples before the clock changes, or they would be
    // timed at the new rate.
    sound_set_freq(4433500);  // catches up at the old clock first
    EXPECT_EQ(sound_mixer.last_sample_pos, 479u);
    z80_state.cycles += 88670; // one 50 Hz frame at the new clock
    sound_update(z80_state.cycles);
    // 0.989 of a sample is still carried: 2192750 / 2216750 of one, the same share of the new
    // clock.
    EXPECT_EQ(sound_mixer.last_sample_pos, 479u + 960u);
    // The carried part is rescaled with the clock: 2192750 doubled is 4385500, still 0.989 of a
    // sample.
    EXPECT_EQ(sound_sample_fraction(4433500), 4385500u);
    sound_set_freq(1108375);
    const uint32_t before = sound_mixer.last_sample_pos;
    // One second at this clock. Whole seconds give exactly 48000 samples whatever fraction is
    // carried in.
    z80_state.cycles += 1108375;
    sound_update(z80_state.cycles);
    EXPECT_EQ(sound_mixer.last_sample_pos - before, 48000u);
    sound_set_freq(2216750);
}

TEST_F(Mixer, ACounterSetBackMakesNothingAndTimesOnFromThere) {
    z80_state.cycles = 44335;
    sound_update(z80_state.cycles);
    ASSERT_EQ(ramp_made, 960u);
    // An unsigned difference from 44335 to 1000 would be an enormous span. The update makes
    // nothing and takes 1000 as its new start, so 44335 cycles later exactly one frame is due.
    z80_state.cycles = 1000;
    sound_update(z80_state.cycles);
    EXPECT_EQ(ramp_made, 960u);
    z80_state.cycles = 1000 + 44335;
    sound_update(z80_state.cycles);
    EXPECT_EQ(ramp_made, 1920u);
}

TEST_F(Mixer, PauseDropsFromTheNextBoundaryUntilAfterResume) {
    sound_fill_buffer(sound_mixer.sound_buffer, 500);
    sound_pause();
    EXPECT_EQ(pauses, 1);
    sound_fill_buffer(sound_mixer.sound_buffer, 200); // still inside the fragment
    EXPECT_EQ(ramp_made, 700u);
    sound_fill_buffer(sound_mixer.sound_buffer, 400); // boundary: the fragment completes
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(sound_mixer.next_fragment_count, 0);
    const uint32_t made = ramp_made;
    // Each of these is longer than a fragment, so a boundary passes every time and still nothing
    // is made or written.
    for (int i = 0; i < 5; i++) sound_fill_buffer(sound_mixer.sound_buffer, 966);
    EXPECT_EQ(ramp_made, made);
    EXPECT_EQ(writes.size(), 1u);
    // last_sample_pos keeps following the cycle count while paused.
    z80_state.cycles = 44335 * 3;
    sound_flush(z80_state.cycles);
    EXPECT_EQ(sound_mixer.last_sample_pos, 2880u);
    sound_resume();
    EXPECT_EQ(resumes, 1);
    // The count is still 0 from the pause, so this update is dropped as well; it only gets the
    // answer that lets the next one through.
    sound_fill_buffer(sound_mixer.sound_buffer, 50); // dropped while asking again
    EXPECT_EQ(ramp_made, made);
    sound_fill_buffer(sound_mixer.sound_buffer, 50);
    EXPECT_EQ(ramp_made, made + 50);
}

TEST_F(Mixer, SourcesAddWithSixteenBitWrapAround) {
    level_value = 3;
    // The ramp gives 65534, 65535, 0, 1. With 3 added the first two sums pass 65536 and come out
    // as 1 and 2: the sum wraps and is not clipped.
    ramp_next = 65534;
    uint16_t out[4];
    calc_samples(out, 4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 4);
}

TEST_F(Mixer, EmittedFragmentsAreHighPassFiltered) {
    // SetUp() destroyed the mixer's filter, so this test supplies one. Only the first sample is
    // checked, as the ramp adds to the level from the second on.
    sound_mixer.hpfilter = filter_iir_create(FILTER_HIGH_PASS, 50);
    level_value = 4096;
    ramp_next = 0;
    // With the ramp at 0 for the first sample the sum is 4096: the first output is 4069.
    sound_fill_buffer(sound_mixer.sound_buffer, 960);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].samples[0], 4069);
}

TEST_F(Mixer, RingPositionWrapsAfterOneSecond) {
    // 94080 is 49 * 1920, the last of the 50 fragments in the ring, so the position after it is
    // 96000, which wraps to 0.
    sound_mixer.sb_pos = 94080;
    sound_fill_buffer(sound_mixer.sound_buffer, 960);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].position, 94080u);
    EXPECT_EQ(sound_mixer.sb_pos, 0u);
}

TEST_F(Mixer, RegisteringADriverClosesThePreviousOne) {
    const int before = closes;
    sound_null_driver_init();
    EXPECT_EQ(closes, before + 1);
    EXPECT_STREQ(sound_mixer.sound_driver->name, "No sound");
    EXPECT_EQ(null_driver.get_current_position(), 0u);
    EXPECT_EQ(null_driver.init(48000), 0);
    sound_register_driver(&test_driver);
}

TEST_F(Mixer, ResetResetsDriverAndEverySource) {
    const int r = resets, a = ramp_resets, b = level_resets;
    sound_reset();
    EXPECT_EQ(resets, r + 1);
    EXPECT_EQ(ramp_resets, a + 1);
    EXPECT_EQ(level_resets, b + 1);
    EXPECT_EQ(sound_mixer.sound_source_count, 2);
    sound_add_source(&ramp); // joining twice changes nothing
    EXPECT_EQ(sound_mixer.sound_source_count, 2);
}

TEST_F(Mixer, InitCreatesFilterOnceAndCloseDestroysIt) {
    // SetUp() left no filter, so this call creates one; the second call below must keep the same
    // object.
    sound_init();
    Filter* f = sound_mixer.hpfilter;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cutoff, 50u);
    sound_init();
    EXPECT_EQ(sound_mixer.hpfilter, f);
    EXPECT_EQ(sound_mixer.sb_pos, 0u);
    const int c = closes;
    sound_close();
    EXPECT_EQ(sound_mixer.hpfilter, nullptr);
    EXPECT_EQ(closes, c + 1);
}

TEST_F(Mixer, WavRecordingHeaderAndClosingSizes) {
    const auto path = temp_path(".wav");
    ASSERT_EQ(sound_create_wav(path.c_str()), 1);
    // Any value but 0 will do: it shows that the length is really written.
    uint32_t len = 12345;
    EXPECT_EQ(sound_is_saving(&len), 1);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(sound_is_saving(nullptr), 1);
    const int k = 3;
    for (int i = 0; i < k; i++) sound_fill_buffer(sound_mixer.sound_buffer, 960);
    EXPECT_EQ(sound_is_saving(&len), 1);
    EXPECT_EQ(len, 1920u * k);
    EXPECT_EQ(sound_close_wav(), 1);
    EXPECT_EQ(sound_is_saving(&len), 0);

    const auto b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 1920u * k);
    // One channel of 16-bit PCM: 0x80 0xBB is 48000 samples a second, 0x00 0x77 0x01 is 96000
    // bytes a second, and 2 is the bytes in one sample. Offsets 4 to 7 hold the size, which
    // depends on the recording and is checked on its own below.
    const uint8_t header[36] = {'R', 'I', 'F', 'F', 0,    0, 0, 0,    'W', 'A', 'V', 'E',
                                'f', 'm', 't', ' ', 16,   0, 0, 0,    1,   0,   1,   0,
                                0x80, 0xBB, 0, 0,  0x00, 0x77, 1, 0, 2,   0,   16,  0};
    for (int i = 0; i < 36; i++)
        if (i < 4 || i >= 8) {
            EXPECT_EQ(b[i], header[i]) << "offset " << i;
        }
    // The RIFF size leaves out its own 8 leading bytes, so it is 44 - 8 = 36 more than the data:
    // 5796 for three fragments.
    EXPECT_EQ(le32(b.data() + 4), 36u + 1920u * k);
    EXPECT_EQ(std::memcmp(&b[36], "data", 4), 0);
    EXPECT_EQ(le32(b.data() + 40), 1920u * k);
    // The samples are the emitted fragments, little-endian.
    EXPECT_EQ(b[44 + 2 * 5], 5);
    // Sample 300 is 0x012C, so its second byte is 1. A sample below 256 could not show the byte
    // order this way.
    EXPECT_EQ(b[44 + 2 * 300 + 1], 300 >> 8);
    std::filesystem::remove(path);
}

TEST_F(Mixer, SecondRecordingCountsFromZeroAndFirstIsClosedProperly) {
    const auto first = temp_path("a.wav"), second = temp_path("b.wav");
    ASSERT_EQ(sound_create_wav(first.c_str()), 1);
    sound_fill_buffer(sound_mixer.sound_buffer, 960);
    // Starting a recording while another runs closes the first one, with its sizes filled in, and
    // counts anew.
    ASSERT_EQ(sound_create_wav(second.c_str()), 1);
    uint32_t len = 99;
    EXPECT_EQ(sound_is_saving(&len), 1);
    EXPECT_EQ(len, 0u);
    sound_close_wav();
    const auto a = read_file(first);
    ASSERT_EQ(a.size(), 44u + 1920u);
    EXPECT_EQ(le32(a.data() + 40), 1920u);
    EXPECT_EQ(read_file(second).size(), 44u);
    EXPECT_EQ(le32(read_file(second).data() + 4), 36u);
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST_F(Mixer, WavFailures) {
    const auto dir = temp_path("_dir");
    std::filesystem::create_directory(dir);
    EXPECT_EQ(sound_create_wav((dir / "no" / "such.wav").c_str()), 0);
    EXPECT_EQ(sound_create_wav(dir.c_str()), 0); // a folder, not a file
    EXPECT_EQ(sound_create_wav(nullptr), 0);
    EXPECT_EQ(sound_is_saving(nullptr), 0);
    EXPECT_EQ(sound_dump_wav_data(sound_mixer.sound_buffer, 1920), 0);
    // Closing with nothing open counts as success.
    EXPECT_EQ(sound_close_wav(), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(Mixer, ARecordingThatCannotBeCompletedLeavesTheOldFileAsItWas) {
    TempDir dir;
    const std::vector<uint8_t> old(5000, 0x5A);
    const std::string path = dir.write("take.wav", old);
    {
        // The disk full after 8 KB: the recording fails while it runs.
        FileSizeLimit full(8192);
        // Opening succeeds, as the limit is reached only later: 20 fragments are 38400 bytes
        // against 8192. The recording still reports itself as running after that, and the failure
        // comes back from sound_close_wav().
        ASSERT_EQ(sound_create_wav(path.c_str()), 1);
        for (int i = 0; i < 20; i++) sound_fill_buffer(sound_mixer.sound_buffer, 960);
        uint32_t len = 0;
        EXPECT_EQ(sound_is_saving(&len), 1);
        EXPECT_LT(len, 20u * 1920); // what the disk refused is not counted
        EXPECT_EQ(sound_close_wav(), 0);
    }
    EXPECT_EQ(sound_is_saving(nullptr), 0);
    EXPECT_EQ(read_file(path), old);
    // Nothing but the old file may remain, so whatever the failed recording wrote beside it has to
    // be gone.
    EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"take.wav"});

    // A device is refused before anything is written to it.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(sound_create_wav("/dev/full"), 0);
    }
}

// A device that plays exactly 48000 samples per emulated second at the standard clock.
uint32_t paced_position() {
    // Worked out from the cycle count alone, so the device neither drifts nor depends on what was
    // written. The result is doubled below because positions are in bytes.
    const uint64_t samples = z80_state.cycles * 48000 / 2216750;
    return static_cast<uint32_t>((samples * 2) % SOUND_RING_BYTES);
}

TEST_F(Mixer, ControllerHoldsLeadOverOneMinuteAgainstAPacedDevice) {
    OutputDriver paced = test_driver;
    paced.get_current_position = paced_position;
    // Keeps the 3000 frames of sound out of writes.
    paced.write = null_driver.write;
    sound_register_driver(&paced);
    sound_init();
    SoundMixer& s = sound_mixer;
    s.sb_pos = 0;
    // An empty queue: a lead of 0 is answered with 2, so fragments are doubled until the lead
    // reaches the range left alone.
    set_history(0);
    // Beyond any lead the ring can give, which is -25 to 24, so the first measured frame replaces
    // both.
    int low = 100, high = -100;
    for (int frame = 1; frame <= 50 * 60; frame++) {
        z80_state.cycles += 44335;
        sound_flush(z80_state.cycles);
        const uint32_t pos = paced_position();
        // The same distance round the ring as the controller measures, worked out here
        // independently. Adding 96000 first brings a write position that has already wrapped back
        // above zero: 1920 against 94080 gives 3840.
        int32_t d = static_cast<int32_t>((s.sb_pos - pos + 96000) % 96000);
        if (d > 47999) d -= 96000;
        const int lead = d / 1920;
        if (frame > 50) { // after the first second, from an empty queue
            low = std::min(low, lead);
            high = std::max(high, lead);
        }
    }
    // The range 4 to 6 is the one the controller answers with 1.
    EXPECT_GE(low, 4);
    EXPECT_LE(high, 6);
    // The mixer holds a pointer to the local paced, and the next registration closes the driver it
    // points to, so it must be replaced before this function returns.
    sound_register_driver(&test_driver);
}

} // namespace
