// SPDX-License-Identifier: GPL-3.0-or-later
// The memory map and port decoder: what each address and port answers, the wait states, the
// RAM size, ROM selection and loading, the start-up pattern and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/memory_pages.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "test_files.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

namespace {
// Reads addr and returns the value with the cycles the read added.
std::pair<uint8_t, uint64_t> timed_read(uint32_t addr) {
    uint64_t before = z80_state.cycles;
    uint8_t v = mem_read(addr);
    return {v, z80_state.cycles - before};
}

uint64_t timed_write(uint32_t addr, uint8_t value) {
    uint64_t before = z80_state.cycles;
    mem_write(addr, value);
    return z80_state.cycles - before;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}
} // namespace

TEST(MemoryMap, ReadsAnswerByAreaWithTheirWaitStates) {
    memory_set_active_setup(1);
    memory[0x0100] = 0x12;
    memory[0x4000] = 0x34;
    memory[0xBFFF] = 0x56;
    current_eprom[0x0123] = 0x5A;
    memory[0xC123] = 0x00; // the image behind the expansion ROM is never the answer
    memory[0xE123] = 0x00;
    memory[0xF000] = 0x05;
    memory[0xF3FF] = 0xA7;
    memory[0xF400] = 0x99;
    memory[0xFC00] = 0x42;
    memory[0xFEFF] = 0x43;
    memory[0xFFE5] = 0x00;
    struct Case {
        uint32_t addr;
        int value; // -1: device-defined
        uint64_t cycles;
    } cases[] = {
        {0x0100, 0x12, 0}, {0x4000, 0x34, 1}, {0xBFFF, 0x56, 1}, {0xC123, 0x5A, 0},
        {0xE123, 0xFF, 0}, {0xEFFF, 0xFF, 0}, {0xF000, 0xF5, 1}, {0xF3FF, 0xF7, 1},
        {0xF400, 0x99, 1}, {0xF800, -1, 1},   {0xFBFF, -1, 1},   {0xFC00, 0x42, 1},
        {0xFEFF, 0x43, 1}, {0xFFE0, -1, 1},   {0xFFE1, 0x01, 1}, {0xFFE5, 0xFF, 1},
        {0xFFEC, -1, 1},   {0xFFFF, 0xFF, 1}, {0xFF00, 0xFF, 1},
    };
    for (const Case& c : cases) {
        auto [v, cycles] = timed_read(c.addr);
        if (c.value >= 0) {
            EXPECT_EQ(v, c.value) << std::hex << c.addr;
        }
        EXPECT_EQ(cycles, c.cycles) << std::hex << c.addr;
    }
}

TEST(MemoryMap, WritesStoreOnlyInRam) {
    memory_set_active_setup(1);
    struct Case {
        uint32_t addr;
        bool stored;
        uint64_t cycles;
    } cases[] = {
        {0x0100, false, 0}, {0x3FFF, false, 0}, {0x4000, true, 1},  {0x7FFF, true, 1},
        {0x8000, true, 1},  {0xBFFF, true, 1},  {0xC000, false, 0}, {0xE000, false, 0},
        {0xF000, true, 1},  {0xF7FF, true, 1},  {0xF800, false, 0}, {0xFC00, false, 0},
        {0xFEFF, false, 0}, {0xFFE1, false, 0}, {0xFFF0, false, 0},
    };
    for (const Case& c : cases) {
        memory[c.addr] = 0x11;
        EXPECT_EQ(timed_write(c.addr, 0x3C), c.cycles) << std::hex << c.addr;
        EXPECT_EQ(memory[c.addr], c.stored ? 0x3C : 0x11) << std::hex << c.addr;
    }
    // Expansion ROM writes do not reach its image.
    current_eprom[0] = 0x77;
    mem_write(0xC000, 0x00);
    EXPECT_EQ(current_eprom[0], 0x77);
}

