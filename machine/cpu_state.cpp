// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's part of the machine state (machine/cpu_state.h).
#include "machine/cpu_state.h"

#include "core/cpu.h"
#include "machine/state_io.h"

namespace {
// Filled by cpu_load and copied out by cpu_apply, so a state that fails the check leaves the
// running processor untouched.
Z80State loaded_cpu;

// Saving and loading share this one list, so its order is the stored layout.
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
    // An im of 3, say, makes the load return false.
    return loaded_cpu.iff1 <= 1 && loaded_cpu.iff2 <= 1 && loaded_cpu.im <= 2;
}

void cpu_apply() {
    Z80State s = loaded_cpu;
    // Taken from the live processor again, since cpu_fields doesn't carry these fields.
    s.clock = z80_state.clock;
    s.cycles_per_line = z80_state.cycles_per_line;
    s.breakpoint = z80_state.breakpoint;
    s.breakpoint_enabled = z80_state.breakpoint_enabled;
    s.breakpoint_hit = 0;
    z80_state = s;
    // The lines and flip-flops were just replaced wholesale; machine_reset likewise calls this
    // after changing irq and nmi.
    z80_update_pending();
}
} // namespace

const StatePart z80_state_part = {{'C', 'P', 'U', ' '}, cpu_save, cpu_load, cpu_apply, nullptr};
