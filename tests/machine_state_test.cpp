// SPDX-License-Identifier: GPL-3.0-or-later
// The machine state: a run from a restored state repeats the run from the moment it was
// taken exactly (the picture, the processor's cycle count, the sound recorded sample for
// sample, and the whole machine state at the end) for each kind of media at work and in both
// video engines; and a state that cannot be put back is refused with a reason while the
// machine runs on as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "machine/mem_cgenie.h"
#include "host/rewind.h"
#include "test_files.h"
#include "media/disk_drives.h"
#include "media/tape.h"
#include "media/wd1771.h"
#include "sound/sound.h"
#include "tape_recorder.h"
#include "video/video_cgenie.h"

namespace {

using tape_recordings::machine_boot;

std::vector<uint8_t> take() {
    std::vector<uint8_t> s;
    machine_state_take(s);
    return s;
}

std::vector<uint8_t> picture() {
    if (!g_bCycleBasedEngine) video_render_frame();
    return std::vector<uint8_t>(frame_buffer, frame_buffer + VIDEO_WIDTH * VIDEO_HEIGHT);
}

void out(uint8_t port, uint8_t value) { z80_out(port, value); }

// A tone on channel A and noise on C under a slow envelope, so that the sound carries phases
// that a restore must put back.
void start_sound() {
    const uint8_t regs[][2] = {{0, 0x40}, {1, 0x01}, {6, 0x0F}, {7, 0x1A}, {8, 0x0F},
                               {10, 0x10}, {11, 0x00}, {12, 0x08}, {13, 0x0E}};
    for (const auto& r : regs) out(0xF8, r[0]), out(0xF9, r[1]);
}

struct Recorded {
    std::vector<uint8_t> picture, wav, end_state;
    uint64_t cycles = 0;
};

Recorded run_recorded(const TempDir& dir, const std::string& name, int frames) {
    const std::string wav = dir.file(name);
    EXPECT_TRUE(sound_create_wav(wav.c_str()));
    for (int i = 0; i < frames; ++i) {
        machine_run();
        tape_update_counter(z80_state.cycles);
    }
    Recorded r;
    r.cycles = z80_state.cycles;
    r.picture = picture();
    r.end_state = take();
    EXPECT_TRUE(sound_close_wav());
    r.wav = read_file(wav);
    return r;
}

// 5000h: reads sectors 0..9 of track 0 of drive 0 over and over into the screen at 4400h,
// through the controller's registers, counting them at 4500h.
std::vector<uint8_t> disk_reader() {
    return {
        0x3E, 0x01, 0x32, 0xE0, 0xFF, // LD A,1 / LD (FFE0h),A: drive 0
        0x0E, 0x00,                   // LD C,0: the sector
        0x79, 0x32, 0xEE, 0xFF,       // next: LD A,C / LD (FFEEh),A
        0x3E, 0x88, 0x32, 0xEC, 0xFF, // LD A,88h / LD (FFECh),A: Read Sector
        0x21, 0x00, 0x44,             // LD HL,4400h
        0x3A, 0xEC, 0xFF,             // poll: LD A,(FFECh)
        0xCB, 0x4F, 0x28, 0x07,       // BIT 1,A / JR Z,idle
        0x3A, 0xEF, 0xFF, 0x77, 0x23, // LD A,(FFEFh) / LD (HL),A / INC HL
        0x18, 0xF2,                   // JR poll
        0xCB, 0x47, 0x20, 0xEE,       // idle: BIT 0,A / JR NZ,poll
        0x21, 0x00, 0x45, 0x34,       // LD HL,4500h / INC (HL): sectors read
        0x0C, 0x79, 0xFE, 0x0A,       // INC C / LD A,C / CP 10
        0x38, 0xD8,                   // JR C,next
        0x0E, 0x00, 0x18, 0xD4,       // LD C,0 / JR next
    };
}

enum class Media { CasTraps, WavTape, DiskRead, Typing };

struct Case {
    const char* name;
    Media media;
    bool cycle_based;
};

class RepeatTest : public ::testing::TestWithParam<Case> {};

// Sets the media at work and runs until the state is worth taking.
void set_to_work(const TempDir& dir, Media media) {
    using namespace tape_recordings;
    const std::vector<uint8_t> cas = system_cas("GAME", padded_message_program("LOADED", 1500), 0x7000);
    switch (media) {
    case Media::CasTraps: {
        const std::string path = dir.write("game.cas", cas);
        ASSERT_TRUE(tape_attach_cas(path.c_str()));
        keyboard_type_text("SYSTEM\rG\r/\r");
        machine_run();
        break;
    }
    case Media::WavTape: {
        const std::string path = dir.file("game.wav");
        ASSERT_TRUE(record_cas(system_cas("GAME", padded_message_program("LOADED", 20), 0x7000),
                               path, 22050, 8));
        machine_reset(); // from the recording's program back to the prompt
        for (int i = 0; i < 20; ++i) machine_run();
        ASSERT_TRUE(tape_open_wav(path.c_str()));
        tape_set_motor(1, z80_state.cycles);
        keyboard_type_text("SYSTEM\rG\r");
        for (int i = 0; i < 60; ++i) machine_run();
        ASSERT_TRUE(tape_get_motor());
        break;
    }
    case Media::DiskRead: {
        std::vector<uint8_t> image(102400);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 256);
        const std::string path = dir.write("disk.dsk", image);
        ASSERT_TRUE(main_disk_image_attach(0, path.c_str()));
        const std::vector<uint8_t> code = disk_reader();
        std::memcpy(&memory[0x5000], code.data(), code.size());
        z80_state.pc = 0x5000;
        for (int i = 0; i < 3; ++i) machine_run();
        break;
    }
    case Media::Typing:
        keyboard_type_text("HELP\rD 0 40\rF 4400 4500 41\rD 4400\rHELP\rD 100 140\r");
        for (int i = 0; i < 10; ++i) machine_run();
        ASSERT_TRUE(keyboard_is_typing());
        break;
    }
    start_sound();
}

