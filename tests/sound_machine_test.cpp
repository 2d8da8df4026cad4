// SPDX-License-Identifier: GPL-3.0-or-later
// The sound path through the real machine: a small machine-code program in the expansion ROM
// area (C000h, no wait states, so its timing is the instructions' T-states) programs the
// YM2149 or toggles the cassette output bit; the frames run on the real processor and memory
// map while the mixer records a WAV file, and the recording is measured.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "media/byte_order.h"
#include "sound/sound.h"

namespace {

constexpr double kClock = 2216750.0;

void machine_ready() {
    static bool ready = false;
    if (!ready) {
        machine_init();
        ready = true;
    }
}

// Runs `code` from C000h for `frames` frames with interrupts off, recording the sound.
// Returns the recorded samples.
std::vector<int16_t> record(const std::vector<uint8_t>& code, int frames) {
    machine_ready();
    sound_reset(); // both sources silent, as after a reset
    std::memcpy(current_eprom, code.data(), code.size());
    z80_state.pc = 0xC000;
    z80_state.iff1 = z80_state.iff2 = 0;
    z80_state.nmi = 0;
    TempDir dir;
    const std::string path = dir.file("out.wav");
    EXPECT_EQ(sound_create_wav(path.c_str()), 1);
    for (int i = 0; i < frames; i++) machine_run();
    EXPECT_EQ(sound_close_wav(), 1);
    const auto bytes = read_file(path);
    std::vector<int16_t> s;
    if (bytes.size() < 44) return s;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return s;
}

// Program fragments.
std::vector<uint8_t> ym_write(uint8_t reg, uint8_t value) {
    return {0x3E, reg, 0xD3, 0xF8, 0x3E, value, 0xD3, 0xF9}; // LD A,r; OUT (F8),A; LD A,v; OUT (F9),A
}

std::vector<uint8_t> program(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> code;
    for (const auto& p : parts) code.insert(code.end(), p.begin(), p.end());
    code.insert(code.end(), {0x18, 0xFE}); // JR $
    return code;
}

// Frequency of a signal from its rising zero crossings (placed between the samples), in Hz
// at 48000 samples per second.
double crossing_frequency(const std::vector<int16_t>& s, size_t from) {
    double first = 0, last = 0;
    int count = 0;
    for (size_t i = from + 1; i < s.size(); i++) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = static_cast<double>(i - 1) +
                              static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (count == 0) first = at;
            last = at;
            count++;
        }
    }
    if (count < 2) return 0;
    return (count - 1) * 48000.0 / (last - first);
}

