// SPDX-License-Identifier: GPL-3.0-or-later
// What the sound sounds like: steady tones programmed through the ports by a small program
// (a CMD file made here, run on the open firmware, so no ROM dump is needed), recorded with
// --wav by the real program and measured. A square wave's harmonics above half the sample
// rate must not fold back into the audible band: between 20 Hz and 20 kHz, everything that is
// neither a harmonic of the tone nor DC lies 60 dB or more below the fundamental; the pitch is
// the clock's and a full-scale square keeps its level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_files.h"
#include "sound_analysis.h"

namespace {

constexpr double kClock = 2216750.0;

std::vector<uint8_t> ym_write(uint8_t reg, uint8_t value) {
    // LD A,r; OUT (F8h),A; LD A,v; OUT (F9h),A
    return {0x3E, reg, 0xD3, 0xF8, 0x3E, value, 0xD3, 0xF9};
}

// A CMD file that loads `code` at 5000h and starts it there.
std::vector<uint8_t> cmd_file(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> f = {0x01, static_cast<uint8_t>(code.size() + 2), 0x00, 0x50};
    f.insert(f.end(), code.begin(), code.end());
    f.insert(f.end(), {0x02, 0x02, 0x00, 0x50});
    return f;
}

// Interrupts off, the register writes, then JR $.
std::vector<uint8_t> ym_program(std::initializer_list<std::vector<uint8_t>> writes) {
    std::vector<uint8_t> code = {0xF3};
    for (const auto& w : writes) code.insert(code.end(), w.begin(), w.end());
    code.insert(code.end(), {0x18, 0xFE});
    return code;
}

// The cassette bit toggled for ever: DI; LD A,1; loop: OUT (FFh),A; LD B,n; DJNZ $; XOR 1;
// JR loop.
std::vector<uint8_t> beeper_program(uint8_t n) {
    return {0xF3, 0x3E, 0x01, 0xD3, 0xFF, 0x06, n, 0x10, 0xFE, 0xEE, 0x01, 0x18, 0xF6};
}

// Three seconds of the program's sound from a headless run on the open firmware; the last
// 65536 samples (1.37 s), long after it started.
std::vector<double> record(const std::vector<uint8_t>& code) {
    TempDir dir, empty;
    const std::string e = empty.path().string();
    const std::string program = dir.write("tone.cmd", cmd_file(code));
    const std::string wav = dir.file("tone.wav");
    const std::string cmd = "env PRISMORA_FIRMWARE=" + e + " XDG_DATA_HOME=" + e +
                            " XDG_DATA_DIRS=" + e + " " + PRISMORA_BINARY +
                            " --headless --firmware " + e + " --frames 150 --wav '" + wav +
                            "' '" + program + "' 2>" + dir.file("err.txt");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto s = sound_analysis::wav_samples(wav);
    if (s.size() < 65536 + 4800) {
        ADD_FAILURE() << "only " << s.size() << " samples recorded";
        return {};
    }
    return std::vector<double>(s.end() - 65536, s.end());
}

// How much of a sine at f Hz the mixer's 50 Hz high-pass lets through.
double high_pass_gain(double f) {
    const double decay = std::exp(-2 * M_PI * 50 / 48000.0);
    const std::complex<double> z = std::polar(1.0, 2 * M_PI * f / 48000.0);
    return std::abs(1.0 - (1.0 - decay) / (1.0 - decay / z));
}

TEST(SoundAliasing, GeneratorTonesCarryNoAliases) {
    struct Case {
        uint32_t period; // clock / (16 * period): 100, 440, 1400, 3460 and 6930 Hz
    } cases[] = {{1385}, {315}, {99}, {40}, {20}};
    for (const Case& c : cases) {
        const double f0 = kClock / (16 * c.period);
        SCOPED_TRACE(std::to_string(f0) + " Hz");
        const auto s = record(ym_program({ym_write(7, 0x3E), ym_write(0, c.period & 0xFF),
                                          ym_write(1, static_cast<uint8_t>(c.period >> 8)),
                                          ym_write(8, 15)}));
        ASSERT_FALSE(s.empty());
        const sound_analysis::Spur spur = sound_analysis::worst_spur(s, f0);
        EXPECT_LT(spur.db, -60) << "at " << spur.hz << " Hz";
        EXPECT_NEAR(sound_analysis::crossing_frequency(s), f0, f0 * 0.0005);
        // A square of 7355 from trough to crest: its fundamental is 4 / pi of half that.
        const double expect = 4 / M_PI * 7355 / 2 * high_pass_gain(f0);
        EXPECT_NEAR(20 * std::log10(sound_analysis::amplitude_at(s, f0) / expect), 0, 1.0);
    }
}

TEST(SoundAliasing, EnvelopeWaveformsCarryNoAliases) {
    // Channel A on the envelope, both gates open, period 4 units: a ramp of 1024 cycles.
    struct Case {
        uint8_t shape;
        double f0;
    } cases[] = {{8, kClock / 1024}, {10, kClock / 2048}}; // sawtooth, triangle
    for (const Case& c : cases) {
        SCOPED_TRACE("shape " + std::to_string(c.shape));
        const auto s = record(ym_program({ym_write(7, 0x3F), ym_write(11, 4), ym_write(12, 0),
                                          ym_write(8, 16), ym_write(13, c.shape)}));
        ASSERT_FALSE(s.empty());
        const sound_analysis::Spur spur = sound_analysis::worst_spur(s, c.f0);
        EXPECT_LT(spur.db, -60) << "at " << spur.hz << " Hz";
    }
}

TEST(SoundAliasing, BeeperSquareWavesCarryNoAliases) {
    struct Case {
        uint8_t loops; // DJNZ count: about 1 kHz and 5 kHz
        double about;
    } cases[] = {{71, 1000}, {12, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.about) + " Hz");
        const auto s = record(beeper_program(c.loops));
        ASSERT_FALSE(s.empty());
        const double f0 = sound_analysis::crossing_frequency(s);
        EXPECT_NEAR(f0, c.about, c.about * 0.1);
        const sound_analysis::Spur spur = sound_analysis::worst_spur(s, f0);
        EXPECT_LT(spur.db, -60) << "at " << spur.hz << " Hz";
        const double expect = 4 / M_PI * 4096 / 2 * high_pass_gain(f0);
        EXPECT_NEAR(20 * std::log10(sound_analysis::amplitude_at(s, f0) / expect), 0, 1.0);
    }
}

} // namespace