TEST_P(RepeatTest, RunFromARestoredStateRepeatsExactly) {
    const Case& c = GetParam();
    TempDir dir;
    machine_boot("", c.cycle_based);
    set_to_work(dir, c.media);
    if (HasFatalFailure()) return;

    const std::vector<uint8_t> state = take();
    const std::vector<uint8_t> before = picture();
    const Recorded first = run_recorded(dir, "first.wav", 160);
    std::string why;
    ASSERT_TRUE(machine_state_restore(state.data(), state.size(), why)) << why;
    EXPECT_EQ(take(), state) << "a restored state is taken back as it was";
    const Recorded second = run_recorded(dir, "second.wav", 160);

    EXPECT_NE(first.picture, before) << "the media changed nothing on the screen";
    EXPECT_EQ(second.cycles, first.cycles);
    EXPECT_TRUE(second.picture == first.picture);
    ASSERT_GT(first.wav.size(), 44u + 150 * 1920);
    EXPECT_TRUE(second.wav == first.wav) << "the sound differs";
    EXPECT_TRUE(second.end_state == first.end_state) << "the machine ends in another state";
    tape_close_all();
    main_disk_image_detach_all();
}

INSTANTIATE_TEST_SUITE_P(
    MediaAndEngines, RepeatTest,
    ::testing::Values(Case{"CasTrapsLineEngine", Media::CasTraps, false},
                      Case{"CasTrapsCycleEngine", Media::CasTraps, true},
                      Case{"WavTapeLineEngine", Media::WavTape, false},
                      Case{"WavTapeCycleEngine", Media::WavTape, true},
                      Case{"DiskReadLineEngine", Media::DiskRead, false},
                      Case{"DiskReadCycleEngine", Media::DiskRead, true},
                      Case{"TypingLineEngine", Media::Typing, false},
                      Case{"TypingCycleEngine", Media::Typing, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refusals ----------------------------------------------------------------------------

struct Damage {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& s);
    const char* reason; // part of the message
};

void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

const Damage damages[] = {
    {"empty", [](std::vector<uint8_t>& s) { s.clear(); }, "not a Prismora machine state"},
    {"garbage",
     [](std::vector<uint8_t>& s) {
         for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 131 + 7);
     },
     "not a Prismora machine state"},
    {"header only", [](std::vector<uint8_t>& s) { s.resize(12); }, "cut short"},
    {"cut in the middle", [](std::vector<uint8_t>& s) { s.resize(s.size() / 2); }, "cut short"},
    {"last byte missing", [](std::vector<uint8_t>& s) { s.pop_back(); }, "damaged"},
    {"a byte more", [](std::vector<uint8_t>& s) { s.push_back(0); }, "damaged"},
    {"other version", [](std::vector<uint8_t>& s) { put32(s, 8, MACHINE_STATE_VERSION + 1); },
     "another version of Prismora"},
    {"a memory byte flipped", [](std::vector<uint8_t>& s) { s[s.size() / 3] ^= 0x40; },
     "check value"},
};

class RefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine_boot("");
        keyboard_type_text("HELP\r");
        for (int i = 0; i < 20; ++i) machine_run();
    }
    // The state is refused with `reason` and the machine is as it was and runs on.
    void expect_refused(const std::vector<uint8_t>& bad, const char* reason, const char* what) {
        const std::vector<uint8_t> now = take();
        std::string why;
        EXPECT_FALSE(machine_state_restore(bad.data(), bad.size(), why)) << what;
        EXPECT_NE(why.find(reason), std::string::npos) << what << ": " << why;
        EXPECT_TRUE(take() == now) << what << ": the machine changed";
        const uint64_t cycles = z80_state.cycles;
        machine_run();
        EXPECT_GT(z80_state.cycles, cycles);
    }
};

