// Placeholder core: runs no instructions until the processor is built.
#include "core/cpu.h"

Z80State z80_state;

void z80_init(uint32_t clock_hz) {
    z80_state.clock = clock_hz;
    z80_state.cycles_per_line = clock_hz / 15625;
    z80_state.breakpoint = 0xFFFF;
    z80_state.breakpoint_enabled = 0;
    z80_reset();
}
void z80_reset() {}
int32_t z80_run(int32_t) { return 0; }
uint32_t cpu_get_pc() { return z80_state.pc; }
uint32_t mem_read_word(uint32_t addr) {
    return mem_read(addr & 0xFFFF) | (mem_read((addr + 1) & 0xFFFF) << 8);
}
void mem_write_word(uint32_t addr, uint32_t value) {
    mem_write(addr & 0xFFFF, value & 0xFF);
    mem_write((addr + 1) & 0xFFFF, (value >> 8) & 0xFF);
}
void z80_cpu_set_breakpoint(uint32_t) {}
