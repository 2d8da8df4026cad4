// SPDX-License-Identifier: GPL-3.0-or-later
// The sampled tape: WAV files read by their chunks, the input comparator with its
// hysteresis, the changes of level placed between samples and timed by the cycles gone by,
// the counter, and recordings of the output bit through the 100 Hz filter.
#include "core/cpu.h"
#include "machine/trap_cgenie.h"
#include "media/byte_order.h"
#include "media/tape.h"
#include "media/tape_edges.h"
#include "media/wav.h"
#include "media_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace media_test;

namespace {

constexpr uint64_t clock_hz = 2216750;

class TapeTest : public ::testing::Test {
  protected:
    std::filesystem::path dir = make_temp_dir();
    StatusCapture status;
    uint64_t saved_clock = z80_state.clock;
    void SetUp() override {
        z80_state.clock = clock_hz;
        tape_set_compare_level(0);
        tape_set_signal_invert(0);
    }
    void TearDown() override {
        tape_close_all();
        z80_state.clock = saved_clock;
        std::filesystem::remove_all(dir);
    }
    // Attaches a tape at one sample per processor cycle and starts the motor at cycle 0, so
    // that tape_load_wav(k) reads the bit as sample k leaves it.
    void play(const std::vector<uint8_t>& file, uint32_t rate) {
        z80_state.clock = rate;
        auto p = dir / "t.wav";
        write_file(p, file);
        ASSERT_EQ(tape_open_wav(p.c_str()), 1) << status.last();
        tape_set_motor(0, 0); // the motor is the user's switch: it stays on across tapes
        tape_set_motor(1, 0);
    }
};

} // namespace

TEST_F(TapeTest, EightBitHysteresisBand) {
    // level 20: above 138 reads 0, at or below 118 reads 1, in between keeps the bit
    const std::pair<uint8_t, uint32_t> seq[] = {{139, 0}, {138, 0}, {119, 0}, {118, 1},
                                                {119, 1}, {138, 1}, {139, 0}, {255, 0},
                                                {0, 1},   {128, 1}};
    std::vector<uint8_t> samples;
    for (auto [s, bit] : seq) samples.push_back(s);
    play(wav8(8000, samples), 8000);
    tape_set_compare_level(20);
    uint64_t k = 0;
    for (auto [s, bit] : seq) EXPECT_EQ(tape_load_wav(k++), bit) << "sample " << int(s);
}

// Level 0 follows the recording: a square wave reads the same whether it is quiet, loud,
// offset by a third of full scale (clipped where it overflows) or inverted, 8 or 16 bits.
TEST_F(TapeTest, LevelZeroReadsQuietLoudOffsetAndInvertedRecordingsAlike) {
    struct Case {
        const char* name;
        double scale, offset; // of full scale
        bool inverted;
        uint32_t bits;
    };
    const Case cases[] = {
        {"clean", 0.7, 0, false, 16},   {"quiet", 0.07, 0, false, 16},
        {"loud", 1.0, 0, false, 8},     {"offset", 0.7, 1.0 / 3, false, 16},
        {"offset 8-bit", 0.5, 1.0 / 3, false, 8}, {"inverted", 0.7, 0, true, 8},
        {"quiet 8-bit", 0.1, 0, false, 8},
    };
    const int run = 20, runs = 40;
    for (const Case& c : cases) {
        std::vector<double> wave;
        for (int r = 0; r < runs; ++r)
            for (int i = 0; i < run; ++i) wave.push_back(((r & 1) ? 1.0 : -1.0) * (c.inverted ? -1 : 1));
        auto sample = [&](double v) { return std::clamp(v * c.scale + c.offset, -1.0, 32767.0 / 32768); };
        std::vector<uint8_t> file;
        if (c.bits == 8) {
            std::vector<uint8_t> s8;
            for (double v : wave) s8.push_back(static_cast<uint8_t>(std::lround(128 + 127 * sample(v))));
            file = wav8(8000, s8);
        } else {
            std::vector<int16_t> s16;
            for (double v : wave) s16.push_back(static_cast<int16_t>(std::lround(32767 * sample(v))));
            file = wav16(8000, s16);
        }
        play(file, 8000);
        // from the second run on, the middle of each run reads its level: high is 0
        for (int r = 1; r < runs; ++r) {
            uint32_t high = ((r & 1) != 0) != c.inverted;
            EXPECT_EQ(tape_load_wav(static_cast<uint64_t>(r * run + run / 2)), high ? 0u : 1u)
                << c.name << ", run " << r;
        }
        tape_close_wav();
    }
}

