// SPDX-License-Identifier: GPL-3.0-or-later
// The ROM traps.
#include "machine/trap_cgenie.h"

#include <cstring>

#include "core/cpu.h"
#include "input/kb_cgenie.h"
#include "machine/mem_cgenie.h"
#include "machine/state_io.h"
#include "media/tape.h"
#include "video/video_cgenie.h"

namespace {
uint32_t cas_traps_installed;

const uint8_t patch[2] = {0xED, 0x00};  // read a byte and skip the header
const uint8_t patch2[2] = {0xED, 0x01}; // skip part of the routine
const uint8_t patch3[2] = {0xED, 0x02}; // read one byte
const uint8_t patch4[2] = {0xED, 0x03}; // start writing a file
const uint8_t patch5[27] = {0xED, 0x04}; // write one byte, then 25 NOPs
const uint8_t bas_patch[5] = {0xED, 0x06, 0x00, 0x00, 0xC9};

struct Site {
    uint16_t address;
    const uint8_t* bytes;
    uint16_t length;
};
const Site cas_sites[] = {
    {0x01FB, patch, sizeof patch},   {0x0264, patch2, sizeof patch2},
    {0x01EE, patch3, sizeof patch3}, {0x023F, patch4, sizeof patch4},
    {0x0221, patch5, sizeof patch5},
};
constexpr uint16_t BAS_TRAP = 0x002B;

// The BASIC ROM looks at the keyboard between statements and while it prints, for the BREAK
// and pause keys, through its scan routine at 0358h, which calls 002Bh from 035Ch. A key it
// finds there is kept for INKEY$ and forgotten when the next input line starts, so typed text
// is kept back from these two callers (their calls of 0358h return to 1D21h and 1D9Eh) and
// handed to the next that waits for a key: the line input, INKEY$, the pause, a program's
// own polls. A ROM laid out otherwise has its calls checked and gets every character.
constexpr uint16_t ROM_SCAN_RETURN = 0x035F;
const uint16_t rom_break_checks[] = {0x1D21, 0x1D9E};

uint16_t peek_word(uint16_t addr) {
    return static_cast<uint16_t>(memory[addr] | (memory[static_cast<uint16_t>(addr + 1)] << 8));
}

// The instruction before `ret` is CALL target.
bool called_from(uint16_t ret, uint16_t target) {
    const uint8_t* rom = rom_pointer();
    return ret >= 3 && ret < 0x4000 && rom[ret - 3] == 0xCD && rom[ret - 2] == (target & 0xFF) &&
           rom[ret - 1] == (target >> 8);
}

bool poll_is_break_check() {
    const uint16_t sp = z80_state.sp;
    if (peek_word(sp) != ROM_SCAN_RETURN || !called_from(ROM_SCAN_RETURN, BAS_TRAP)) return false;
    const uint16_t outer = peek_word(static_cast<uint16_t>(sp + 4)); // behind the pushed DE
    for (uint16_t r : rom_break_checks)
        if (outer == r && called_from(r, 0x0358)) return true;
    return false;
}

inline void set_a(uint8_t a) { z80_state.af = static_cast<uint16_t>((z80_state.af & 0x00FF) | (a << 8)); }
inline uint8_t get_a() { return static_cast<uint8_t>(z80_state.af >> 8); }
inline void set_b(uint8_t b) { z80_state.bc = static_cast<uint16_t>((z80_state.bc & 0x00FF) | (b << 8)); }
} // namespace

void trap_handle(uint32_t n) {
    video_cycles_catch_up(); // a trap may write anything the beam shows
    switch (n) {
    case 0:
        set_a(tape_read_one_byte());
        tape_cas_skip_header();
        z80_state.pc = 0x0219;
        break;
    case 1:
        z80_state.pc = 0x0270;
        break;
    case 2:
        set_a(tape_read_one_byte());
        z80_state.pc = 0x01F8;
        break;
    case 3:
        tape_write_case_header();
        set_b(0xFF);
        z80_state.pc = 0x0241;
        break;
    case 4:
        tape_write_one_byte(get_a());
        z80_state.pc = 0x0223;
        break;
    case 6: {
        if (poll_is_break_check()) {
            if (keyboard_key_pressed_while_typing()) {
                // The user types while the text waits: the text is given up and the ROM's
                // own scan, now back in place, sees the key (BREAK stops a running program).
                memory_remove_bas_trap();
                keyboard_type_reset();
                z80_state.pc = BAS_TRAP;
            } else {
                set_a(0); // no key; the NOP, NOP, RET return to the caller
            }
            break;
        }
        uint32_t done = 0;
        set_a(keyboard_type_bas_file(&done));
        if (done) {
            // The ROM's own bytes are back at 002Dh, in the middle of its routine: return to
            // the caller here, as the patch's RET would have, with "no key" in A.
            memory_remove_bas_trap();
            keyboard_type_reset();
            // The trap takes no emulated time: the stack read adds no wait states.
            uint64_t cycles = z80_state.cycles;
            z80_state.pc = static_cast<uint16_t>(mem_read_word(z80_state.sp));
            z80_state.cycles = cycles;
            z80_state.sp = static_cast<uint16_t>(z80_state.sp + 2);
        }
        break; // otherwise the NOP, NOP, RET behind the trap return to the caller
    }
    default: // 5 and 7-12 do nothing
        break;
    }
}

void tape_place_traps(uint8_t* rom) {
    if (!rom) return;
    for (const Site& s : cas_sites) std::memcpy(rom + s.address, s.bytes, s.length);
    cas_traps_installed = 1;
}

void tape_remove_traps() {
    if (!cas_traps_installed) return;
    uint8_t* live = rom_pointer();
    const uint8_t* clean = source_rom_pointer();
    for (const Site& s : cas_sites) std::memcpy(live + s.address, clean + s.address, s.length);
    cas_traps_installed = 0;
}

uint32_t cas_is_traps_installed() { return cas_traps_installed; }

void memory_place_bas_trap() { std::memcpy(rom_pointer() + BAS_TRAP, bas_patch, sizeof bas_patch); }

void memory_remove_bas_trap() {
    std::memcpy(rom_pointer() + BAS_TRAP, source_rom_pointer() + BAS_TRAP, sizeof bas_patch);
}

// Its part of the machine state: whether the cassette traps are in the live ROM (the patched
// bytes themselves are the memory's part).
namespace {
uint32_t loaded_traps_installed;
void traps_save(StateIo& io) { io.num(cas_traps_installed); }
bool traps_load(StateIo& io) {
    io.num(loaded_traps_installed);
    return loaded_traps_installed <= 1;
}
void traps_apply() { cas_traps_installed = loaded_traps_installed; }
} // namespace

const StatePart trap_state_part = {{'T', 'R', 'A', 'P'}, traps_save, traps_load, traps_apply,
                                   nullptr};
