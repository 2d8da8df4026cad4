// SPDX-License-Identifier: GPL-3.0-or-later
// Program loading end to end, with the machine's own BASIC ROM, in the headless runner:
// machine-code and BASIC tapes autostarted from CAS files, CSAVE through the traps and to a
// WAV tape, CLOAD and SYSTEM from WAV tapes of many sample rates and both sample sizes,
// tokenized and plain-text BASIC files, CMD files and snapshots.
//
// The tapes of the WAV tests are made here from CAS images: the Colour Genie writes each bit
// as a cell of about 2060 processor cycles that begins with a level change; a 1 has a second
// change in the middle. Bytes go most significant bit first.
#include "core/cpu.h"
#include "host/cmdline.h"
#include "host/emu.h"
#include "host/text_screen.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "media/cas.h"
#include "media/snapshot.h"
#include "media_files.h"
#include "test_programs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <sys/wait.h>

using namespace media_test;
using namespace test_programs;

namespace {

#define NEED_FIRMWARE()                                                                          \
    std::string fw = real_firmware_dir();                                                        \
    if (fw.empty()) GTEST_SKIP() << "the Colour Genie BASIC ROM (cgenie.rom) is not in "         \
                                    PRISMORA_SHARED_DIR "/firmware nor in $PRISMORA_FIRMWARE"

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    int status = -1;
    std::string screen; // --print-screen
    std::string log;    // standard error
};

// One headless run: `args` after the firmware folder; the screen printed at the end.
Outcome headless(const std::string& fw, const std::filesystem::path& dir, const std::string& args) {
    auto err = dir / "stderr.txt";
    std::string cmd = std::string(PRISMORA_BINARY) + " --headless --firmware " + quote(fw) +
                      " --print-screen " + args + " 2>" + quote(err.string());
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.screen.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto log = read_file(err);
    r.log.assign(log.begin(), log.end());
    return r;
}

bool has(const Outcome& r, const std::string& text) { return r.screen.find(text) != std::string::npos; }

// The bit cells of a CAS image as a WAV tape: each cell the next whole number of samples at
// or above 2060 cycles, a 1's middle change after half of them (at least one sample).
std::vector<uint8_t> cas_to_wav(const std::vector<uint8_t>& cas, uint32_t rate, uint32_t bits) {
    const double clock = 2216750;
    uint32_t cell = static_cast<uint32_t>(std::ceil(2060.0 * rate / clock));
    std::vector<int> levels(rate / 2, 0); // half a second of quiet first
    int level = 0;
    for (uint8_t b : cas) {
        for (int k = 7; k >= 0; --k) {
            level ^= 1;
            if ((b >> k) & 1) {
                uint32_t mid = std::max(1u, cell / 2);
                levels.insert(levels.end(), mid, level);
                level ^= 1;
                levels.insert(levels.end(), cell - mid, level);
            } else {
                levels.insert(levels.end(), cell, level);
            }
        }
    }
    levels.insert(levels.end(), rate / 2, level);
    if (bits == 8) {
        std::vector<uint8_t> s;
        for (int l : levels) s.push_back(l ? 200 : 56);
        return wav8(rate, s);
    }
    std::vector<int16_t> s;
    for (int l : levels) s.push_back(static_cast<int16_t>(l ? 12000 : -12000));
    return wav16(rate, s);
}

// The BASIC program every test types, and what it prints.
const char* const program_lines[] = {"10 FOR I=1 TO 3", "20 PRINT \"LINE\";I*7", "30 NEXT"};
std::string typed_program() {
    std::string t = "\\r";
    for (const char* l : program_lines) t += std::string(l) + "\\r";
    return t;
}
void expect_program_output(const Outcome& r) {
    EXPECT_TRUE(has(r, "LINE 7") && has(r, "LINE 14") && has(r, "LINE 21"))
        << r.screen << r.log;
}