TEST_F(TapeTest, LevelZeroMakesNoChangesOfNoiseInSilence) {
    // a high and a low stretch, then half a second of noise of a few steps of an 8-bit
    // sample around silence: at most the one change back to the middle, no stream of edges
    std::vector<uint8_t> samples(50, 200);
    samples.insert(samples.end(), 50, 40);
    for (int i = 0; i < 4000; ++i) samples.push_back(static_cast<uint8_t>(126 + (i * 7919) % 5));
    play(wav8(8000, samples), 8000);
    EXPECT_EQ(tape_load_wav(25), 0u);
    EXPECT_EQ(tape_load_wav(75), 1u);
    int changes = 0;
    uint32_t bit = 1;
    for (uint64_t k = 101; k <= samples.size(); ++k) {
        uint32_t now = tape_load_wav(k);
        changes += now != bit;
        bit = now;
    }
    EXPECT_LE(changes, 1);
}

TEST_F(TapeTest, SixteenBitThresholdsAreLevelTimes128) {
    const std::pair<int16_t, uint32_t> seq[] = {{2561, 0}, {2560, 0},  {-2559, 0}, {-2560, 1},
                                                {0, 1},    {2560, 1},  {2561, 0},  {-32768, 1},
                                                {32767, 0}};
    std::vector<int16_t> samples;
    for (auto [s, bit] : seq) samples.push_back(s);
    play(wav16(22050, samples), 22050);
    tape_set_compare_level(20);
    uint64_t k = 0;
    for (auto [s, bit] : seq) EXPECT_EQ(tape_load_wav(k++), bit) << "sample " << s;
}

// The same square wave in every sample format read and in files of several channels reads
// the same: 24 and 32-bit PCM, 32 and 64-bit floating point; of several channels the one
// that carries the signal, or the sum of those that do (an inverted one subtracted), and not
// a channel of noise beside it.
TEST_F(TapeTest, EverySampleFormatAndTheChannelsThatCarryTheSignalRead) {
    const int run = 20, runs = 30;
    std::vector<double> wave;
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < run; ++i) wave.push_back((r & 1) ? 0.6 : -0.6);
    // A file of `channels` channels, each sample made by `channel(c, i, x)`, as PCM of `bits`
    // or floating point.
    auto file = [&](uint32_t channels, uint32_t bits, bool floating, auto channel) {
        std::vector<uint8_t> data;
        for (size_t i = 0; i < wave.size(); ++i) {
            for (uint32_t c = 0; c < channels; ++c) {
                const double x = channel(c, i, wave[i]);
                if (floating && bits == 32) {
                    float f = static_cast<float>(x);
                    uint32_t u;
                    std::memcpy(&u, &f, 4);
                    put32(data, u);
                } else if (floating) {
                    uint64_t u;
                    std::memcpy(&u, &x, 8);
                    put32(data, static_cast<uint32_t>(u));
                    put32(data, static_cast<uint32_t>(u >> 32));
                } else {
                    const int64_t v = std::llround(x * 2147483647.0);
                    for (uint32_t b = 32 - bits; b < 32; b += 8) data.push_back(static_cast<uint8_t>(v >> b));
                }
            }
        }
        return riff({{"fmt ", fmt_chunk(floating ? 3 : 1, channels, 8000, bits)}, {"data", data}});
    };
    auto noise = [](size_t i) { return ((i * 7919 + 13) % 200) / 100.0 - 1.0; };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"24-bit", file(1, 24, false, [](uint32_t, size_t, double x) { return x; })},
        {"32-bit", file(1, 32, false, [](uint32_t, size_t, double x) { return x; })},
        {"32-bit float", file(1, 32, true, [](uint32_t, size_t, double x) { return x; })},
        {"64-bit float", file(1, 64, true, [](uint32_t, size_t, double x) { return x; })},
        {"the second of two", file(2, 16, false, [](uint32_t c, size_t, double x) { return c ? x : 0; })},
        {"both alike", file(2, 16, false, [](uint32_t, size_t, double x) { return x; })},
        {"one inverted", file(2, 16, false, [](uint32_t c, size_t, double x) { return c ? -x : x; })},
        {"noise beside it", file(2, 16, false, [&](uint32_t c, size_t i, double x) { return c ? x : 0.5 * noise(i); })},
        {"third of four", file(4, 24, false, [](uint32_t c, size_t, double x) { return c == 2 ? x : 0; })},
    };
    for (const Case& c : cases) {
        play(c.file, 8000);
        for (int r = 1; r < runs; ++r)
            EXPECT_EQ(tape_load_wav(static_cast<uint64_t>(r * run + run / 2)), (r & 1) ? 0u : 1u)
                << c.name << ", run " << r;
        tape_close_wav();
    }
}