// The processor decides ROM and RAM accesses inline through the page tables; every address
// must answer there exactly as through mem_read and mem_write (value, stored byte, wait
// states), in both RAM sizes. Device addresses are calls either way.
TEST(MemoryMap, ThePageTablesAnswerAsTheMemoryMapDoes) {
    for (uint32_t ram : {0u, 1u}) {
        memory_set_active_setup(ram);
        for (uint32_t a = 0; a < 0x10000; ++a) {
            if (a >= 0xF800 && a < 0xFC00) continue; // the keyboard: a call through either path
            if (a >= 0xFF00) continue;               // the floppy controller: likewise
            memory[a] = static_cast<uint8_t>(a * 13 + ram);
            current_eprom[a & 0x1FFF] = static_cast<uint8_t>(a * 5);
            auto [expected, expected_cycles] = timed_read(a);
            uint64_t before = z80_state.cycles;
            EXPECT_EQ(z80_mem_read(a), expected) << std::hex << a;
            EXPECT_EQ(z80_state.cycles - before, expected_cycles) << std::hex << a;

            memory[a] = 0x11;
            const uint64_t write_cycles = timed_write(a, 0x3C);
            const uint8_t stored = memory[a];
            memory[a] = 0x11;
            before = z80_state.cycles;
            z80_mem_write(a, 0x3C);
            EXPECT_EQ(memory[a], stored) << std::hex << a;
            EXPECT_EQ(z80_state.cycles - before, write_cycles) << std::hex << a;
        }
    }
    memory_set_active_setup(1);
}

TEST(MemoryMap, ColourRamKeepsEightBitsButReadsFourBits) {
    mem_write(0xF000, 0x05);
    EXPECT_EQ(mem_read(0xF000), 0xF5);
    EXPECT_EQ(*memory_get_video_colorram(0x000), 0x05); // what the renderer sees
    mem_write(0xF123, 0xA3);
    EXPECT_EQ(mem_read(0xF123), 0xF3);
    EXPECT_EQ(*memory_get_video_colorram(0x4123), 0xA3); // the address is taken modulo 1 KB
}

TEST(MemoryMap, SixteenKilobytesIgnoreTheUpperBank) {
    memory_set_startup_pattern(0x5E);
    memory_reset();
    memory_set_active_setup(0);
    EXPECT_EQ(timed_write(0x9000, 0xAB), 0u);
    EXPECT_EQ(mem_read(0x9000), 0x5E);
    EXPECT_EQ(timed_write(0x7FFF, 0xAB), 1u);
    EXPECT_EQ(mem_read(0x7FFF), 0xAB);
    memory_set_active_setup(1);
    EXPECT_EQ(timed_write(0x9000, 0xAB), 1u);
    EXPECT_EQ(mem_read(0x9000), 0xAB);
}

TEST(MemoryMap, StartupPatternFillsEverythingAboveTheRom) {
    memory[0x3FFF] = 0x21;
    active_rom[0x10] = 0x22;
    current_eprom[0x10] = 0x23;
    memory_set_startup_pattern(0xA5);
    memory_reset();
    for (uint32_t a = 0x4000; a < 0x10000; ++a) ASSERT_EQ(memory[a], 0xA5) << std::hex << a;
    EXPECT_EQ(memory[0x3FFF], 0x21);
    EXPECT_EQ(active_rom[0x10], 0x22);
    EXPECT_EQ(current_eprom[0x10], 0x23);
    EXPECT_EQ(memory_get_startup_pattern(), 0xA5u);

    memory_set_startup_pattern(0xFFFFFFFFu); // "Random": a new byte for every cell
    memory_reset();
    int distinct[256] = {};
    for (uint32_t a = 0x4000; a < 0x10000; ++a) distinct[memory[a]] = 1;
    int n = 0;
    for (int d : distinct) n += d;
    EXPECT_GT(n, 200);
    memory_set_startup_pattern(0);
}

