// SPDX-License-Identifier: GPL-3.0-or-later
// The processor record, power-on and reset, the interrupt acceptance sequences and the
// breakpoint. The execution loop and the unprefixed instructions are in z80_run.cpp.
#include "core/cpu.h"

#include "core/z80_alu.h"
#include "core/z80_groups.h"
#include "core/memory_pages.h"

Z80State z80_state;
MemoryPage memory_read_pages[256];
MemoryPage memory_write_pages[256];
uint8_t* memory_flat;

void z80_init(uint32_t clock_hz) {
    z80_state.breakpoint = 0xFFFF;
    z80_state.breakpoint_enabled = 0;
    z80_state.breakpoint_hit = 0;
    z80_state.clock = clock_hz;
    z80_state.cycles_per_line = clock_hz / 15625;
    z80_reset();
}

// BC, DE, HL, IX, IY, the alternate set, cycles, clock and the breakpoint keep their values.
void z80_reset() {
    z80_state.pc = 0;
    z80_state.i = 0;
    z80_state.iff1 = 0;
    z80_state.iff2 = 0;
    z80_state.im = 0;
    z80_state.nmi = 0;
    z80_state.irq = 0;
    z80_state.nmi_in_service = 0;
    z80_state.r = 0;
    z80_state.sp = 0xFFFF;
    z80_state.af = 0xFFFF;
    z80_update_pending();
}


uint32_t cpu_get_pc() { return z80_state.pc; }

uint32_t mem_read_word(uint32_t addr) { return z80_read16(addr); }

void mem_write_word(uint32_t addr, uint32_t value) { z80_write16(addr, value); }

void z80_cpu_set_breakpoint(uint32_t addr) {
    addr &= 0xFFFF;
    if (addr != z80_state.breakpoint) {
        z80_state.breakpoint = uint16_t(addr);
        z80_state.breakpoint_enabled = 1;
    } else {
        z80_state.breakpoint_enabled = !z80_state.breakpoint_enabled;
    }
}

// The high byte of pc goes to the stack first. In mode 2 the data bus is taken to carry
// FFh, so the vector is the word at I * 256 + FFh; modes 0 and 1 both restart at 0038h.
void do_int() {
    z80_count_r();
    z80_state.sp--;
    z80_state.iff1 = 0;
    z80_state.iff2 = 0;
    z80_state.cycles += 7;
    z80_mem_write(z80_state.sp, uint8_t(z80_state.pc >> 8));
    z80_state.sp--;
    z80_state.cycles += 3;
    z80_mem_write(z80_state.sp, uint8_t(z80_state.pc));
    if (z80_state.im == 2) {
        z80_state.pc = uint16_t(z80_read16((uint32_t(z80_state.i) << 8) | 0xFF));
        z80_state.cycles += 9;
    } else {
        z80_state.pc = 0x0038;
        z80_state.cycles += 3;
    }
    z80_update_pending();
}

// iff2 keeps the state from before the NMI, for LD A,I / LD A,R and RETN.
void do_nmi() {
    z80_count_r();
    z80_state.sp -= 2;
    z80_write16(z80_state.sp, z80_state.pc);
    z80_state.iff1 = 0;
    z80_state.pc = 0x0066;
    z80_state.cycles += 11;
    z80_state.nmi_in_service = 1;
    z80_update_pending();
}