class ProgramLoading : public ::testing::Test {
  protected:
    std::filesystem::path dir = make_temp_dir();
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) { return (dir / name).string(); }

    // CSAVE through the traps into a CAS file.
    std::string save_program_as_cas(const std::string& fw) {
        std::string cas = path("prog.cas");
        Outcome r = headless(fw, dir, "--frames 300 --cas-out " + quote(cas) + " --type " +
                                      quote(typed_program() + "CSAVE\"P\"\\r"));
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_NE(r.log.find("Saving to CAS file: " + cas), std::string::npos) << r.log;
        return cas;
    }
};

} // namespace

// As "Save memory as CAS" writes it, and as the bytes the machine reads (the leader a run of
// sync bytes, no text header), in both video engines.
TEST_F(ProgramLoading, MachineCodeTapeRunsThroughTheSystemDialogue) {
    NEED_FIRMWARE();
    auto prog = message_program("HELLO FROM CAS");
    for (size_t i = 0; i < prog.size(); ++i) mem_write(0x7000 + static_cast<uint32_t>(i), prog[i]);
    TapeDumpAddresses a{};
    std::strcpy(a.from, "7000");
    std::snprintf(a.end, sizeof a.end, "%04X", static_cast<unsigned>(0x7000 + prog.size() - 1));
    std::strcpy(a.start, "7000");
    std::string cas = path("hello.cas");
    ASSERT_EQ(tape_dump_cas(cas.c_str(), &a), 1);
    auto raw = read_file(cas);
    std::fill(raw.begin(), raw.begin() + 256, 0x66);
    std::string raw_cas = path("raw.cas");
    write_file(raw_cas, raw);

    for (const std::string& tape : {cas, raw_cas}) {
        for (const char* engine : {"", "--cycle-based "}) {
            SCOPED_TRACE(tape + " " + engine);
            // (1000 frames: the cycle-based engine may take a frame per tape byte)
            Outcome r = headless(fw, dir, "--frames 1000 " + std::string(engine) + quote(tape));
            EXPECT_EQ(r.status, 0) << r.log;
            EXPECT_TRUE(has(r, "SYSTEM")) << r.screen;
            EXPECT_FALSE(has(r, "CLOAD")) << r.screen;
            EXPECT_TRUE(has(r, "HELLO FROM CAS")) << r.screen << r.log;
            EXPECT_NE(r.log.find("Autoloaded: " + tape), std::string::npos);
        }
    }
}

TEST_F(ProgramLoading, CsaveToACasFileThenAutostartRunsIt) {
    NEED_FIRMWARE();
    std::string cas = save_program_as_cas(fw);
    auto bytes = read_file(cas);
    ASSERT_GT(bytes.size(), 260u);
    EXPECT_EQ(bytes[0], 0xAA);

    Outcome r = headless(fw, dir, "--frames 300 " + quote(cas));
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r, "CLOAD") && has(r, "RUN")) << r.screen;
    expect_program_output(r);

    // the same file on the deck, loaded by hand
    r = headless(fw, dir, "--frames 300 --tape-in " + quote(cas) + " --type " +
                              quote("\\rCLOAD\\rRUN\\r"));
    EXPECT_EQ(r.status, 0) << r.log;
    expect_program_output(r);
}