TEST(MemoryMap, PortsLatchEveryWriteAndAnswerTheirReads) {
    for (uint32_t p = 0; p < 0x100; ++p) {
        if (p >= 0xF8) continue;
        z80_out(p, static_cast<uint8_t>(p ^ 0x5A));
        EXPECT_EQ(ports[p], p ^ 0x5A);
        EXPECT_EQ(z80_in(p), 0xFF) << "port " << p; // no device reads there
    }
    z80_out(0xFC, 0x12);
    EXPECT_EQ(ports[0xFC], 0x12);
    EXPECT_EQ(z80_in(0xFC), 0xFF);
    z80_out(0xF8, 0x07);
    EXPECT_EQ(z80_in(0xF8), 0x07); // the latched register number
    z80_out(0xFA, 0x09);
    EXPECT_EQ(z80_in(0xFA), 0x09);
    EXPECT_EQ(crtc.selected_register, 9u);
    z80_out(0xFB, 0x07);
    EXPECT_EQ(z80_in(0xFB), 0x07); // read back from the CRT controller
    EXPECT_EQ(crtc.max_raster, 7u);
    // Port FFh reads bits 1-7 as written, bit 0 from the cassette input (silent here).
    z80_out(0xFF, 0xA9);
    EXPECT_EQ(ports[0xFF], 0xA9);
    EXPECT_EQ(z80_in(0xFF), 0xA8);
    z80_out(0xFF, 0x08);
    EXPECT_EQ(z80_in(0xFF), 0x08);
    EXPECT_EQ(snapshot_out(0xFF), 0x08);
    snapshot_in(0xFA, 0x0E);
    EXPECT_EQ(crtc.selected_register, 14u);
    EXPECT_EQ(ports[0xFA], 0x0E);
}

TEST(MemoryMap, OutOfRangeAccessesStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(mem_read(0x10000), "address < 0x10000");
    EXPECT_DEATH(mem_write(0x12345, 0), "address < 0x10000");
    EXPECT_DEATH(z80_out(0x100, 0), "port < 0x100");
    EXPECT_DEATH(z80_in(0x1FF), "port < 0x100");
}

TEST(MemoryMap, LoadRomCopiesWhatTheFileHasIntoTheRange) {
    TempDir dir;
    uint8_t dest[16];
    std::memset(dest, 0xEE, sizeof dest);
    std::string small = dir.write("small.bin", {1, 2, 3});
    EXPECT_EQ(memory_load_rom(dest, 4, 11, small.c_str()), 0);
    EXPECT_EQ(dest[3], 0xEE);
    EXPECT_EQ(dest[4], 1);
    EXPECT_EQ(dest[6], 3);
    EXPECT_EQ(dest[7], 0xEE); // past the end of the file
    std::string big = dir.write("big.bin", std::vector<uint8_t>(100, 0x44));
    memory_load_rom(dest, 0, 7, big.c_str());
    EXPECT_EQ(dest[7], 0x44);
    EXPECT_EQ(dest[8], 0xEE); // never past last
    memory_load_rom(dest, 0, 15, dir.file("missing.bin").c_str());
    EXPECT_EQ(dest[8], 0xEE);
    memory_load_rom(dest, 0, 15, dir.path().c_str()); // a folder, not a file
    EXPECT_EQ(dest[8], 0xEE);
}

TEST(MemoryMap, CustomBasicRomLoadsOverTheFirstSet) {
    TempDir dir;
    memory_set_basic_rom(0);
    std::vector<uint8_t> first(active_rom, active_rom + 0x4000);
    std::vector<uint8_t> custom = pattern(0x2000, 3); // 8 KB: the upper half stays the first set
    memory_set_basic_rom_path(dir.write("custom.rom", custom));
    memory_set_basic_rom(3);
    EXPECT_EQ(0, std::memcmp(memory, custom.data(), 0x2000));
    EXPECT_EQ(0, std::memcmp(memory + 0x2000, first.data() + 0x2000, 0x2000));
    EXPECT_EQ(0, std::memcmp(active_rom, memory, 0x4000));
    EXPECT_EQ(rom_pointer(), memory);
    EXPECT_EQ(source_rom_pointer(), active_rom);
    // An unreadable path leaves the first set.
    memory_set_basic_rom_path(dir.file("missing.rom"));
    memory_set_basic_rom(3);
    EXPECT_EQ(0, std::memcmp(memory, first.data(), 0x4000));
    memory_set_basic_rom_path("");
    memory_set_basic_rom(3);
    EXPECT_EQ(0, std::memcmp(active_rom, first.data(), 0x4000));
}