// A change of level between two samples falls where the line between them crosses the
// comparator's level: the fixed band's, the followed level's (an eighth of the envelope's
// height above its middle), or, following the crossings, the mean; and the deck gives it to
// the machine at that cycle.
TEST_F(TapeTest, AChangeComesWhereTheLineBetweenTwoSamplesCrossesTheLevel) {
    struct Case {
        const char* name;
        int level;
        TapeEdgeMethod method;
        double at;  // samples
        int before; // changes before it: one at the first sample (low), one at each step
                    // (-1: a mean that starts at the low level starts later)
    };
    // a square wave between -10000 and 10000, 4 samples each (a 1 kHz tone, as a tape's
    // cells): from 3999 to 4000 it falls, crossing -2559 (level 20) 62.8% of the way, the
    // followed level 62.5%, the mean 50%
    const Case cases[] = {{"fixed band", 20, TapeEdgeMethod::Level, 3999.628, 1000},
                          {"level", 0, TapeEdgeMethod::Level, 3999.625, 1000},
                          {"crossings", 0, TapeEdgeMethod::Crossing, 3999.5, -1}};
    std::vector<int16_t> samples;
    for (int i = 0; i < 8000; ++i) samples.push_back((i / 4) & 1 ? 10000 : -10000);
    auto p = dir / "square.wav";
    write_file(p, wav16(8000, samples));
    for (const Case& c : cases) {
        TapeSource src;
        std::string why;
        ASSERT_EQ(tape_source_open(src, p.c_str(), why), 1) << why;
        TapeEdges e;
        tape_edges_start(e, src, TapeEdgeSetup{c.method, c.level, 1});
        TapeEdge edge;
        int edges = 0;
        while (tape_edges_next(e, edge) && edge.tick < (3998u << 16)) ++edges;
        if (c.before >= 0) {
            EXPECT_EQ(edges, c.before) << c.name;
        }
        EXPECT_EQ(edge.bit, 1) << c.name;
        EXPECT_NEAR(static_cast<double>(edge.tick) / 65536, c.at, 0.01) << c.name;
        tape_source_close(src);
    }
    // 100 cycles a sample at level 20: the change after sample 3 comes at cycle 362.8
    z80_state.clock = 800000;
    tape_set_compare_level(20);
    ASSERT_EQ(tape_open_wav(p.c_str()), 1);
    tape_set_motor(0, 0);
    tape_set_motor(1, 0);
    EXPECT_EQ(tape_load_wav(100), 1u);
    EXPECT_EQ(tape_load_wav(362), 1u);
    EXPECT_EQ(tape_load_wav(363), 0u);
}