TEST_F(ProgramLoading, CsaveToAWavTapeLoadsBackThroughTheRomsCload) {
    NEED_FIRMWARE();
    std::string wav = path("prog.wav");
    Outcome rec = headless(fw, dir, "--frames 500 --tape-record " + quote(wav) + " --type " +
                                    quote(typed_program() + "CSAVE\"P\"\\r"));
    ASSERT_EQ(rec.status, 0) << rec.log;
    EXPECT_NE(rec.log.find("Tape recording saved: " + wav), std::string::npos) << rec.log;

    Outcome load = headless(fw, dir, "--frames 600 --tape-in " + quote(wav) +
                                     " --type " + quote("\\rCLOAD\\rLIST\\r"));
    ASSERT_EQ(load.status, 0) << load.log;
    size_t list = load.screen.find(">LIST");
    ASSERT_NE(list, std::string::npos) << load.screen;
    std::string listing = load.screen.substr(list);
    size_t at = 0;
    for (const char* line : program_lines) {
        at = listing.find(std::string(line) + " ", at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << load.screen;
    }
}

TEST_F(ProgramLoading, WavTapesOfManyRatesAndSizesLoadThroughCloadAndSystem) {
    NEED_FIRMWARE();
    // a BASIC tape as CSAVE writes it, and a machine-code tape
    std::string cas = save_program_as_cas(fw);
    auto basic = read_file(cas);
    ASSERT_GT(basic.size(), 260u);
    auto prog = message_program("HELLO FROM WAV");
    std::vector<uint8_t> system(256, 0xAA);
    system.insert(system.end(), {0x66, 0x55, 'H', 'E', 'L', 'L', 'O', ' ', 0x3C,
                                 static_cast<uint8_t>(prog.size()), 0x00, 0x70});
    uint8_t sum = 0x70;
    for (uint8_t b : prog) sum = static_cast<uint8_t>(sum + b);
    system.insert(system.end(), prog.begin(), prog.end());
    system.insert(system.end(), {sum, 0x78, 0x00, 0x70});

    struct Case {
        uint32_t rate, bits;
    };
    const Case cases[] = {{48000, 16}, {44100, 8}, {22050, 16}, {11025, 8},
                          {8000, 16},  {4000, 8},  {3000, 16},  {2000, 8}};
    for (const Case& c : cases) {
        std::string tag = std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits";
        std::string wav = path("basic.wav");
        write_file(wav, cas_to_wav(basic, c.rate, c.bits));
        Outcome r = headless(fw, dir, "--frames 600 --tape-in " + quote(wav) + " --type " +
                                      quote("\\rCLOAD\\rRUN\\r"));
        EXPECT_EQ(r.status, 0) << tag << r.log;
        expect_program_output(r);
        if (::testing::Test::HasFailure()) FAIL() << tag;

        wav = path("system.wav");
        write_file(wav, cas_to_wav(system, c.rate, c.bits));
        r = headless(fw, dir, "--frames 400 --tape-in " + quote(wav) + " --type " +
                                  quote("\\rSYSTEM\\rH\\r/\\r"));
        EXPECT_TRUE(has(r, "HELLO FROM WAV")) << tag << "\n" << r.screen << r.log;
    }
}

TEST_F(ProgramLoading, TokenizedAndTextBasicFilesAutostartAndRun) {
    NEED_FIRMWARE();
    // The tokenized file: the program as CSAVE put it on tape, behind the FFh mark.
    auto cas = read_file(save_program_as_cas(fw));
    size_t sync = 0;
    while (sync < cas.size() && cas[sync] == 0xAA) ++sync;
    ASSERT_LT(sync + 2, cas.size());
    std::vector<uint8_t> bas = {0xFF};
    bas.insert(bas.end(), cas.begin() + static_cast<long>(sync) + 2, cas.end());
    std::string bas_path = path("demo.bas");
    write_file(bas_path, bas);
    Outcome r = headless(fw, dir, "--frames 300 " + quote(bas_path));
    EXPECT_EQ(r.status, 0) << r.log;
    expect_program_output(r);

    // A listing with the line ends of this platform, in upper-case file name.
    std::string text = std::string(program_lines[0]) + "\n" + program_lines[1] + "\n" +
                       program_lines[2] + "\nRUN\n";
    std::string txt = path("LISTING.TXT");
    write_file(txt, std::vector<uint8_t>(text.begin(), text.end()));
    r = headless(fw, dir, "--frames 300 " + quote(txt));
    EXPECT_EQ(r.status, 0) << r.log;
    expect_program_output(r);
}

TEST_F(ProgramLoading, CmdFileStartsAtItsEntry) {
    NEED_FIRMWARE();
    auto prog = message_program("HELLO FROM CMD");
    std::vector<uint8_t> cmd = {0x05, 0x04, 'H', 'E', 'L', 'O', 0x01,
                                static_cast<uint8_t>(prog.size() + 2), 0x00, 0x70};
    cmd.insert(cmd.end(), prog.begin(), prog.end());
    cmd.insert(cmd.end(), {0x02, 0x02, 0x00, 0x70});
    std::string file = path("hello.cmd");
    write_file(file, cmd);
    Outcome r = headless(fw, dir, "--frames 20 " + quote(file));
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r, "HELLO FROM CMD")) << r.screen << r.log;

    // /a: loaded, not started
    r = headless(fw, dir, "--frames 20 /a " + quote(file));
    EXPECT_FALSE(has(r, "HELLO FROM CMD")) << r.screen;
}