TEST(MemoryMap, ExpansionRomSelection) {
    TempDir dir;
    memory_set_eprom(1);
    for (uint32_t a = 0xC000; a < 0xE000; a += 0x111) EXPECT_EQ(mem_read(a), 0xFF);
    std::vector<uint8_t> big = pattern(0x4000, 9); // larger than 12 KB: the rest is not read
    memory_set_eprom_path(dir.write("exp.rom", big));
    memory_set_eprom(2);
    EXPECT_EQ(0, std::memcmp(current_eprom, big.data(), 0x3000));
    EXPECT_EQ(mem_read(0xC123), big[0x123]);
    EXPECT_EQ(mem_read(0xDFFF), big[0x1FFF]);
    memory_set_eprom_path(""); // an empty path keeps the image
    memory_set_eprom(2);
    EXPECT_EQ(current_eprom[0x2FFF], big[0x2FFF]);
    memory_set_eprom(3);
    EXPECT_EQ(current_eprom[0x2FFF], 0xFF);
}

// A custom ROM file that is gone, or is a folder, leaves a working machine and one message
// naming the file and what runs instead: the first BASIC set (the machine's own or, without
// it, the open firmware), or no expansion ROM rather than a stale image.
TEST(MemoryMap, AnUnreadableCustomRomIsNamedWithWhatRunsInstead) {
    TempDir dir;
    static std::vector<std::string> messages;
    host = HostSeam{};
    host.status_text = [](const char* text) { messages.push_back(text); };
    struct Restore {
        ~Restore() {
            memory_set_basic_rom_path("");
            memory_set_eprom_path("");
            host = HostSeam{};
        }
    } restore;
    memory_set_basic_rom(0);
    std::vector<uint8_t> first(active_rom, active_rom + 0x4000);
    memory_set_eprom_path(dir.write("exp.rom", pattern(0x3000, 5)));
    memory_set_eprom(2);
    for (const std::string& path : {dir.file("gone.rom"), dir.path().string()}) {
        SCOPED_TRACE(path);
        messages.clear();
        memory_set_basic_rom_path(path);
        memory_set_basic_rom(3);
        EXPECT_EQ(0, std::memcmp(memory, first.data(), 0x4000));
        EXPECT_EQ(0, std::memcmp(active_rom, first.data(), 0x4000));
        memory_set_eprom_path(path);
        memory_set_eprom(2);
        for (uint32_t a = 0xC000; a < 0xE000; a += 0x123) EXPECT_EQ(mem_read(a), 0xFF);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].rfind("The custom BASIC ROM " + path + " cannot be read (", 0), 0u)
            << messages[0];
        const bool says_first_set =
            messages[0].find("); the Prismora open firmware runs instead.") != std::string::npos ||
            messages[0].find("); DAZU CG MS BASIC v1 runs instead.") != std::string::npos;
        EXPECT_TRUE(says_first_set) << messages[0];
        EXPECT_EQ(messages[1].rfind("The custom expansion ROM " + path + " cannot be read (", 0), 0u)
            << messages[1];
        EXPECT_NE(messages[1].find("); the machine runs without an expansion ROM."),
                  std::string::npos)
            << messages[1];
    }
}