TEST_F(TapeTest, FrequentReadsDoNotSpeedTheTapeUp) {
    // one second of tape read every 30 cycles, as the ROM's wait loop does: the tape moves
    // by the time gone by, 44100 samples, whatever the distance between reads
    z80_state.clock = clock_hz;
    auto p = dir / "t.wav";
    write_file(p, wav8(44100, std::vector<uint8_t>(3 * 44100, 128)));
    ASSERT_EQ(tape_open_wav(p.c_str()), 1);
    tape_set_motor(0, 0);
    tape_set_motor(1, 0);
    for (uint64_t c = 30; c <= clock_hz; c += 30) tape_load_wav(c);
    tape_update_counter(clock_hz);
    EXPECT_EQ(tape_get_counter(), 1u);
    for (uint64_t c = clock_hz; c <= 2 * clock_hz; c += 7) tape_load_wav(c);
    tape_update_counter(2 * clock_hz);
    EXPECT_EQ(tape_get_counter(), 2u);
}

// The motor gates the input; started again, the tape goes on from where it stood.
TEST_F(TapeTest, TheMotorGatesTheInputAndTheTapeGoesOnFromWhereItStood) {
    // changes between samples 1 and 2 (to 1) and 4 and 5 (to 0), some 60% of the way
    play(wav8(8000, {200, 200, 50, 50, 50, 200, 200}), 8000);
    EXPECT_EQ(tape_load_wav(1), 0u);
    EXPECT_EQ(tape_load_wav(3), 1u);
    tape_set_motor(0, 3);
    EXPECT_EQ(tape_load_wav(4), 0u); // motor off: nothing read, input 0
    tape_set_motor(1, 100);          // time counts from the new start
    EXPECT_EQ(tape_load_wav(100), 1u); // the tape at sample 3
    EXPECT_EQ(tape_load_wav(101), 1u);
    EXPECT_EQ(tape_load_wav(102), 0u); // past the change after sample 4
}

TEST_F(TapeTest, PastTheEndEightBitReadsHighSixteenBitKeeps) {
    play(wav8(8000, {50}), 8000);
    EXPECT_EQ(tape_load_wav(0), 1u);
    EXPECT_EQ(tape_load_wav(1), 0u); // the end reads as 255
    tape_close_wav();
    play(wav16(8000, {-5000}), 8000);
    EXPECT_EQ(tape_load_wav(0), 1u);
    EXPECT_EQ(tape_load_wav(5), 1u);
}

TEST_F(TapeTest, ChunksAreFoundWhereverTheyAre) {
    // a LIST chunk of odd size before "fmt ", a longer format chunk, "data" last
    std::vector<uint8_t> fmt = fmt_chunk(1, 1, 8000, 8);
    fmt.insert(fmt.end(), {0, 0});
    std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'x'};
    auto file = riff({{"LIST", list}, {"fmt ", fmt}, {"junk", {1, 2, 3}}, {"data", {50, 200}}});
    play(file, 8000);
    EXPECT_EQ(tape_load_wav(0), 1u);
    EXPECT_EQ(tape_load_wav(1), 0u);

    // data before fmt, and WAVE_FORMAT_EXTENSIBLE with the PCM sub-format
    std::vector<uint8_t> ext = fmt_chunk(0xFFFE, 1, 8000, 16);
    put16(ext, 22);
    put16(ext, 16);
    put32(ext, 4);
    put16(ext, 1);
    ext.insert(ext.end(), 14, 0);
    std::vector<uint8_t> data;
    put16(data, static_cast<uint16_t>(-3000));
    tape_close_wav();
    play(riff({{"data", data}, {"fmt ", ext}}), 8000);
    EXPECT_EQ(tape_load_wav(1), 1u);
}