TEST_F(ProgramLoading, SnapshotOfARunningProgramContinuesInANewRun) {
    NEED_FIRMWARE();
    // First run in this process: a counting program, stopped and saved after a while.
    std::string type = "\\r10 N=N+1:PRINT N:GOTO 10\\rRUN\\r";
    const char* argv[] = {"prismora", "--firmware", fw.c_str(), "--type", type.c_str()};
    CmdLine cl;
    ASSERT_EQ(cmdline_parse(5, argv, cl), CMDLINE_CONTINUE);
    ASSERT_EQ(cmdline_apply(cl, CmdPhase::Early), CMDLINE_CONTINUE);
    ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
    for (int f = 0; f < 150; ++f) machine_run();
    std::string screen = text_screen_bytes("\n");
    // the last number printed
    long counted = 0;
    for (size_t pos = 0; pos < screen.size();) {
        size_t end = screen.find('\n', pos);
        long v = std::strtol(screen.c_str() + pos, nullptr, 10);
        if (v > counted) counted = v;
        pos = end == std::string::npos ? screen.size() : end + 1;
    }
    ASSERT_GT(counted, 10) << screen;
    std::string vzs = path("count.vzs");
    ASSERT_EQ(snapshot_save(vzs.c_str(), memory_get_ram()), 1);

    // Second run: a fresh machine that only gets the snapshot goes on counting.
    Outcome r = headless(fw, dir, "--frames 50 " + quote(vzs));
    EXPECT_EQ(r.status, 0) << r.log;
    long later = 0;
    for (size_t pos = 0; pos < r.screen.size();) {
        size_t end = r.screen.find('\n', pos);
        long v = std::strtol(r.screen.c_str() + pos, nullptr, 10);
        if (v > later) later = v;
        pos = end == std::string::npos ? r.screen.size() : end + 1;
    }
    EXPECT_GT(later, counted) << r.screen;
}

TEST_F(ProgramLoading, FilesThatCannotBeLoadedEndTheRunWithStatus1) {
    NEED_FIRMWARE();
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"short.vzs", std::vector<uint8_t>(100, 1)},
        {"not-a-snapshot.vzs", std::vector<uint8_t>(SNAPSHOT_SIZE, 0xE5)},
        {"bad.cmd", {0x01, 0x10, 0x00}},
        {"bad.wav", {'R', 'I', 'F', 'F'}},
        {"what.xyz", {1, 2, 3}},
    };
    for (const auto& [name, bytes] : files) {
        std::string file = path(name);
        write_file(file, bytes);
        std::string arg = std::string(name).ends_with(".wav") ? "--tape-in " : "";
        Outcome r = headless(fw, dir, "--frames 5 " + arg + quote(file));
        EXPECT_EQ(r.status, 1) << name << r.log;
        EXPECT_NE(r.log.find(file), std::string::npos) << name << r.log;
    }
    Outcome r = headless(fw, dir, "--frames 5 " + quote(path("missing.cas")));
    EXPECT_EQ(r.status, 1) << r.log;
}