TEST_F(RefusalTest, DamagedFilesAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> good = take();
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        d.spoil(bad);
        expect_refused(bad, d.reason, d.name);
    }
}

TEST_F(RefusalTest, AStateOfAnotherConfigurationIsRefused) {
    const std::vector<uint8_t> nz1 = take();
    active_machine_cfg = 2; // CG EUR: the second BASIC set, the northern palette
    machine_change_cfg(&machine_cfg[2], 1);
    for (int i = 0; i < 5; ++i) machine_run();
    // Which parts differ besides the BASIC ROM depends on the character sets installed.
    expect_refused(nz1, "another machine configuration (CG NZ1; the BASIC ROM,", "CG NZ1 on CG EUR");
    active_machine_cfg = 0;
    machine_change_cfg(&machine_cfg[0], 1);
}

TEST_F(RefusalTest, AStateWhoseTapeIsGoneIsRefused) {
    TempDir dir;
    const std::string path = dir.write("gone.cas", std::vector<uint8_t>(300, 0xAA));
    ASSERT_TRUE(tape_attach_cas(path.c_str()));
    const std::vector<uint8_t> with_tape = take();
    tape_detach_cas();
    std::filesystem::remove(path);
    expect_refused(with_tape, "gone.cas cannot be opened", "tape gone");
}

TEST_F(RefusalTest, AStateWhoseDiskChangedSinceIsRefused) {
    TempDir dir;
    const std::string path = dir.write("d.dsk", std::vector<uint8_t>(102400, 0xE5));
    ASSERT_TRUE(main_disk_image_attach(1, path.c_str()));
    const std::vector<uint8_t> with_disk = take();
    main_disk_image_detach(1);
    dir.write("d.dsk", std::vector<uint8_t>(102400, 0x00));
    expect_refused(with_disk, "has changed since the state was taken", "disk changed");
}

TEST_F(RefusalTest, ChangedDiskImagesComeBackWithTheirChanges) {
    TempDir dir;
    const std::string path = dir.write("w.dsk", std::vector<uint8_t>(102400, 0xE5));
    ASSERT_TRUE(main_disk_image_attach(2, path.c_str()));
    DiskImage& d = wd1771.drive[2];
    std::vector<uint8_t> sector(256, 0x42);
    ASSERT_TRUE(disk_img_write_sector(d, 0, 3, 4, sector.data()));
    const std::vector<uint8_t> changed = d.data;
    const std::vector<uint8_t> state = take();
    main_disk_image_detach(2); // headless: the changes are not saved
    std::string why;
    ASSERT_TRUE(machine_state_restore(state.data(), state.size(), why)) << why;
    EXPECT_EQ(wd1771.drive[2].data, changed);
    EXPECT_TRUE(wd1771.drive[2].modified);
    EXPECT_EQ(wd1771.drive[2].path, path);
    EXPECT_EQ(read_file(path), std::vector<uint8_t>(102400, 0xE5)) << "the file is untouched";
    wd1771.drive[2] = DiskImage{};
}

