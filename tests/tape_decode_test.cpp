// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding recordings as the ROM reads them: bits from the times of the level changes, the
// leader and sync byte, the kinds of program with their ends and checksums, several programs
// on one tape; and recordings that hold nothing or are no recordings at all, which change
// nothing and say why.
#include "core/cpu.h"
#include "input/kb_cgenie.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "media/tape.h"
#include "media/tape_decode.h"
#include "media_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

using namespace media_test;

namespace {

// Level changes of `bytes` as the machine writes them, in processor cycles (a tick a cycle):
// each cell starts with a change, a 1 has another 1012 cycles in.
struct Edges {
    std::vector<uint64_t> at;
    uint64_t t = 100000;
    // `last_cell`: the last cell's length, when not the usual.
    void bits(uint8_t b, int count = 8, uint64_t last_cell = 0) {
        for (int k = count - 1; k >= 0; --k) {
            at.push_back(t);
            if ((b >> k) & 1) {
                at.push_back(t + 1012);
                t += 2093;
            } else {
                t += 2026;
            }
            if (k == 0 && last_cell) t += last_cell - ((b & 1) ? 2093 : 2026);
        }
    }
    void bytes(const std::vector<uint8_t>& v) {
        for (uint8_t b : v) bits(b);
    }
};

TapeDecoding decode(const Edges& e, TapeDecodeLimits limits = {}) {
    TapeDecoder d;
    tape_decoder_start(d, 2216750, limits);
    for (uint64_t t : e.at) tape_decoder_edge(d, t);
    tape_decoder_end(d, e.t + 100000);
    return d.out;
}

std::vector<uint8_t> basic_tape(uint8_t name) {
    std::vector<uint8_t> t(255, 0xAA);
    t.insert(t.end(), {0x66, name, 0x0C, 0x58, 0x0A, 0x00, 0xB2, 0x20, 0x22, 'H', 'I', 0x22, 0x00,
                       0x00, 0x00});
    return t;
}

std::vector<uint8_t> system_tape(uint8_t damage = 0) {
    std::vector<uint8_t> t(256, 0xAA);
    t.insert(t.end(), {0x66, 0x55, 'G', 'A', 'M', 'E', ' ', ' '});
    t.insert(t.end(), {0x3C, 0x02, 0x00, 0x70, 0x3E, 0x41, static_cast<uint8_t>(0x70 + 0x3E + 0x41)});
    t.insert(t.end(), {0x3C, 0x01, 0x02, 0x70, 0xC9, static_cast<uint8_t>(0x72 + 0xC9 + damage)});
    t.insert(t.end(), {0x78, 0x00, 0x70});
    return t;
}

} // namespace

TEST(TapeDecode, ProgramsOfBothKindsDecodeToTheirCasImages) {
    struct Case {
        std::vector<uint8_t> tape;
        int kind;
        const char* name;
        const char* summary;
    };
    const Case cases[] = {
        {basic_tape('A'), CAS_KIND_BASIC, "A", "BASIC program \"A\" (270 bytes, line links correct)"},
        // a BASIC program saved under the name "U" starts like machine code
        {basic_tape('U'), CAS_KIND_BASIC, "U", "BASIC program \"U\" (270 bytes, line links correct)"},
        {system_tape(), CAS_KIND_SYSTEM, "GAME  ",
         "machine-code program \"GAME  \" (2 blocks, checksums correct)"},
        {system_tape(1), CAS_KIND_SYSTEM, "GAME  ",
         "machine-code program \"GAME  \" (2 blocks, 1 of them with a wrong checksum, the first "
         "at 7002h)"},
    };
    for (const Case& c : cases) {
        Edges e;
        e.bytes(c.tape);
        TapeDecoding found = decode(e);
        ASSERT_EQ(found.programs.size(), 1u) << c.summary;
        const TapeProgram& p = found.programs[0];
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.name, c.name);
        EXPECT_TRUE(p.complete);
        EXPECT_EQ(p.cas, c.tape);
        EXPECT_EQ(tape_program_summary(p), c.summary);
    }
}

