// The processor record, power-on and reset, the interrupt acceptance sequences and the
// breakpoint. The execution loop and the unprefixed instructions are in z80_run.cpp.
#include "core/cpu.h"

#include "core/z80_alu.h"
#include "core/z80_groups.h"
#include "core/memory_pages.h"
#include "machine/state_io.h"

Z80State z80_state;
MemoryPage memory_read_pages[256];
MemoryPage memory_write_pages[256];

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

// ---------------------------------------------------------------------------------------------
// Its part of the machine state: the registers, the interrupt lines and the cycle counter.
// The clock belongs to the configuration and the breakpoint to the monitor; neither is stored.

namespace {
Z80State loaded_cpu;

void cpu_fields(StateIo& io, Z80State& s) {
    io.num(s.af), io.num(s.bc), io.num(s.de), io.num(s.hl);
    io.num(s.ix), io.num(s.iy), io.num(s.sp), io.num(s.pc);
    io.num(s.af_alt), io.num(s.bc_alt), io.num(s.de_alt), io.num(s.hl_alt);
    io.num(s.i), io.num(s.r), io.num(s.iff1), io.num(s.iff2), io.num(s.im);
    io.num(s.irq), io.num(s.nmi), io.num(s.nmi_in_service);
    io.num(s.cycles);
}

void cpu_save(StateIo& io) { cpu_fields(io, z80_state); }

bool cpu_load(StateIo& io) {
    loaded_cpu = z80_state;
    cpu_fields(io, loaded_cpu);
    return loaded_cpu.iff1 <= 1 && loaded_cpu.iff2 <= 1 && loaded_cpu.im <= 2;
}

void cpu_apply() {
    Z80State s = loaded_cpu;
    s.clock = z80_state.clock;
    s.cycles_per_line = z80_state.cycles_per_line;
    s.breakpoint = z80_state.breakpoint;
    s.breakpoint_enabled = z80_state.breakpoint_enabled;
    s.breakpoint_hit = 0;
    z80_state = s;
    z80_update_pending();
}
} // namespace

const StatePart z80_state_part = {{'C', 'P', 'U', ' '}, cpu_save, cpu_load, cpu_apply, nullptr};
