// Placeholder traps.
#include "machine/trap_cgenie.h"

#include "core/cpu.h"

void trap_handle(uint32_t) {}
void tape_place_traps(uint8_t*) {}
void tape_remove_traps() {}
uint32_t cas_is_traps_installed() { return 0; }
void memory_place_bas_trap() {}
void memory_remove_bas_trap() {}