TEST(TapeDecode, ProgramsOneAfterAnotherFollowEachOther) {
    Edges e;
    e.bytes(basic_tape('L'));
    e.t += 2216750; // a second of quiet
    e.bytes(system_tape());
    TapeDecoding found = decode(e);
    ASSERT_EQ(found.programs.size(), 2u);
    std::vector<uint8_t> both = basic_tape('L');
    std::vector<uint8_t> second = system_tape();
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(tape_decoding_cas(found), both);
    // the start is enough to tell what the tape holds
    TapeDecodeLimits first;
    first.header_only = true;
    found = decode(e, first);
    ASSERT_EQ(found.programs.size(), 1u);
    EXPECT_EQ(found.programs[0].kind, CAS_KIND_BASIC);
    EXPECT_EQ(found.programs[0].name, "L");
}

TEST(TapeDecode, ARecordingThatEndsInsideAProgramSaysSo) {
    std::vector<uint8_t> tape = system_tape();
    tape.resize(tape.size() - 9); // the last block cut short
    Edges e;
    e.bytes(tape);
    TapeDecoding found = decode(e);
    ASSERT_EQ(found.programs.size(), 1u);
    EXPECT_FALSE(found.programs[0].complete);
    EXPECT_EQ(found.programs[0].cas, tape);
    EXPECT_NE(tape_program_summary(found.programs[0]).find("the recording ends inside it"),
              std::string::npos);
}

// The ROM looks for 128 bits alternating between AAh and 55h before the sync byte; a short
// leader or a sync byte without one is no program.
TEST(TapeDecode, AProgramNeedsTheLeaderTheRomWaitsFor) {
    for (size_t leader : {0u, 10u, 15u}) {
        Edges e;
        e.bytes(std::vector<uint8_t>(leader, 0xAA));
        e.bytes({0x66, 'X', 0, 0, 0});
        EXPECT_TRUE(decode(e).programs.empty()) << leader << " leader bytes";
    }
    Edges e;
    e.bytes(std::vector<uint8_t>(17, 0xAA)); // 136 bits: enough
    e.bytes({0x66, 'X', 0, 0, 0});
    EXPECT_EQ(decode(e).programs.size(), 1u);
}

// A cell reads 1 when its level changes again before the ROM looks, 1423 cycles after it saw
// the change that starts it (19 cycles after the change, on average); a change in the 107
// cycles after the look goes unseen, and the next one starts the next cell.
TEST(TapeDecode, BitsAreReadWhereTheRomLooks) {
    struct Case {
        uint64_t middle; // cycles from a cell's start to its second change
        uint8_t bit;
    };
    const Case cases[] = {{700, 1}, {1012, 1}, {1441, 1}, {1443, 0}, {1540, 0}};
    for (const Case& c : cases) {
        Edges e;
        e.bytes(std::vector<uint8_t>(20, 0xAA));
        e.bits(0x66);
        // then 'X' = 01011000 with its second bit's middle change at c.middle
        e.bits(0x0, 1);
        e.at.push_back(e.t);
        e.at.push_back(e.t + c.middle);
        e.t += 2093;
        e.bits(0x58, 6);
        e.bytes({0, 0, 0});
        TapeDecoding found = decode(e);
        ASSERT_FALSE(found.programs.empty()) << c.middle;
        uint8_t name = found.programs[0].cas[found.programs[0].cas.size() - 4];
        EXPECT_EQ((name >> 6) & 1, c.bit) << c.middle;
    }
}

// After a byte's last bit the ROM stores the byte before it takes the level the next cell
// starts from: CLOAD's 332 cycles after a byte of a program. A cell that starts sooner after
// the last bit's look goes unseen, and the bytes after it are read a bit out of place.
TEST(TapeDecode, AByteTakesTheRomTheTimeItsCodeTakesAfterItsLastBit) {
    const std::vector<uint8_t> program = {0x0C, 0x58, 0x0A, 0x00, 0xB2, 0x20, 0x22, 'H', 'I', 0x22, 0x00, 0x00, 0x00};
    for (uint64_t last_cell : {1764u, 1784u}) {
        Edges e;
        e.bytes(std::vector<uint8_t>(20, 0xAA));
        e.bytes({0x66, 'B', program[0]});
        e.bits(program[1], 8, last_cell); // 58h ends with a 0 cell: seen at 1442, stored until 1774
        e.bytes(std::vector<uint8_t>(program.begin() + 2, program.end()));
        TapeDecoding found = decode(e);
        ASSERT_FALSE(found.programs.empty()) << last_cell;
        const TapeProgram& p = found.programs[0];
        const std::vector<uint8_t> read(p.cas.begin() + 22, p.cas.end());
        if (last_cell > 1774) {
            EXPECT_EQ(read, program) << last_cell;
            EXPECT_TRUE(tape_program_sound(p));
        } else {
            EXPECT_NE(read, program) << last_cell;
            EXPECT_FALSE(tape_program_sound(p)) << tape_program_summary(p);
        }
    }
}

