// SPDX-License-Identifier: GPL-3.0-or-later
// TZX tapes made here from a CAS image, with the cells as the machine's ROM writes them,
// each beside its WAV twin (the same signal sampled): direct recordings at 79, 81, 277 and
// 1596 T-states a sample (more than 40,000 samples each, from the emulator's recordings); a few samples of a direct
// recording in front of pulse blocks; each block that holds no signal in front of the
// program; the leader as a loop; the program as generalized data; a file cut in the middle of
// a block after the program. Each autostarts and shows the program's first screen in the same
// frame as its twin, within 1%, in both engines; a stop on the tape stops it until Play.
#include "host/commands.h"
#include "host/text_screen.h"
#include "machine/autostart.h"
#include "media/tape.h"
#include "tape_recordings.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tape_recordings;
using media_test::put16;
using media_test::put24;
using media_test::put32;

namespace {

const std::string message = "TZX LOADED";

// The changes of level of a CAS image as the ROM writes it, in T-states of 3.5 MHz: a 0 cell
// of 2026 processor cycles, a 1 cell of 2093 with its middle change 1012 in, the last cell of
// each byte 120 cycles longer.
struct Cell {
    bool one;
    bool last; // of a byte
};
std::vector<Cell> cells_of(const std::vector<uint8_t>& cas) {
    std::vector<Cell> cells;
    for (uint8_t b : cas)
        for (int k = 7; k >= 0; --k) cells.push_back({((b >> k) & 1) != 0, k == 0});
    return cells;
}
constexpr double tstates_a_cycle = 3500000.0 / 2216750.0;
double tstates(double cycles) { return cycles * tstates_a_cycle; }
uint32_t pulse_of(double cycles) { return static_cast<uint32_t>(std::lround(tstates(cycles))); }
// The pulses (T-states between changes) of the cells.
std::vector<uint32_t> pulses_of(const std::vector<Cell>& cells) {
    std::vector<uint32_t> p;
    for (const Cell& c : cells) {
        const double extra = c.last ? 120 : 0;
        if (c.one) {
            p.push_back(pulse_of(1012));
            p.push_back(pulse_of(1081 + extra));
        } else {
            p.push_back(pulse_of(2026 + extra));
        }
    }
    return p;
}

// Pulse sequence blocks (13h), 255 pulses at most each.
std::vector<std::vector<uint8_t>> pulse_blocks(const std::vector<uint32_t>& pulses) {
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < pulses.size(); i += 255) {
        const size_t n = std::min<size_t>(255, pulses.size() - i);
        std::vector<uint8_t> b = {0x13, static_cast<uint8_t>(n)};
        for (size_t k = 0; k < n; ++k) put16(b, pulses[i + k]);
        blocks.push_back(b);
    }
    return blocks;
}

// The level (0 or 1, low at the start, a change at each pulse's start) sampled every `step`
// T-states at the middle of each sample, for `lead` T-states of low level before the pulses
// and a second after them.
std::vector<uint8_t> sampled(const std::vector<uint32_t>& pulses, double step, double lead) {
    std::vector<uint8_t> levels;
    double edge = lead, end = lead;
    for (uint32_t p : pulses) end += p;
    end += 3500000;
    size_t next = 0;
    uint8_t level = 0;
    for (double t = step / 2; t < end; t += step) {
        while (next < pulses.size() && edge <= t) {
            level ^= 1;
            edge += pulses[next++];
        }
        levels.push_back(level);
    }
    return levels;
}

std::vector<uint8_t> wav_of(const std::vector<uint8_t>& levels, uint32_t rate) {
    std::vector<int16_t> s;
    for (uint8_t l : levels) s.push_back(l ? 16000 : -16000);
    return media_test::wav16(rate, s);
}


