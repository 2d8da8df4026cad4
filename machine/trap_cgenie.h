// SPDX-License-Identifier: GPL-3.0-or-later
// The ROM traps: emulator-trap instructions (ED 00..ED 0C) patched into the live BASIC ROM,
// which do the work of whole cassette and keyboard routines at once.
//
// Sites in the live ROM (memory[0000h-3FFFh]); active_rom keeps the unpatched bytes:
//   01EEh ED 02          read one tape byte, continue at 01F8h
//   01FBh ED 00          read a byte and skip the tape header, continue at 0219h
//   0221h ED 04 + 25 NOP write one tape byte, continue at 0223h (the NOPs run)
//   023Fh ED 03          start writing a tape file (B := FFh), continue at 0241h
//   0264h ED 01          skip a stretch of the routine, continue at 0270h
//   002Bh ED 06 00 00 C9 next character of the typing buffer in A, return to the caller
// A trap costs only the trap instruction's own cycles.
#pragma once
#include <cstdint>

struct StatePart;
// Whether the cassette traps are placed, as a part of the machine state.
extern const StatePart trap_state_part;

// The emulator-trap instruction ED n; pc is already behind the two bytes.
void trap_handle(uint32_t n);
// Writes the five cassette patches into rom (every caller passes rom_pointer()).
void tape_place_traps(uint8_t* rom);
// Copies the 35 patched cassette bytes back from active_rom; nothing when not installed.
void tape_remove_traps();
uint32_t cas_is_traps_installed();
// The typing patch at 002Bh-002Fh of the live ROM, and its removal.
void memory_place_bas_trap();
void memory_remove_bas_trap();