TEST_F(TapeTest, UnreadableFormatsAreRefusedWithAReason) {
    std::vector<uint8_t> truncated = wav8(8000, {1, 2, 3});
    truncated.resize(40); // inside the data chunk's header
    std::vector<uint8_t> cut_fmt = truncated;
    cut_fmt.resize(30); // inside the format chunk
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {"a-law", riff({{"fmt ", fmt_chunk(6, 1, 8000, 8)}, {"data", {0, 0, 0, 0}}}), "neither PCM nor floating point"},
        {"12 bits", riff({{"fmt ", fmt_chunk(1, 1, 8000, 12)}, {"data", {0, 0, 0}}}), "12-bit samples"},
        {"16-bit float", riff({{"fmt ", fmt_chunk(3, 1, 8000, 16)}, {"data", {0, 0}}}), "16-bit floating point"},
        {"17 channels", riff({{"fmt ", fmt_chunk(1, 17, 8000, 16)}, {"data", std::vector<uint8_t>(34 * 4)}}),
         "17 channels; a recording has at most 16"},
        {"rate 0", riff({{"fmt ", fmt_chunk(1, 1, 0, 8)}, {"data", {1}}}), "rate is 0"},
        {"no channels", riff({{"fmt ", fmt_chunk(1, 0, 8000, 8)}, {"data", {1}}}), "no channels"},
        {"no data", riff({{"fmt ", fmt_chunk(1, 1, 8000, 8)}}), "no data chunk"},
        {"no fmt", riff({{"data", {1, 2}}}), "no format chunk"},
        {"short fmt", riff({{"fmt ", {1, 0, 1, 0}}, {"data", {1}}}), "format chunk"},
        {"truncated", truncated, "no data chunk"},
        {"cut format", cut_fmt, "format chunk is damaged"},
        {"not riff", {'h', 'e', 'l', 'l', 'o'}, "not a RIFF WAVE"},
        {"empty", {}, "not a RIFF WAVE"},
    };
    for (const Case& c : cases) {
        auto p = dir / "bad.wav";
        write_file(p, c.file);
        EXPECT_EQ(tape_open_wav(p.c_str()), 0) << c.what;
        EXPECT_NE(status.last().find(c.reason), std::string::npos) << c.what << ": " << status.last();
        EXPECT_EQ(tape_wav_attached(), 0u) << c.what;
    }
    EXPECT_EQ(tape_open_wav((dir / "missing.wav").c_str()), 0);
}

TEST_F(TapeTest, CounterShowsSecondsOfTapeGoneByAndThePartPlayed) {
    play(wav8(1000, std::vector<uint8_t>(5000, 128)), 1000);
    tape_update_counter(0);
    tape_update_counter(3000);
    EXPECT_EQ(tape_get_counter(), 3u);
    EXPECT_EQ(tape_get_percent(), 60u);
    ASSERT_FALSE(status.parts.empty());
    EXPECT_EQ(status.parts.back(), std::make_pair(2, std::string("0003 60%")));
    size_t shown = status.parts.size();
    tape_update_counter(3005); // still 3 seconds and 60%: not shown again
    EXPECT_EQ(status.parts.size(), shown);
    tape_update_counter(5000); // the end: the counter alone
    EXPECT_EQ(status.parts.back(), std::make_pair(2, std::string("0005")));
    tape_rewind();
    EXPECT_EQ(tape_get_counter(), 0u);
    EXPECT_EQ(tape_get_motor(), 0u);
    EXPECT_EQ(status.last(), "Tape rewound.");
    tape_update_counter(6000); // the motor has stopped: the counter alone
    EXPECT_EQ(status.parts.back(), std::make_pair(2, std::string("0000")));
}

TEST_F(TapeTest, RecordingOfAHeldBitWritesOneSecondOfSamples) {
    auto p = dir / "rec.wav";
    z80_state.cycles = 5000;
    ASSERT_EQ(tape_create_wav(p.c_str(), 44100), 1);
    EXPECT_EQ(tape_is_recording(), 1u);
    tape_set_motor(1, 5000);
    tape_save_wav(5000 + clock_hz, 0); // the bit held for one second of cycles
    z80_state.cycles = 5000 + clock_hz;
    ASSERT_EQ(tape_close_wav(), 1);
    EXPECT_EQ(status.last(), "Tape recording saved: " + p.string());
    auto f = read_file(p);
    const uint32_t k = 44100;
    ASSERT_EQ(f.size(), 44 + k + 32);
    EXPECT_EQ(le32(f.data() + 4), 36 + k + 32);
    EXPECT_EQ(le32(f.data() + 40), k + 32);
    EXPECT_EQ(le32(f.data() + 24), 44100u);
    EXPECT_EQ(f[34], 8);
    EXPECT_EQ(f[22], 1);
    for (size_t i = f.size() - 32; i < f.size(); ++i) EXPECT_EQ(f[i], 128);
    // the closed file plays back
    WavFormat fmt;
    std::string why;
    FILE* in = std::fopen(p.c_str(), "rb");
    ASSERT_EQ(wav_read_format(in, fmt, why), 1) << why;
    std::fclose(in);
    EXPECT_EQ(fmt.frames, k + 32);
}