std::vector<uint8_t> long_block(uint8_t id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> b = {id};
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The cells as generalized data (19h): four symbols, 0 and 1 and each as a byte's last cell,
// two bits each in the stream.
std::vector<uint8_t> general_block(const std::vector<Cell>& cells) {
    std::vector<uint8_t> body;
    put16(body, 1000);                     // a second's pause after it
    put32(body, 0);                        // no pilot
    body.push_back(0), body.push_back(0);  // its pulses, its alphabet (none)
    put32(body, static_cast<uint32_t>(cells.size()));
    body.push_back(2);                     // two pulses a symbol at most
    body.push_back(4);
    const uint32_t symbols[4][2] = {{pulse_of(2026), 0},
                                    {pulse_of(1012), pulse_of(1081)},
                                    {pulse_of(2146), 0},
                                    {pulse_of(1012), pulse_of(1201)}};
    for (const auto& s : symbols) {
        body.push_back(0); // each starts with a change
        put16(body, s[0]);
        put16(body, s[1]);
    }
    std::vector<uint8_t> stream((cells.size() * 2 + 7) / 8, 0);
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint8_t v = static_cast<uint8_t>((cells[i].one ? 1 : 0) | (cells[i].last ? 2 : 0));
        for (int k = 0; k < 2; ++k)
            if ((v >> (1 - k)) & 1) stream[(2 * i + k) / 8] |= static_cast<uint8_t>(0x80 >> ((2 * i + k) % 8));
    }
    body.insert(body.end(), stream.begin(), stream.end());
    return long_block(0x19, body);
}

class TzxLoading : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<uint8_t> cas = system_cas("TZXPRG", padded_message_program(message, 2500), 0x7000);
    std::vector<Cell> cells = cells_of(cas);
    std::vector<uint32_t> pulses = pulses_of(cells);
    // a tenth of a second of low level before the program in the WAV twins of pulse tapes
    static constexpr double lead = 350000;
    std::string twin = dir.write("twin.wav", wav_of(sampled(pulses, 79, lead), 44304));

    void TearDown() override { tape_close_all(); }
};

// The frame in which the program's first screen shows, autostarted on `firmware` (-1: never).
int frames_to_screen(const std::string& path, const std::string& firmware, bool cycle_based) {
    machine_boot(firmware, cycle_based);
    if (autostart_file_completely(path.c_str()) != 1) return -1;
    for (int i = 0; i < 5000; ++i) {
        machine_run();
        tape_update_counter(z80_state.cycles);
        if (text_screen_bytes("\n").find(message) != std::string::npos) return i;
    }
    return -1;
}

// On the open firmware, and on the machine's own ROM where it is present.
void expect_loads_as(const std::string& tape, const std::string& twin, const std::string& what) {
    std::vector<std::string> firmwares = {std::string()};
    if (!real_firmware_dir().empty()) firmwares.push_back(real_firmware_dir());
    for (const std::string& firmware : firmwares) {
        for (bool cycle_based : {false, true}) {
            const int t = frames_to_screen(tape, firmware, cycle_based);
            const int w = frames_to_screen(twin, firmware, cycle_based);
            const std::string where = what + (firmware.empty() ? " on the open firmware" : " on the ROM") +
                                      (cycle_based ? ", cycle-based" : ", line-based");
            ASSERT_GT(w, 0) << where << ": the WAV twin does not load";
            EXPECT_GT(t, 0) << where << ": the TZX tape does not load";
            EXPECT_LE(std::abs(t - w), w / 100 + 1) << where << ": frame " << t << ", its twin's " << w;
        }
    }
}

} // namespace

// Direct recordings whose samples are no whole fraction of a common rate, made from the
// emulator's own recordings at the rates nearest them: each plays at its own T-states a
// sample, as the recording does.
TEST_F(TzxLoading, DirectRecordingsPlayAtTheirOwnSampleLength) {
    for (uint32_t rate : {44304u, 43210u, 12635u, 2193u}) {
        const std::string name = "direct-" + std::to_string(rate);
        const std::string wav = dir.file(name + ".wav"), tzx = dir.file(name + ".tzx");
        machine_boot("");
        ASSERT_TRUE(record_cas(cas, wav, rate, 16));
        write_tzx(wav, tzx); // 79, 81, 277 and 1596 T-states a sample
        TapeSource src;
        std::string why;
        ASSERT_EQ(tape_source_open(src, wav.c_str(), why), 1) << why;
        EXPECT_GT(src.frames, 40000u);
        tape_source_close(src);
        expect_loads_as(tzx, wav, name);
    }
}