TEST(MemoryMap, VideoRamDumpNameAndContents) {
    struct Case {
        const char* base;
        const char* file;
    } cases[] = {
        {"GAME", "GAME.v80"}, {"GAME.bmp", "GAME.v80"}, {"a.b", "a.b.v80"},
        {".bmp", ".v80"},     {"dir.x/GAME", "dir.x/GAME.v80"}, {"", ".v80"},
    };
    for (const Case& c : cases) EXPECT_EQ(memory_video_ram_name(c.base), c.file) << c.base;

    TempDir dir;
    for (uint32_t i = 0; i < 0x800; ++i) memory[0x4000 + 0x123 + i] = static_cast<uint8_t>(i * 3);
    crtc_write_register(12, 0x01);
    crtc_write_register(13, 0x23);
    std::string base = dir.file("shot.gif");
    EXPECT_EQ(memory_save_video_ram(base.c_str()), 1);
    EXPECT_EQ(base, dir.file("shot.gif")); // the caller's name is left as it was
    std::vector<uint8_t> dump = read_file(dir.file("shot.v80"));
    ASSERT_EQ(dump.size(), 1024u);
    EXPECT_EQ(0, std::memcmp(dump.data(), &memory[0x4123], 1024));
    crtc_write_register(12, 0);
    crtc_write_register(13, 0);
    // A folder that does not exist: the failure is reported, not claimed as success.
    EXPECT_EQ(memory_save_video_ram(dir.file("no/such/dir/x").c_str()), 0);
}

TEST(MemoryMap, MemDumpWritesTheWholeImage) {
    TempDir dir;
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    memory[0xFFFF] = 0x9C;
    EXPECT_EQ(mem_dump(), 1);
    std::filesystem::current_path(old);
    std::vector<uint8_t> dump = read_file(dir.file("memdump.bin"));
    ASSERT_EQ(dump.size(), 65536u);
    EXPECT_EQ(0, std::memcmp(dump.data(), memory, 65536));
}

#include "input/joy_cgenie.h"
#include "media/printer.h"

TEST(MemoryMap, SoundGeneratorPortBShowsJoysticksAndPrinterStatus) {
    printer_enabled = 0;
    EXPECT_EQ(memory_read_port_b(), joystick_get_state());
    printer_enabled = 1;
    uint8_t b = memory_read_port_b();
    EXPECT_EQ(b & 0x0F, joystick_get_state() & 0x0F);
    EXPECT_EQ((b >> 4) & 1, printer_is_ready() ? 1 : 0);
    EXPECT_EQ(b & 0x20, 0x20);
    EXPECT_EQ(b & 0x40, 0x00);
    EXPECT_EQ((b >> 7) & 1, printer_is_busy() ? 1 : 0);
    printer_enabled = 0;
}

#include "machine/machine.h"
#include "sound/beeper.h"
#include "sound/blip.h"
#include "sound/sound.h"

// Port FFh: a change of bit 0 first brings the sound up to the current cycle, then sets the
// beeper, so the samples before the edge keep the old level; the video bits always pass on.
TEST(MemoryMap, PortFFhCatchesUpTheSoundBeforeTheBeeperEdge) {
    machine_init();
    sound_init();
    z80_out(0xFF, 0x08);
    sound_update(z80_state.cycles);
    uint32_t p0 = sound_mixer.sound_update_pos;
    z80_state.cycles += 2300; // about 50 samples
    z80_out(0xFF, 0x09);
    uint32_t p1 = sound_mixer.sound_update_pos;
    EXPECT_EQ(sound_level, 4096u);
    z80_state.cycles += 2300;
    sound_update(z80_state.cycles);
    uint32_t p2 = sound_mixer.sound_update_pos;
    ASSERT_TRUE(p0 < p1 && p1 < p2 && p2 <= 960) << p0 << " " << p1 << " " << p2;
    // The edge is drawn band-limited from sample p1 on, BLIP_DELAY samples late and whole
    // BLIP_TAPS samples on.
    ASSERT_GT(p2, p1 + BLIP_TAPS);
    const uint16_t* samples = sound_mixer.sound_buffer;
    EXPECT_EQ(static_cast<uint16_t>(samples[p1 - 1] - samples[p0]), 0) << "old level before the edge";
    EXPECT_EQ(static_cast<uint16_t>(samples[p1 + BLIP_TAPS] - samples[p1 - 1]), 4096)
        << "new level after the edge";
    EXPECT_LT(static_cast<uint16_t>(samples[p1 + BLIP_DELAY - 1] - samples[p1 - 1]), 2048);
    EXPECT_GE(static_cast<uint16_t>(samples[p1 + BLIP_DELAY + 1] - samples[p1 - 1]), 2048);

    // Bit 0 unchanged: no catch-up, but the video latches follow.
    z80_state.cycles += 2300;
    z80_out(0xFF, 0x09 | 0x20 | 0x10 | 0x04);
    EXPECT_EQ(sound_mixer.sound_update_pos, p2);
    EXPECT_EQ(video_mode, 0x20u);
    EXPECT_EQ(video_charset_selected, 0x18u);
    z80_out(0xFF, 0x08);
    EXPECT_EQ(video_mode, 0u);
    EXPECT_EQ(sound_level, 0u);
}