using TapeDecodeFiles = TapeFilesTest;

// Truncated, empty, garbage and unsupported recordings: a clear message, nothing attached,
// nothing typed, no CAS file written, what was attached stays.
TEST_F(TapeDecodeFiles, BadRecordingsChangeNothing) {
    auto cas = dir / "kept.cas";
    write_file(cas, std::vector<uint8_t>(300, 0xAA));
    ASSERT_EQ(tape_attach_cas(cas.c_str()), 1);
    std::vector<uint8_t> header_only = wav8(8000, {});
    header_only.resize(20);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty.wav", {}},
        {"cut.wav", header_only},
        {"garbage.wav", std::vector<uint8_t>(500, 0x33)},
        {"alaw.wav", riff({{"fmt ", fmt_chunk(6, 1, 8000, 8)}, {"data", std::vector<uint8_t>(64)}})},
        {"empty.tzx", {}},
        {"cut.tzx", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x15, 79, 0}},
        {"block.tzx", tzx({{0x4B, 0, 0, 0, 0}})},
        {"garbage.flac", std::vector<uint8_t>(500, 0x77)},
    };
    for (const auto& [name, bytes] : cases) {
        auto p = dir / name;
        write_file(p, bytes);
        const uint64_t cycles = z80_state.cycles;
        EXPECT_EQ(autostart_file_completely(p.c_str()), 0) << name;
        EXPECT_NE(status.last().find("Tape refused: " + p.string() + ": "), std::string::npos)
            << status.last();
        EXPECT_EQ(z80_state.cycles, cycles) << name; // no frames run, no reset
        EXPECT_EQ(keyboard_is_typing(), 0) << name;
        EXPECT_EQ(tape_wav_attached(), 0u) << name;
        EXPECT_STREQ(tape_get_cas_name(), cas.c_str()) << name;
        auto out = dir / (std::string(name) + ".cas");
        EXPECT_EQ(tape_save_cas(p.c_str(), out.c_str()), 0) << name;
        EXPECT_FALSE(std::filesystem::exists(out)) << name;
    }
}

TEST_F(TapeDecodeFiles, ARecordingWithoutAProgramWritesNoCasAndLeavesTheOldFile) {
    std::vector<uint8_t> noise;
    for (int i = 0; i < 8000; ++i) noise.push_back(static_cast<uint8_t>((i * 7919) % 251));
    auto in = dir / "noise.wav";
    write_file(in, wav8(8000, noise));
    auto out = dir / "old.cas";
    write_file(out, {1, 2, 3});
    EXPECT_EQ(tape_save_cas(in.c_str(), out.c_str()), 0);
    EXPECT_NE(status.last().find("No program in the machine's tape format found in " + in.string()),
              std::string::npos)
        << status.last();
    EXPECT_EQ(read_file(out), (std::vector<uint8_t>{1, 2, 3}));
    // autostarted, it is attached for a loader of its own, and the status bar says what to do
    EXPECT_EQ(autostart_file_completely(in.c_str()), 1);
    EXPECT_EQ(tape_wav_attached(), 1u);
    EXPECT_EQ(tape_get_remote(), 1u);
    EXPECT_NE(status.last().find("type what its loader needs"), std::string::npos) << status.last();
}