// A short direct recording at a rate of its own in front of the program's pulses; each block
// that holds no signal in front of the program; the leader's bytes as a loop; the program as
// generalized data; a block cut short after the program.
TEST_F(TzxLoading, EveryKindOfBlockPlaysAsTheSignalItHolds) {
    const std::vector<std::vector<uint8_t>> program = pulse_blocks(pulses);
    auto with = [&](std::vector<std::vector<uint8_t>> before) {
        for (const auto& b : program) before.push_back(b);
        return before;
    };
    // a tenth of a second of low level before the program, as in the twin
    const std::vector<uint8_t> quiet = {0x20, 100, 0};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tapes;
    tapes.push_back({"short direct", media_test::tzx(with({media_test::tzx_direct(std::vector<uint8_t>(40, 0), 8750)}))});
    std::vector<uint8_t> custom = {0x35};
    for (char c : std::string("POKEs           ")) custom.push_back(static_cast<uint8_t>(c));
    put32(custom, 2);
    custom.insert(custom.end(), {1, 2});
    const std::pair<const char*, std::vector<uint8_t>> information[] = {
        {"30h", {0x30, 3, 'a', 'b', 'c'}},
        {"31h", {0x31, 5, 2, 'h', 'i'}},
        {"32h", {0x32, 4, 0, 1, 0x00, 1, 'X'}},
        {"33h", {0x33, 1, 0, 0x1A, 0}},
        {"34h", {0x34, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"35h", custom},
        {"2Ah", {0x2A, 0, 0, 0, 0}},
        {"5Ah", {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}},
    };
    for (const auto& [id, block] : information) tapes.push_back({std::string("block ") + id, media_test::tzx(with({quiet, block}))});
    // The leader's 256 bytes as one byte's pulses played 256 times.
    {
        const size_t leader_pulses = 256 * 12; // AAh: four 1 cells and four 0 cells
        std::vector<std::vector<uint8_t>> blocks = {quiet, {0x24, 0, 1}};
        const auto byte = pulse_blocks(std::vector<uint32_t>(pulses.begin(), pulses.begin() + 12));
        blocks.push_back(byte[0]);
        blocks.push_back({0x25});
        for (const auto& b : pulse_blocks(std::vector<uint32_t>(pulses.begin() + leader_pulses, pulses.end())))
            blocks.push_back(b);
        tapes.push_back({"loop", media_test::tzx(blocks)});
    }
    tapes.push_back({"generalized data", media_test::tzx({quiet, general_block(cells)})});
    {
        std::vector<uint8_t> cut = media_test::tzx(with({quiet}));
        const auto more = pulse_blocks(std::vector<uint32_t>(200, 3500));
        cut.insert(cut.end(), more[0].begin(), more[0].begin() + 100); // 49 of its 200 pulses
        tapes.push_back({"cut short", cut});
    }
    for (const auto& [what, bytes] : tapes) {
        const std::string path = dir.write("tape.tzx", bytes);
        expect_loads_as(path, twin, what);
    }
}

// A pause of no length stops the tape as a person pressing Stop does: the machine waits, the
// status bar says so, and Play goes on.
TEST_F(TzxLoading, AStopOnTheTapeStopsItUntilPlayIsPressed) {
    std::vector<std::vector<uint8_t>> blocks = {{0x12, 0x78, 0x08, 0x00, 0x10}, {0x20, 0, 0}};
    for (const auto& b : pulse_blocks(pulses)) blocks.push_back(b);
    const std::string path = dir.write("stop.tzx", media_test::tzx(blocks));
    static std::string said;
    HostSeam saved = host;
    host.status_text = [](const char* t) { said = t; };
    machine_boot("");
    ASSERT_EQ(autostart_file_completely(path.c_str()), 1);
    bool stopped = false;
    for (int i = 0; i < 500 && !stopped; ++i) {
        machine_run();
        tape_update_counter(z80_state.cycles);
        stopped = said.find("stopped where the recording says") != std::string::npos;
    }
    host = saved;
    ASSERT_TRUE(stopped) << said;
    EXPECT_EQ(tape_get_motor(), 0u);
    for (int i = 0; i < 200; ++i) machine_run();
    EXPECT_EQ(text_screen_bytes("\n").find(message), std::string::npos) << "the machine waits";
    commands_run(IDM_PLAY_RECORD);
    bool shown = false;
    for (int i = 0; i < 5000 && !shown; ++i) {
        machine_run();
        tape_update_counter(z80_state.cycles);
        shown = text_screen_bytes("\n").find(message) != std::string::npos;
    }
    EXPECT_TRUE(shown) << text_screen_bytes("\n");
}
