// Placeholder memory map: flat RAM until the decoder is built.
#include "machine/mem_cgenie.h"

#include "core/cpu.h"

uint8_t memory[0x10000];
uint8_t active_rom[0x4000];
uint8_t current_eprom[0x3000];
uint8_t ports[0x100];

uint8_t mem_read(uint32_t addr) { return memory[addr & 0xFFFF]; }
void mem_write(uint32_t addr, uint8_t value) { memory[addr & 0xFFFF] = value; }
uint8_t z80_in(uint32_t) { return 0xFF; }
void z80_out(uint32_t port, uint8_t value) { ports[port & 0xFF] = value; }