// A tape the machine saves (CSAVE) and a recording of its output replace their files only
// when complete: on a full disk the old files stay byte for byte, and no temporary file is
// left beside them.
TEST_F(TapeTest, SavesThatFailOnAFullDiskLeaveTheOldFilesAsTheyWere) {
    const std::vector<uint8_t> old_cas(3000, 0x66);
    const std::vector<uint8_t> old_wav = wav8(8000, std::vector<uint8_t>(100, 128));
    const auto cas = dir / "prog.cas", wav = dir / "rec.wav";
    write_file(cas, old_cas);
    write_file(wav, old_wav);
    static std::string answer;
    answer = cas.string();
    host.select_file = [](FileDialogKind, std::string& p) {
        p = answer;
        return 1;
    };
    {
        FileSizeLimit full(4096);
        tape_write_case_header(); // the ROM's save starts: the file is named
        for (int i = 0; i < 10000; ++i) tape_write_one_byte(0xAA);
        EXPECT_EQ(status.last(), "Error writing CAS file " + cas.string() +
                                     ": File too large. The tape is not saved; a file of that "
                                     "name is left as it was.");
        tape_detach_cas();

        z80_state.cycles = 0;
        ASSERT_EQ(tape_create_wav(wav.c_str(), 44100), 1);
        tape_set_motor(1, 0);
        tape_save_wav(2 * clock_hz, 0); // two seconds: 88 KB
        z80_state.cycles = 2 * clock_hz;
        EXPECT_EQ(tape_close_wav(), 0);
        EXPECT_EQ(status.last(), "Error writing tape recording " + wav.string() +
                                     ": File too large. It is not saved; a file of that name is "
                                     "left as it was.");
    }
    EXPECT_EQ(read_file(cas), old_cas);
    EXPECT_EQ(read_file(wav), old_wav);
    EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"prog.cas", "rec.wav"}));

    // With room, the same save replaces the file when the tape is closed, and not before.
    tape_write_case_header();
    for (int i = 0; i < 10; ++i) tape_write_one_byte(0xAA);
    EXPECT_EQ(read_file(cas), old_cas);
    tape_detach_cas();
    EXPECT_EQ(status.last(), "CAS file saved: " + cas.string());
    EXPECT_EQ(read_file(cas), std::vector<uint8_t>(10, 0xAA));
    EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"prog.cas", "rec.wav"}));
}

TEST_F(TapeTest, EdgesBecomePulsesThatDecayToSilence) {
    auto p = dir / "edges.wav";
    z80_state.cycles = 0;
    ASSERT_EQ(tape_create_wav(p.c_str(), 44100), 1);
    tape_set_motor(1, 0);
    tape_save_wav(0, 1);
    const uint64_t tenth = clock_hz / 10; // 100 ms: exactly 4410 samples at 44100 Hz
    tape_save_wav(tenth, 0); // 100 ms at level 1, then 0
    tape_save_wav(2 * tenth, 1); // 100 ms at 0, then 1
    tape_save_wav(3 * tenth, 0); // 100 ms at 1
    tape_close_wav();
    auto f = read_file(p);
    size_t fall = 44 + 4410, rise = 44 + 8820;
    ASSERT_GT(f.size(), 44 + 13230u);
    EXPECT_LE(f[fall], 4); // a falling edge: a pulse near 0
    EXPECT_GE(f[rise], 250); // a rising edge: a pulse near 255
    EXPECT_NEAR(f[rise - 1], 128, 2); // a held level has decayed to silence
    EXPECT_NEAR(f[44 + 13229], 128, 2);

    // the polarity switch inverts every recorded byte
    tape_set_signal_invert(1);
    EXPECT_EQ(tape_is_signal_inverted(), 1u);
    ASSERT_EQ(tape_create_wav(p.c_str(), 44100), 1);
    tape_set_motor(1, 0);
    tape_save_wav(0, 1);
    tape_save_wav(tenth, 0);
    tape_save_wav(2 * tenth, 1);
    z80_state.cycles = 3 * tenth; // closing writes up to now
    tape_close_wav();
    auto g = read_file(p);
    EXPECT_GE(g[fall], 251);
    EXPECT_LE(g[rise], 5);
}