// With a random start-up pattern each power-on fills the RAM anew, and a machine restored from
// a state powers on to exactly the RAM the machine it was taken from did.
TEST(MachineStateFile, ARandomStartupPatternRepeatsFromAState) {
    machine_boot("");
    memory_set_startup_pattern(0x100);
    auto power_on = [] {
        machine_power_on();
        return std::vector<uint8_t>(memory + 0x4000, memory + 0x10000);
    };
    const std::vector<uint8_t> first = power_on();
    const std::vector<uint8_t> state = take();
    const std::vector<uint8_t> second = power_on();
    std::string why;
    ASSERT_TRUE(machine_state_restore(state.data(), state.size(), why)) << why;
    const std::vector<uint8_t> again = power_on();
    memory_set_startup_pattern(0);
    EXPECT_TRUE(again == second) << "the restored machine powered on to other RAM";
    EXPECT_FALSE(second == first) << "a power-on drew the same bytes again";
    size_t zeros = 0;
    for (uint8_t b : second) zeros += b == 0;
    EXPECT_LT(zeros, second.size() / 64) << "not random bytes";
}

TEST(MachineStateFile, SavedAndLoadedThroughAFile) {
    TempDir dir;
    machine_boot("");
    const std::string path = dir.file("slot.state");
    ASSERT_TRUE(machine_state_save(path.c_str()));
    const std::vector<uint8_t> saved = take();
    for (int i = 0; i < 30; ++i) machine_run();
    ASSERT_TRUE(machine_state_load(path.c_str()));
    EXPECT_TRUE(take() == saved);
    std::vector<uint8_t> shown(VIDEO_WIDTH * VIDEO_HEIGHT);
    std::vector<uint8_t> file = read_file(path);
    ASSERT_TRUE(machine_state_picture(file.data(), file.size(), shown.data()));
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), frame_buffer));
    EXPECT_FALSE(machine_state_load(dir.file("missing.state").c_str()));
}

} // namespace

namespace {

// Rewind keeps a state every half second for the last minute, steps back through them, and
// keeps none while a recording runs.
TEST(Rewind, KeepsTheLastMinuteAndStepsBackHalfASecondAtATime) {
    machine_boot("");
    rewind_set_enabled(1);
    rewind_clear();
    for (int f = 0; f < 70 * 50; ++f) {
        machine_run();
        rewind_frame();
    }
    EXPECT_EQ(rewind_count(), 120u) << "a minute of half seconds";
    EXPECT_LE(rewind_bytes(), REWIND_MAX_BYTES);
    uint64_t now = z80_state.cycles;
    const uint64_t half_second = z80_state.clock / 2;
    ASSERT_TRUE(rewind_step_back());
    EXPECT_LT(z80_state.cycles, now);
    EXPECT_GE(z80_state.cycles + half_second, now);
    now = z80_state.cycles;
    ASSERT_TRUE(rewind_step_back());
    // Twenty-five frames back, give or take the last instructions' overshoot.
    EXPECT_NEAR(static_cast<double>(z80_state.cycles + half_second), static_cast<double>(now), 64);
    EXPECT_EQ(rewind_count(), 118u);

    TempDir dir;
    ASSERT_TRUE(sound_create_wav(dir.file("r.wav").c_str()));
    for (int f = 0; f < 30; ++f) {
        machine_run();
        rewind_frame();
    }
    EXPECT_EQ(rewind_count(), 0u) << "a recording cannot be taken back";
    EXPECT_FALSE(rewind_step_back());
    sound_close_wav();
    rewind_set_enabled(0);
    machine_run();
    rewind_frame();
    EXPECT_EQ(rewind_count(), 0u);
    rewind_set_enabled(1);
}

} // namespace