namespace {

// The edges as a TZX direct recording at 44100 samples a second (79 T-states a sample).
std::vector<uint8_t> edges_as_tzx(const Edges& e) {
    std::vector<uint8_t> levels;
    uint8_t level = 0;
    size_t next = 0;
    for (uint64_t s = 0; s * 2216750 / 44100 < e.t + 100000; ++s) {
        const uint64_t cycle = s * 2216750 / 44100;
        while (next < e.at.size() && e.at[next] <= cycle) {
            level ^= 1;
            ++next;
        }
        levels.push_back(level);
    }
    return tzx({tzx_direct(levels, 79)});
}

int run_binary(const std::string& args, std::string& err, const std::string& wrap = "") {
    std::filesystem::path log = make_temp_dir() / "stderr.txt";
    int st = std::system((wrap + " " + PRISMORA_BINARY + " " + args + " 2>" + log.string()).c_str());
    auto bytes = read_file(log);
    err.assign(bytes.begin(), bytes.end());
    std::filesystem::remove_all(log.parent_path());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace

TEST_F(TapeDecodeFiles, TheTapeToCasOptionWritesTheCasAndSaysHowItWent) {
    Edges e;
    e.bytes(system_tape());
    auto good = dir / "game.tzx";
    write_file(good, edges_as_tzx(e));
    auto bad = dir / "bad.tzx";
    write_file(bad, tzx({{0x4B, 0, 0, 0, 0}}));
    Edges damaged;
    damaged.bytes(system_tape(5));
    auto broken = dir / "broken.tzx";
    write_file(broken, edges_as_tzx(damaged));
    struct Case {
        std::string args;
        int status;
        const char* says;
        bool written; // the damaged program is written all the same
    };
    const auto out = (dir / "out.cas").string();
    const Case cases[] = {
        {"--tape-to-cas " + good.string() + " " + out, 0,
         "machine-code program \"GAME  \" (2 blocks, checksums correct)", true},
        {"--tape-to-cas " + broken.string() + " " + out, 1, "1 of them with a wrong checksum", true},
        {"--tape-to-cas " + bad.string() + " " + out, 1, "block 4Bh at offset 10", false},
        {"--tape-to-cas " + good.string(), 2, "needs two values (IN OUT)", false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(out);
        std::string err;
        EXPECT_EQ(run_binary(c.args, err), c.status) << c.args << "\n" << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::filesystem::exists(out), c.written) << c.args;
        if (c.status == 0) {
            EXPECT_EQ(read_file(out), system_tape());
        }
    }
}

// Files no tape is: a WAV whose frames are wider than any recording's (4097 channels), and a
// 2 GB sparse CAS image, given to start, to --tape-in and to --tape-to-cas: each run ends at
// once with status 1 and a message naming the file, and reads no more of it than its start.
TEST_F(TapeDecodeFiles, FilesLargerThanAnyTapeAreRefusedAtOnce) {
    std::vector<uint8_t> fmt = fmt_chunk(1, 4097, 8000, 16);
    auto wide = dir / "wide.wav";
    write_file(wide, riff({{"fmt ", fmt}, {"data", std::vector<uint8_t>(8194 * 4)}}));
    auto sparse = dir / "huge.cas";
    {
        FILE* f = std::fopen(sparse.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        std::filesystem::resize_file(sparse, 2ull << 30); // no blocks: a hole of zeros
    }
    const auto out = (dir / "out.cas").string();
    const std::pair<std::string, std::string> cases[] = {
        {"--headless --frames 5 " + wide.string(), "4097 channels"},
        {"--headless --frames 5 --tape-in " + wide.string(), "4097 channels"},
        {"--tape-to-cas " + wide.string() + " " + out, "4097 channels"},
        {"--headless --frames 5 " + sparse.string(), "larger than any cassette"},
        {"--headless --frames 5 --tape-in " + sparse.string(), "larger than any cassette"},
    };
    for (const auto& [args, says] : cases) {
        std::string err;
        // A hang would end at the timeout with its own status, 124.
        EXPECT_EQ(run_binary(args, err, "timeout 20"), 1) << args << "\n" << err;
        EXPECT_NE(err.find(says), std::string::npos) << args << "\n" << err;
        const std::string named = args.find("huge") != std::string::npos ? sparse.string() : wide.string();
        EXPECT_NE(err.find(named), std::string::npos) << args << "\n" << err;
        EXPECT_FALSE(std::filesystem::exists(out)) << args;
    }
}
