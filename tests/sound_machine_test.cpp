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
#include "machine_files.h"
#include "sound/sound.h"

namespace {

constexpr double kClock = 2216750.0;

// Runs `code` from C000h for `frames` frames with interrupts off, recording the sound.
// Returns the recorded samples.
std::vector<int16_t> record(const std::vector<uint8_t>& code, int frames) {
    static bool machine_ready = false;
    if (!machine_ready) {
        machine_init();
        machine_ready = true;
    }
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

// Frequency of a signal from its rising zero crossings, in Hz at 48000 samples per second.
double crossing_frequency(const std::vector<int16_t>& s, size_t from) {
    size_t first = 0, last = 0;
    int count = 0;
    for (size_t i = from + 1; i < s.size(); i++) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (count == 0) first = i;
            last = i;
            count++;
        }
    }
    if (count < 2) return 0;
    return (count - 1) * 48000.0 / static_cast<double>(last - first);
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
    EXPECT_NEAR(crossing_frequency(s, 4800), expect, expect * 0.01);
    // The high-pass filter centres the 7355-high square wave on zero.
    const auto [lo, hi] = std::minmax_element(s.begin() + 4800, s.end());
    EXPECT_GT(*hi, 3000);
    EXPECT_LT(*lo, -3000);
    EXPECT_LT(*hi - *lo, 7355 * 11 / 10);
}

TEST(SoundThroughMachine, EnvelopeShape8RepeatsWithItsPeriod) {
    // Channel A follows the envelope, tone and noise gates open; period 200 units.
    const auto s = record(program({ym_write(7, 0x3F), ym_write(11, 200), ym_write(12, 0),
                                   ym_write(8, 16), ym_write(13, 8)}),
                          100);
    ASSERT_GT(s.size(), 90000u);
    // Each period of the falling sawtooth starts with a jump from the bottom to the top.
    std::vector<size_t> jumps;
    for (size_t i = 4800; i < s.size(); i++)
        if (s[i] - s[i - 1] > 6000) jumps.push_back(i);
    ASSERT_GT(jumps.size(), 40u);
    std::vector<double> periods;
    for (size_t i = 1; i < jumps.size(); i++)
        periods.push_back(static_cast<double>(jumps[i] - jumps[i - 1]));
    const double expect = 256.0 * 200 / kClock * 48000; // 1108.6 samples, 23.1 ms
    EXPECT_NEAR(median(periods), expect, expect * 0.01);
    // Between the jumps the level falls from the top to the bottom.
    for (size_t j = 0; j + 1 < jumps.size(); j++)
        EXPECT_GT(s[jumps[j] + 5] - s[jumps[j + 1] - 5], 6000) << jumps[j];
}

TEST(SoundThroughMachine, CassetteBitIsHeardAsTheBeepersSquareWave) {
    // LD A,1 / loop: OUT (FFh),A; LD B,80; DJNZ $; XOR 1; JR loop
    // Half period 11 + 7 + 79 * 13 + 8 + 7 + 12 = 1072 T-states: 1033.9 Hz.
    const std::vector<uint8_t> code = {0x3E, 0x01, 0xD3, 0xFF, 0x06, 80,  0x10,
                                       0xFE, 0xEE, 0x01, 0x18, 0xF6};
    const auto s = record(code, 100);
    ASSERT_GT(s.size(), 90000u);
    const double emulated = kClock / (2 * 1072);
    // The mixer places edges by its own clock, cycles_per_line * 15625 = 2203125 Hz, so the
    // recording plays the square wave that much lower.
    const double recorded = emulated * 2203125.0 / kClock;
    const double f = crossing_frequency(s, 4800);
    EXPECT_NEAR(f, emulated, emulated * 0.01);
    EXPECT_NEAR(f, recorded, recorded * 0.002);
    // Every edge is a step of 4096 less the filter's share of it.
    int edges = 0;
    for (size_t i = 4801; i < s.size(); i++) {
        const int step = std::abs(s[i] - s[i - 1]);
        if (step > 1000) {
            edges++;
            EXPECT_GE(step, 4000) << i;
            EXPECT_LE(step, 4096) << i;
        }
    }
    EXPECT_NEAR(edges, 2 * f * (s.size() - 4801) / 48000.0, 10);
}

TEST(SoundThroughMachine, HeadlessWavOptionRecordsFromStartUp) {
    TempDir dir;
    const std::string wav = dir.file("run.wav");
    const std::string cmd = std::string(PRISMORA_BINARY) + " --headless --frames 50 --wav '" +
                            wav + "' 2>" + dir.file("err.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto b = read_file(wav);
    ASSERT_GE(b.size(), 44u);
    auto le32 = [&](size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    };
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(4), b.size() - 8);
    EXPECT_EQ(le32(40), b.size() - 44);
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
