// The ROM traps: emulator-trap instructions (ED 00..ED 0C) patched into the live BASIC ROM,
// which do the work of whole cassette and keyboard routines at once.
#pragma once
#include <cstdint>

void tape_place_traps(uint8_t* rom);
void tape_remove_traps();
uint32_t cas_is_traps_installed();
void memory_place_bas_trap();
void memory_remove_bas_trap();
