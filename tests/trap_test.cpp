// SPDX-License-Identifier: GPL-3.0-or-later
// The ROM traps: where the patches go, their exact removal, a ROM switch with the traps in
// place, and what each trap does to the processor's registers.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "host/host.h"
#include "input/kb_cgenie.h"
#include "test_files.h"

namespace {
std::vector<uint8_t> rom_image(uint8_t seed) {
    std::vector<uint8_t> v(0x4000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed ^ (i * 13) ^ (i >> 7));
    return v;
}

// Loads a ROM image of our own as the custom BASIC ROM.
void use_rom(const TempDir& dir, const std::vector<uint8_t>& rom, const char* name) {
    memory_set_basic_rom_path(dir.write(name, rom));
    memory_set_basic_rom(3);
}

struct Site {
    uint32_t addr;
    std::vector<uint8_t> bytes;
};
std::vector<Site> cassette_sites() {
    std::vector<uint8_t> patch5(27, 0x00);
    patch5[0] = 0xED;
    patch5[1] = 0x04;
    return {{0x01EE, {0xED, 0x02}}, {0x01FB, {0xED, 0x00}}, {0x0221, patch5},
            {0x023F, {0xED, 0x03}}, {0x0264, {0xED, 0x01}}};
}
} // namespace

TEST(RomTraps, CassettePatchesGoIntoTheLiveRomAndComeOutExactly) {
    TempDir dir;
    std::vector<uint8_t> rom = rom_image(0x5A);
    use_rom(dir, rom, "a.rom");
    tape_remove_traps();
    tape_place_traps(rom_pointer());
    EXPECT_EQ(cas_is_traps_installed(), 1u);
    size_t patched = 0;
    for (const Site& s : cassette_sites()) {
        EXPECT_EQ(0, std::memcmp(memory + s.addr, s.bytes.data(), s.bytes.size())) << std::hex << s.addr;
        patched += s.bytes.size();
    }
    EXPECT_EQ(patched, 35u);
    EXPECT_EQ(0, std::memcmp(active_rom, rom.data(), rom.size())); // the clean copy stays clean
    size_t differ = 0;
    for (size_t i = 0; i < rom.size(); ++i) differ += memory[i] != rom[i];
    EXPECT_LE(differ, 35u);
    tape_place_traps(rom_pointer()); // placing twice writes the same bytes
    tape_remove_traps();
    EXPECT_EQ(cas_is_traps_installed(), 0u);
    EXPECT_EQ(0, std::memcmp(memory, rom.data(), rom.size()));
    tape_remove_traps(); // not installed: nothing happens
    EXPECT_EQ(0, std::memcmp(memory, rom.data(), rom.size()));
}

TEST(RomTraps, RomSwitchKeepsTheTrapsInTheNewRom) {
    TempDir dir;
    use_rom(dir, rom_image(0x11), "a.rom");
    tape_place_traps(rom_pointer());
    std::vector<uint8_t> second = rom_image(0x77);
    use_rom(dir, second, "b.rom");
    EXPECT_EQ(cas_is_traps_installed(), 1u);
    EXPECT_EQ(0, std::memcmp(active_rom, second.data(), second.size()));
    for (const Site& s : cassette_sites())
        EXPECT_EQ(0, std::memcmp(memory + s.addr, s.bytes.data(), s.bytes.size())) << std::hex << s.addr;
    tape_remove_traps();
    EXPECT_EQ(0, std::memcmp(memory, second.data(), second.size()));
    // Without traps a switch leaves the new ROM clean.
    use_rom(dir, rom_image(0x22), "c.rom");
    EXPECT_EQ(0, std::memcmp(memory, active_rom, 0x4000));
}

TEST(RomTraps, TypingPatchAtTheKeyboardEntry) {
    TempDir dir;
    std::vector<uint8_t> rom = rom_image(0x33);
    use_rom(dir, rom, "a.rom");
    memory_place_bas_trap();
    const uint8_t expected[5] = {0xED, 0x06, 0x00, 0x00, 0xC9};
    EXPECT_EQ(0, std::memcmp(memory + 0x2B, expected, 5));
    EXPECT_EQ(memory[0x2A], rom[0x2A]);
    EXPECT_EQ(memory[0x30], rom[0x30]);
    memory_remove_bas_trap();
    EXPECT_EQ(0, std::memcmp(memory, rom.data(), rom.size()));
}

TEST(RomTraps, TrapsContinueWhereTheRomWould) {
    struct Case {
        uint32_t n;
        uint16_t pc_after;
    } cases[] = {{0, 0x0219}, {1, 0x0270}, {2, 0x01F8}, {3, 0x0241}, {4, 0x0223}};
    for (const Case& c : cases) {
        z80_state.pc = 0x1234;
        z80_state.af = 0x5500;
        z80_state.bc = 0x0000;
        trap_handle(c.n);
        EXPECT_EQ(z80_state.pc, c.pc_after) << c.n;
    }
    // With no tape attached the read traps give 0; trap 3 sets B to FFh and keeps C.
    z80_state.af = 0x55C3;
    trap_handle(2);
    EXPECT_EQ(z80_state.af, 0x00C3);
    z80_state.bc = 0x1234;
    trap_handle(3);
    EXPECT_EQ(z80_state.bc, 0xFF34);
    // 5 and 7-12 do nothing at all.
    for (uint32_t n : {5u, 7u, 8u, 9u, 10u, 11u, 12u}) {
        z80_state.pc = 0x4321;
        z80_state.af = 0x1234;
        z80_state.bc = 0x5678;
        trap_handle(n);
        EXPECT_EQ(z80_state.pc, 0x4321) << n;
        EXPECT_EQ(z80_state.af, 0x1234) << n;
        EXPECT_EQ(z80_state.bc, 0x5678) << n;
    }
}