namespace {
struct Block {
    uint16_t at;
    std::vector<uint8_t> bytes; // stored in memory[] directly (colour RAM keeps all 8 bits)
};
struct RunOutcome {
    uint16_t af, pc;
    uint8_t r;
    uint64_t cycles;
};

// Runs the blocks from the first one's address for some 200 T-states, through the memory
// map's page tables or with every access a call to mem_read and mem_write.
RunOutcome run_blocks(const std::vector<Block>& blocks, bool through_tables) {
    memory_set_active_setup(1);
    if (!through_tables)
        for (uint32_t p = 0; p < 256; ++p) memory_read_pages[p] = memory_write_pages[p] = {};
    for (const Block& b : blocks)
        for (size_t i = 0; i < b.bytes.size(); ++i) memory[b.at + i] = b.bytes[i];
    z80_init(2216750);
    z80_state.pc = blocks.front().at;
    z80_state.sp = 0x7F00;
    z80_state.af = 0;
    const uint64_t start = z80_state.cycles;
    z80_run(200);
    RunOutcome out{z80_state.af, z80_state.pc, z80_state.r, z80_state.cycles - start};
    memory_build_pages();
    return out;
}
} // namespace

// Code that runs on from one page into the next, into a page whose reads are calls (colour
// RAM, which reads back altered) and back, ends as it does with every access a call.
TEST(MemoryMap, ProgramsRunAcrossPagesAsWithEveryAccessACall) {
    const struct {
        const char* what;
        std::vector<Block> blocks;
    } cases[] = {
        // LD A,5 / INC A / INC A (at 4100h) / JR $
        {"RAM page to RAM page", {{0x40FD, {0x3E, 0x05, 0x3C, 0x3C, 0x18, 0xFE}}}},
        // the same in character RAM
        {"character RAM page to page", {{0xF4FE, {0x3E, 0x07, 0x3C, 0x3C, 0x18, 0xFE}}}},
        // CALL F000h / JR $; colour RAM reads 06 01 03 08 as OR F1h / DI / RET M
        {"RAM into colour RAM and back",
         {{0x7000, {0xCD, 0x00, 0xF0, 0x18, 0xFE}}, {0xF000, {0x06, 0x01, 0x03, 0x08}}}},
        // 0E 00 read as CP F0h, then INC A / JR $ in character RAM
        {"colour RAM into character RAM", {{0xF3FE, {0x0E, 0x00, 0x3C, 0x18, 0xFE}}}},
    };
    for (const auto& c : cases) {
        const RunOutcome calls = run_blocks(c.blocks, false);
        const RunOutcome tables = run_blocks(c.blocks, true);
        EXPECT_EQ(tables.af, calls.af) << c.what;
        EXPECT_EQ(tables.pc, calls.pc) << c.what;
        EXPECT_EQ(tables.r, calls.r) << c.what;
        EXPECT_EQ(tables.cycles, calls.cycles) << c.what;
    }
    // what the third case computes: A = F1h, back at the JR
    const RunOutcome back = run_blocks(cases[2].blocks, true);
    EXPECT_EQ(back.af >> 8, 0xF1);
    EXPECT_EQ(back.pc, 0x7003);
}