TEST_F(TapeTest, FrameUpdatesDoNotChangeTheLengthOfAPulse) {
    // at 4000 Hz a stretch of 1005 cycles is 1.81 samples: it must come out as 2 samples
    // however the frame updates cut it
    auto p = dir / "pulses.wav";
    z80_state.cycles = 0;
    ASSERT_EQ(tape_create_wav(p.c_str(), 4000), 1);
    tape_set_motor(1, 0);
    tape_save_wav(0, 1);
    uint64_t c = 0;
    const uint64_t cuts[] = {100, 250, 500, 700, 900, 1000};
    for (uint64_t cut : cuts) {
        tape_update_counter(c + cut); // a frame ends inside the stretch
        c += 1005;
        tape_save_wav(c, (c / 1005) & 1 ? 0 : 1);
    }
    z80_state.cycles = c;
    tape_close_wav();
    auto f = read_file(p);
    // the runs between level jumps: each stretch 2 samples
    std::vector<int> runs;
    int n = 1;
    for (size_t i = 45; i < f.size() - 32; ++i) {
        if (std::abs(f[i] - f[i - 1]) > 60) {
            runs.push_back(n);
            n = 1;
        } else {
            ++n;
        }
    }
    ASSERT_GE(runs.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(runs[i], 2) << i;
}

TEST_F(TapeTest, NothingIsRecordedWhileTheMotorIsOff) {
    auto p = dir / "off.wav";
    z80_state.cycles = 0;
    ASSERT_EQ(tape_create_wav(p.c_str(), 44100), 1);
    tape_save_wav(clock_hz, 0);
    tape_update_counter(clock_hz);
    z80_state.cycles = clock_hz;
    tape_close_wav();
    EXPECT_EQ(read_file(p).size(), 44u + 32u);
}

TEST_F(TapeTest, RecordingFailuresAreReported) {
    EXPECT_EQ(tape_create_wav((dir / "no" / "x.wav").c_str(), 44100), 0);
    EXPECT_NE(status.last().find("Error creating tape recording"), std::string::npos);
    EXPECT_EQ(tape_create_wav((dir / "x.wav").c_str(), 0), 0);
    EXPECT_EQ(tape_wav_attached(), 0u);
}

TEST_F(TapeTest, AWavTapeTakesTheCassetteTrapsOutUntilItIsClosed) {
    tape_init();
    ASSERT_EQ(cas_is_traps_installed(), 1u);
    auto bad = dir / "bad.wav";
    write_file(bad, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    EXPECT_EQ(tape_open_wav(bad.c_str()), 0);
    EXPECT_EQ(cas_is_traps_installed(), 1u); // a refused tape changes nothing
    auto good = dir / "good.wav";
    write_file(good, wav8(8000, {128, 128}));
    ASSERT_EQ(tape_open_wav(good.c_str()), 1);
    EXPECT_EQ(cas_is_traps_installed(), 0u); // the ROM reads the signal itself
    // a refused file leaves the tape that is playing in place
    EXPECT_EQ(tape_open_wav(bad.c_str()), 0);
    EXPECT_EQ(tape_wav_attached(), 1u);
    tape_close_wav();
    EXPECT_EQ(cas_is_traps_installed(), 1u);
    ASSERT_EQ(tape_create_wav((dir / "rec.wav").c_str(), 44100), 1);
    EXPECT_EQ(cas_is_traps_installed(), 0u);
    tape_close_wav();
    EXPECT_EQ(cas_is_traps_installed(), 1u);
}