TEST(RomTraps, TypingTrapRemovesItselfWhenTheTextIsUsedUp) {
    TempDir dir;
    std::vector<uint8_t> rom = rom_image(0x44);
    use_rom(dir, rom, "a.rom");
    memory_place_bas_trap();
    z80_state.pc = 0x002D;
    z80_state.af = 0x41FF;
    z80_state.sp = 0x7000; // the caller of 002Bh returns to 1234h
    mem_write_word(0x7000, 0x1234);
    uint64_t cycles = z80_state.cycles;
    trap_handle(6); // the typing buffer is empty: 0 and the ROM bytes come back
    EXPECT_EQ(z80_state.cycles, cycles); // the return costs no wait states
    EXPECT_EQ(z80_state.af >> 8, 0);
    EXPECT_EQ(0, std::memcmp(memory + 0x2B, rom.data() + 0x2B, 5));
    // the restored bytes behind the trap are the ROM's, so the trap returns to the caller
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(z80_state.sp, 0x7002);
}

// The BASIC ROM's checks for the break key (its scan at 0358h called from 1D1Eh between
// statements and from 1D9Bh while printing) get no typed character: it would be kept for
// INKEY$ and lost at the next input line. Every other caller gets the next one.
TEST(RomTraps, TypedTextWaitsPastTheRomsBreakKeyChecks) {
    TempDir dir;
    std::vector<uint8_t> rom = rom_image(0x21);
    auto put_call = [&](uint16_t at, uint16_t target) {
        rom[at] = 0xCD;
        rom[at + 1] = static_cast<uint8_t>(target);
        rom[at + 2] = static_cast<uint8_t>(target >> 8);
    };
    put_call(0x035C, 0x002B); // the scan routine's call of the keyboard entry
    put_call(0x1D1E, 0x0358); // between statements
    put_call(0x1D9B, 0x0358); // while printing
    put_call(0x01A5, 0x0358); // INKEY$
    put_call(0x0049, 0x002B); // waiting for a key
    use_rom(dir, rom, "basic.rom");
    struct Case {
        const char* caller;
        uint16_t ret, outer; // the return address of 002Bh and, behind a pushed word, of 0358h
        bool gets_key;
    };
    const Case cases[] = {
        {"the statement loop's break check", 0x035F, 0x1D21, false},
        {"the break check while printing", 0x035F, 0x1D9E, false},
        {"INKEY$", 0x035F, 0x01A8, true},
        {"the wait for a key", 0x004C, 0x1D21, true},
        {"a program's own poll", 0x6003, 0x1D21, true},
    };
    for (const Case& c : cases) {
        keyboard_type_text("AB");
        z80_state.pc = 0x002D;
        z80_state.sp = 0x7000;
        mem_write_word(0x7000, c.ret);
        mem_write_word(0x7004, c.outer);
        trap_handle(6);
        EXPECT_EQ(z80_state.af >> 8, c.gets_key ? 'A' : 0) << c.caller;
        EXPECT_EQ(z80_state.pc, 0x002D) << c.caller; // on through NOP, NOP, RET
        EXPECT_EQ(memory[0x2B], 0xED) << c.caller;   // the trap stays for the rest
        z80_state.sp = 0x7010;
        mem_write_word(0x7010, 0x004C);
        trap_handle(6);
        EXPECT_EQ(z80_state.af >> 8, c.gets_key ? 'B' : 'A') << c.caller;
        keyboard_type_reset();
    }
    memory_remove_bas_trap();
}

// A key the user presses at such a check gives the typed text up and runs the ROM's own scan,
// so BREAK stops a program while a paste waits; the keys of the paste command do not.
TEST(RomTraps, AKeyHeldAtABreakCheckGivesTheTypedTextUp) {
    TempDir dir;
    std::vector<uint8_t> rom = rom_image(0x33);
    rom[0x035C] = 0xCD, rom[0x035D] = 0x2B, rom[0x035E] = 0x00;
    rom[0x1D1E] = 0xCD, rom[0x1D1F] = 0x58, rom[0x1D20] = 0x03;
    use_rom(dir, rom, "basic.rom");
    HostSeam saved = host;
    static int down = 0;
    host.key_down = [](int vk) { return vk == down ? 1 : 0; };
    auto break_check = [] {
        z80_state.pc = 0x002D;
        z80_state.sp = 0x7000;
        mem_write_word(0x7000, 0x035F);
        mem_write_word(0x7004, 0x1D21);
        trap_handle(6);
    };
    // V of Alt+V, held while the paste begins, is no key of the user's
    down = 'V';
    keyboard_type_text("RUN\r");
    break_check();
    EXPECT_EQ(keyboard_is_typing(), 1);
    EXPECT_EQ(z80_state.af >> 8, 0);
    down = 'Q';
    break_check();
    EXPECT_EQ(keyboard_is_typing(), 0);
    EXPECT_EQ(z80_state.pc, 0x002B);
    EXPECT_EQ(0, std::memcmp(memory + 0x2B, rom.data() + 0x2B, 5)); // the ROM's own bytes
    host = saved;
}