// Runs the machine at the custom configuration with `clock_hz`, from a restart; the
// standard configuration again with 0.
void use_clock(uint32_t clock_hz) {
    machine_ready();
    if (clock_hz == 0) {
        active_machine_cfg = 0;
        machine_change_cfg(&machine_cfg[0], 1);
        return;
    }
    machine_cfg[CUSTOM_CONFIG].cpu_clock = clock_hz;
    active_machine_cfg = CUSTOM_CONFIG;
    machine_change_cfg(&machine_cfg[CUSTOM_CONFIG], 1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

TEST(SoundThroughMachine, ToneOfPeriod100SoundsAtClockOver1600) {
    const auto s = record(program({ym_write(7, 0x3E), ym_write(0, 100), ym_write(1, 0),
                                   ym_write(8, 15)}),
                          100);
    ASSERT_GT(s.size(), 90000u);
    const double expect = kClock / (16 * 100); // 1385.5 Hz
    EXPECT_NEAR(crossing_frequency(s, 4800), expect, expect * 0.0005);
    // The high-pass filter centres the 7355-high square wave on zero; the band-limited
    // edges ring a little past it (9% at most each way).
    const auto [lo, hi] = std::minmax_element(s.begin() + 4800, s.end());
    EXPECT_GT(*hi, 3000);
    EXPECT_LT(*lo, -3000);
    EXPECT_LT(*hi - *lo, 7355 * 13 / 10);
}

TEST(SoundThroughMachine, EnvelopeShape8RepeatsWithItsPeriod) {
    // Channel A follows the envelope, tone and noise gates open; period 200 units.
    const auto s = record(program({ym_write(7, 0x3F), ym_write(11, 200), ym_write(12, 0),
                                   ym_write(8, 16), ym_write(13, 8)}),
                          100);
    ASSERT_GT(s.size(), 90000u);
    // Each period of the falling sawtooth starts with a jump from the bottom to the top,
    // band-limited over a few samples: where it passes the middle, between two samples.
    std::vector<double> jumps;
    for (size_t i = 4800; i + 8 < s.size(); i++) {
        if (s[i + 8] - s[i - 8] < 6000) continue;
        const int mid = (s[i + 8] + s[i - 8]) / 2;
        size_t k = i - 8;
        while (s[k + 1] < mid) k++;
        jumps.push_back(static_cast<double>(k) +
                        static_cast<double>(mid - s[k]) / (s[k + 1] - s[k]));
        i += 100;
    }
    ASSERT_GT(jumps.size(), 40u);
    std::vector<double> periods;
    for (size_t i = 1; i < jumps.size(); i++) periods.push_back(jumps[i] - jumps[i - 1]);
    const double expect = 256.0 * 200 / kClock * 48000; // 1108.6 samples, 23.1 ms
    EXPECT_NEAR(median(periods), expect, expect * 0.005);
    EXPECT_NEAR((jumps.back() - jumps.front()) / (jumps.size() - 1), expect, expect * 0.0005);
    // Between the jumps the level falls from the top to the bottom.
    for (size_t j = 0; j + 1 < jumps.size(); j++)
        EXPECT_GT(s[static_cast<size_t>(jumps[j]) + 20] - s[static_cast<size_t>(jumps[j + 1]) - 20],
                  6000)
            << jumps[j];
}

// LD A,1 / loop: OUT (FFh),A; LD B,80; DJNZ $; XOR 1; JR loop
// Half period 11 + 7 + 79 * 13 + 8 + 7 + 12 = 1072 T-states: clock / 2144 Hz.
const std::vector<uint8_t> beeper_loop = {0x3E, 0x01, 0xD3, 0xFF, 0x06, 80,  0x10,
                                          0xFE, 0xEE, 0x01, 0x18, 0xF6};

TEST(SoundThroughMachine, CassetteBitIsHeardAsTheBeepersSquareWave) {
    const auto s = record(beeper_loop, 100);
    ASSERT_GT(s.size(), 90000u);
    const double f = kClock / (2 * 1072); // 1033.9 Hz
    EXPECT_NEAR(crossing_frequency(s, 4800), f, f * 0.0005);
    // Each edge, where it crosses zero, rises or falls by 4096 (less the filter's share and
    // a little ringing) within a few samples.
    int edges = 0;
    for (size_t i = 4810; i + 10 < s.size(); i++) {
        if ((s[i - 1] < 0) == (s[i] < 0)) continue;
        edges++;
        const int step = std::abs(s[i + 10] - s[i - 10]);
        EXPECT_GE(step, 3800) << i;
        EXPECT_LE(step, 4400) << i;
    }
    EXPECT_NEAR(edges, 2 * f * (s.size() - 4810) / 48000.0, 10);
}

// A faster or slower clock plays everything faster or slower by as much, and every
// emulated second still makes 48000 samples.
TEST(SoundThroughMachine, GeneratorAndBeeperKeepTheirPitchAtOtherClocks) {
    for (uint32_t clock : {4433500u, 1108375u}) {
        SCOPED_TRACE(clock);
        use_clock(clock);
        uint32_t before = sound_mixer.last_sample_pos;
        auto s = record(program({ym_write(7, 0x3E), ym_write(0, 100), ym_write(1, 0),
                                 ym_write(8, 15)}),
                        100);
        // Two emulated seconds (frames of clock / 50 cycles, rounded down).
        EXPECT_NEAR(sound_mixer.last_sample_pos - before, 96000, 3);
        const double tone = clock / (16.0 * 100);
        EXPECT_NEAR(crossing_frequency(s, 4800), tone, tone * 0.0005);
        before = sound_mixer.last_sample_pos;
        s = record(beeper_loop, 100);
        EXPECT_NEAR(sound_mixer.last_sample_pos - before, 96000, 3);
        const double beep = clock / (2.0 * 1072);
        EXPECT_NEAR(crossing_frequency(s, 4800), beep, beep * 0.0005);
    }
    use_clock(0);
}

TEST(SoundThroughMachine, HeadlessWavOptionRecordsFromStartUp) {
    TempDir dir;
    const std::string wav = dir.file("run.wav");
    const std::string cmd = std::string(PRISMORA_BINARY) + " --headless --frames 50 --wav '" +
                            wav + "' 2>" + dir.file("err.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto b = read_file(wav);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(b.data() + 4), b.size() - 8);
    EXPECT_EQ(le32(b.data() + 40), b.size() - 44);
    EXPECT_EQ((b.size() - 44) % 1920, 0u);
    EXPECT_GE((b.size() - 44) / 1920, 45u); // about one fragment per frame
    EXPECT_LE((b.size() - 44) / 1920, 51u);

    const std::string bad = std::string(PRISMORA_BINARY) + " --headless --frames 1 --wav '" +
                            dir.file("no/such/dir.wav") + "' 2>" + dir.file("err2.txt");
    const int status = std::system(bad.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto err = read_file(dir.file("err2.txt"));
    EXPECT_NE(std::string(err.begin(), err.end()).find("Cannot create the sound recording"),
              std::string::npos);
}

TEST(SoundThroughMachine, BasicOutStatementsTypedIntoTheRealFirmwarePlayTheTone) {
    const std::string fw = real_firmware_dir();
    if (fw.empty()) GTEST_SKIP() << "the real BASIC ROM (cgenie.rom) is not in ../shared/firmware";
    TempDir dir;
    const std::string wav = dir.file("basic.wav");
    // Return for MEM SIZE?, then channel A: tone on, period 100, volume 15.
    const std::string cmd =
        std::string(PRISMORA_BINARY) + " --headless --firmware '" + fw +
        "' --frames 300 --type '\\rOUT248,7:OUT249,62:OUT248,0:OUT249,100:OUT248,1:OUT249,0:"
        "OUT248,8:OUT249,15\\r' --wav '" + wav + "' 2>" + dir.file("err.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto b = read_file(wav);
    ASSERT_GT(b.size(), 44u + 4 * 96000u);
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        s.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    // The statements have run long before the last two seconds.
    const double expect = kClock / (16 * 100);
    EXPECT_NEAR(crossing_frequency(s, s.size() - 2 * 48000), expect, expect * 0.01);
}

} // namespace
