// SPDX-License-Identifier: GPL-3.0-or-later
// TZX tapes: the blocks read and refused, the pulses each block makes, tapes cut short, and
// a TZX tape played into the cassette input.
#include "core/cpu.h"
#include "media/tape.h"
#include "media/tzx.h"
#include "media_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace media_test;

namespace {

// Stretches of (T-states, level); a stop is (0, 2).
using Runs = std::vector<std::pair<uint64_t, uint8_t>>;
constexpr uint8_t stop = 2;

Runs runs_of(const std::vector<uint8_t>& file, size_t limit = 100000) {
    TzxTape tape;
    std::string why;
    EXPECT_EQ(tzx_parse(file.data(), file.size(), tape, why), 1) << why;
    Runs out;
    TzxCursor at{};
    TzxRun run;
    while (out.size() < limit && tzx_next_run(tape, at, run)) out.emplace_back(run.length, run.stop ? stop : run.level);
    return out;
}

// A block with a four-byte length before its body.
std::vector<uint8_t> long_block(uint8_t id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> b = {id};
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Builds a raw block: the ID byte, then each value as 16 bits, then the tail unchanged for fields
// of other widths. pure_tone(100, 2) is five bytes, the ID and two words.
std::vector<uint8_t> block(uint8_t id, std::initializer_list<uint32_t> words16,
                           std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> b = {id};
    for (uint32_t w : words16) put16(b, w);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::vector<uint8_t> pure_tone(uint32_t length, uint32_t count) { return block(0x12, {length, count}); }

} // namespace

TEST(Tzx, MalformedAndUnsupportedTapesAreRefusedWithTheReason) {
    std::vector<uint8_t> cut = tzx({pure_tone(100, 2)});
    cut.pop_back();
    std::vector<uint8_t> v2 = tzx({pure_tone(100, 2)});
    v2[8] = 2;
    std::vector<uint8_t> direct_cut = tzx({tzx_direct({1, 0, 1}, 79)});
    direct_cut.resize(direct_cut.size() - 1);
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{}, "not a TZX tape"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a TZX tape"},
        {{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A}, "header is cut short"},
        {v2, "version 2.20"},
        {tzx({{0x4B, 0, 0, 0, 0}}), "block 4Bh at offset 10"},
        {tzx({{0x23, 2, 0}}), "block 23h at offset 10"},
        {tzx({long_block(0x18, {0, 0, 0x44, 0xAC, 0, 7, 0, 0, 0, 0})}), "compression (7)"},
        {tzx({long_block(0x19, {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 9, 1, 0})}),
         "not a generalized data block"},
        {cut, "block 12h at offset 10 is cut short, and nothing before it holds a signal"},
        {direct_cut, "block 15h at offset 10 is cut short"},
        {tzx({{0x30, 3, 'a', 'b', 'c'}, {0x22}}), "holds no signal"},
        {tzx({tzx_direct({1, 0}, 0)}), "no length"},
    };
    for (const auto& [file, reason] : cases) {
        TzxTape tape;
        std::string why;
        EXPECT_EQ(tzx_parse(file.data(), file.size(), tape, why), 0) << reason;
        EXPECT_NE(why.find(reason), std::string::npos) << why;
        EXPECT_TRUE(tape.segments.empty());
    }
}

// Blocks that hold no signal (groups, texts, messages, archive, hardware, emulation and
// custom information, a select list, stop in 48K mode, glue) are passed over.
TEST(Tzx, InformationBlocksAreSkipped) {
    std::vector<uint8_t> archive = {0x32};
    put16(archive, 4);
    archive.insert(archive.end(), {1, 0x00, 1, 'X'});
    std::vector<uint8_t> glue = {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    std::vector<uint8_t> custom = {0x35};
    for (char c : std::string("POKEs           ")) custom.push_back(static_cast<uint8_t>(c));
    put32(custom, 3);
    custom.insert(custom.end(), {1, 2, 3});
    std::vector<uint8_t> select = {0x28};
    put16(select, 5);
    select.insert(select.end(), {1, 1, 0, 1, 'A'});
    auto file = tzx({{0x21, 2, 'G', '1'}, {0x30, 1, 't'}, {0x31, 5, 2, 'h', 'i'}, archive,
                     {0x33, 1, 0, 0x1A, 0}, {0x34, 1, 2, 3, 4, 5, 6, 7, 8}, custom, select,
                     long_block(0x2A, {}), glue, pure_tone(500, 2), {0x22}});
    EXPECT_EQ(runs_of(file), (Runs{{500, 1}, {500, 0}}));
}

// Each pulse changes the level where it begins; a direct recording sets it sample by sample;
// a pause holds the level for a millisecond and then stays low.
TEST(Tzx, EachBlockMakesItsPulses) {
    std::vector<uint8_t> seq = {0x13, 2};
    put16(seq, 500);
    put16(seq, 700);
    std::vector<uint8_t> pure = block(0x14, {300, 600}, {3});
    put16(pure, 0);     // no pause
    put24(pure, 1);     // one byte, three bits of it: 1 0 1
    pure.push_back(0xA0);
    std::vector<uint8_t> turbo = block(0x11, {1000, 100, 200, 300, 600, 2}, {1});
    put16(turbo, 0);
    put24(turbo, 1);
    turbo.push_back(0x80); // one bit: 1
    const std::pair<std::vector<uint8_t>, Runs> cases[] = {
        {tzx({pure_tone(1000, 3)}), {{1000, 1}, {1000, 0}, {1000, 1}}},
        {tzx({seq}), {{500, 1}, {700, 0}}},
        {tzx({pure}), {{600, 1}, {600, 0}, {300, 1}, {300, 0}, {600, 1}, {600, 0}}},
        {tzx({turbo}), {{1000, 1}, {1000, 0}, {100, 1}, {200, 0}, {600, 1}, {600, 0}}},
        // samples of one level make one stretch
        {tzx({tzx_direct({1, 1, 0, 0, 0, 1}, 79)}), {{158, 1}, {237, 0}, {79, 1}}},
        // high at the pause: a millisecond high, then low
        {tzx({pure_tone(100, 1), block(0x20, {5})}), {{100, 1}, {3500, 1}, {14000, 0}}},
        // a pulse of no length changes the level only
        {tzx({pure_tone(0, 1), pure_tone(100, 1)}), {{100, 0}}},
        // the signal level set, then a pulse changes it
        {tzx({long_block(0x2B, {1}), pure_tone(100, 1)}), {{100, 0}}},
        // a loop of two passes
        {tzx({block(0x24, {2}), pure_tone(100, 1), pure_tone(200, 1), {0x25}}),
         {{100, 1}, {200, 0}, {100, 1}, {200, 0}}},
        // a pause of no length stops the tape; the signal goes on after it
        {tzx({pure_tone(100, 1), block(0x20, {0}), pure_tone(300, 1)}), {{100, 1}, {0, stop}, {300, 0}}},
        // CSW at 35000 samples a second (100 T-states each): pulses of 3 samples and of 300
        // (a zero and the length in four bytes), no pause
        {tzx({long_block(0x18, {0, 0, 0xB8, 0x88, 0x00, 1, 2, 0, 0, 0, 3, 0, 0x2C, 1, 0, 0})}),
         {{300, 1}, {30000, 0}}},
        // generalized data: a pilot of symbol 0 (a pulse of 500) three times, then the data
        // 1 0 1 in symbols 0 (two pulses of 200, starting with a change) and 1 (pulses of 400
        // and 600, the first at the level the signal has)
        {tzx({long_block(0x19, {0, 0, 1, 0, 0, 0, 1, 1, 3, 0, 0, 0, 2, 2,
                                0, 0xF4, 0x01,       // pilot symbol 0
                                0, 3, 0,              // symbol 0 three times
                                0, 200, 0, 200, 0,    // data symbol 0
                                1, 0x90, 1, 0x58, 2,  // data symbol 1
                                0xA0})}),
         {{500, 1}, {500, 0}, {500, 1}, {400, 1}, {600, 0}, {200, 1}, {200, 0}, {400, 0}, {600, 1}}},
    };
    for (const auto& [file, runs] : cases) EXPECT_EQ(runs_of(file), runs);
}

// CSW pulses kept compressed (Z-RLE) play as the same pulses kept as they are (RLE).
TEST(Tzx, CompressedCswPulsesPlayAsTheirRle) {
    std::vector<uint8_t> rle = {5, 9, 0, 0x10, 0x27, 0, 0, 2};
    uLongf packed_size = compressBound(rle.size());
    std::vector<uint8_t> packed(packed_size);
    ASSERT_EQ(compress(packed.data(), &packed_size, rle.data(), rle.size()), Z_OK);
    packed.resize(packed_size);
    auto csw = [](uint8_t kind, const std::vector<uint8_t>& pulses) {
        std::vector<uint8_t> body = {0, 0, 0x44, 0xAC, 0x00, kind};
        put32(body, 4);
        body.insert(body.end(), pulses.begin(), pulses.end());
        return long_block(0x18, body);
    };
    const Runs plain = runs_of(tzx({csw(1, rle)}));
    ASSERT_EQ(plain.size(), 4u);
    // each pulse placed to the T-state from the block's start
    EXPECT_EQ(plain[2].first, 10014ull * 3500000 / 44100 - 14ull * 3500000 / 44100);
    EXPECT_EQ(runs_of(tzx({csw(2, packed)})), plain);
}

// A tape cut inside a block plays what it holds up to the cut, and says so.
TEST(Tzx, ATapeCutShortPlaysUpToTheCut) {
    std::vector<uint8_t> file = tzx({pure_tone(100, 2), tzx_direct({1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, 79)});
    file.resize(file.size() - 1); // the direct recording's second byte
    TzxTape tape;
    std::string why;
    ASSERT_EQ(tzx_parse(file.data(), file.size(), tape, why), 1) << why;
    EXPECT_EQ(tape.incomplete, "its block 15h at offset 15 is cut short; it plays up to the cut");
    EXPECT_EQ(runs_of(file), (Runs{{100, 1}, {100, 0}, {158, 1}, {158, 0}, {158, 1}, {158, 0}}));
    // cut in a block's fixed part: the blocks before it play
    std::vector<uint8_t> two = tzx({pure_tone(100, 1), pure_tone(200, 1)});
    two.resize(two.size() - 2);
    ASSERT_EQ(tzx_parse(two.data(), two.size(), tape, why), 1) << why;
    EXPECT_EQ(tape.incomplete, "its block 12h at offset 15 is cut short; it plays up to the cut");
    EXPECT_EQ(runs_of(two), (Runs{{100, 1}}));
}

TEST(Tzx, StandardDataHasTheRomLoadersPilotSyncAndBits) {
    std::vector<uint8_t> header = block(0x10, {1000, 2}, {0x00, 0x80}); // flag 0: a header
    std::vector<uint8_t> data = block(0x10, {0, 1}, {0xFF});             // flag FFh: data
    Runs h = runs_of(tzx({header}));
    ASSERT_EQ(h.size(), 8063u + 2 + 32 + 2);
    EXPECT_EQ(h[0], std::make_pair(uint64_t{2168}, uint8_t{1}));
    EXPECT_EQ(h[8063], std::make_pair(uint64_t{667}, uint8_t{0}));
    EXPECT_EQ(h[8064], std::make_pair(uint64_t{735}, uint8_t{1}));
    EXPECT_EQ(h[8065].first, 855u);           // the flag's bits are 0
    EXPECT_EQ(h[8065 + 16].first, 1710u);     // the second byte starts with a 1
    EXPECT_EQ(h.back(), std::make_pair(uint64_t{3500} * 999, uint8_t{0})); // the pause, low
    Runs d = runs_of(tzx({data}));
    EXPECT_EQ(d.size(), 3223u + 2 + 16);
}

TEST(Tzx, TheLengthComesFromTheBlocksWithTheirLoops) {
    auto file = tzx({pure_tone(350, 10), tzx_direct({1, 0, 1, 0}, 438), block(0x24, {3}), tzx_direct({1}, 79),
                     {0x25}});
    TzxTape tape;
    std::string why;
    ASSERT_EQ(tzx_parse(file.data(), file.size(), tape, why), 1) << why;
    EXPECT_EQ(tape.length, 3500u + 4 * 438 + 3 * 79);
}

// The processor clock is global, so it is saved when the fixture is constructed and put back after
// the base class has cleaned up; otherwise the rate set by one test would leak into the next.
class TzxDeck : public TapeFilesTest {
  protected:
    uint64_t saved_clock = z80_state.clock;
    void TearDown() override {
        TapeFilesTest::TearDown();
        z80_state.clock = saved_clock;
    }
};

TEST_F(TzxDeck, ADirectRecordingPlaysIntoTheCassetteInput) {
    // samples of 438 T-states, 7991 a second: runs of 4 samples high, 4 low; high reads 0
    std::vector<uint8_t> levels;
    for (int i = 0; i < 80; ++i) levels.push_back((i / 4) % 2 ? 0 : 1);
    auto p = dir / "t.tzx";
    write_file(p, tzx({tzx_direct(levels, 438)}));
    z80_state.clock = 7991; // one processor cycle a sample
    ASSERT_EQ(tape_open_wav(p.c_str()), 1) << status.last();
    EXPECT_EQ(tape_wav_attached(), 1u);
    tape_set_motor(0, 0);
    tape_set_motor(1, 0);
    for (uint64_t k = 2; k < 80; k += 4) EXPECT_EQ(tape_load_wav(k + 1), (k / 4) % 2 ? 1u : 0u) << k;
    tape_update_counter(81);
    EXPECT_EQ(tape_at_end(), 1u);
}

TEST_F(TzxDeck, AMalformedTapeLeavesTheAttachedOneInPlace) {
    auto good = dir / "good.tzx";
    write_file(good, tzx({pure_tone(1000, 100)}));
    ASSERT_EQ(tape_open_wav(good.c_str()), 1) << status.last();
    const std::pair<const char*, std::vector<uint8_t>> bad[] = {
        {"empty.tzx", {}},
        {"cut.tzx", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x12, 1}},
        {"other.tzx", tzx({{0x4B, 0, 0, 0, 0}})},
        {"garbage.wav", std::vector<uint8_t>(300, 0x5A)},
    };
    for (const auto& [name, bytes] : bad) {
        auto p = dir / name;
        write_file(p, bytes);
        EXPECT_EQ(tape_open_wav(p.c_str()), 0) << name;
        EXPECT_NE(status.last().find("Tape refused: " + p.string()), std::string::npos)
            << status.last();
        // The name and the attached state together show that the refused file did not replace or
        // detach the good tape.
        EXPECT_EQ(std::string(tape_get_wav_name()), good.string());
        EXPECT_EQ(tape_wav_attached(), 1u);
    }
    // Depends on garbage.wav being last in the list: without a TZX signature, the file is refused
    // as a WAV.
    EXPECT_NE(status.last().find("not a RIFF WAVE file"), std::string::npos) << status.last();
}
