// SPDX-License-Identifier: GPL-3.0-or-later
// The Z80 processor of the Colour Genie.
//
// An instruction-level Z80 with exact T-state counting. All processor state sits in the one
// global record `z80_state`; its 64-bit `cycles` counter is the machine's time base (devices
// compare it with their own last-update count instead of being called on a timer) and is
// never reset.
//
// The core reaches memory and ports only through mem_read, mem_write, z80_in and z80_out,
// and the emulator-trap opcodes ED 00..ED 0C through trap_handle. These are plain functions
// resolved at link time: the machine's memory map provides them, and a test that wants flat
// memory provides its own. While z80_run executes, those functions see the record's
// `cycles`, registers and interrupt fields as they are at that access (the loop keeps its
// cycle count in a register and hands it over before each of these calls), except `pc` and
// `r`: the loop keeps these to itself and writes pc back before the prefix groups DD, FD and
// ED (so before trap_handle) and before accepting an interrupt, r before the ED group and
// before accepting an interrupt, and both on return.
//
//     z80_init(2216750);                  // clock in Hz, then z80_reset()
//     int32_t left = 0;
//     for (;;) left = z80_run(44335 + left);   // one 50 Hz frame; left is 0 or negative
#pragma once
#include <cstdint>

struct Z80State {
    uint16_t af, bc, de, hl; // A, B, D, H are the high halves
    uint16_t ix, iy, sp, pc;
    uint16_t af_alt, bc_alt, de_alt, hl_alt;
    uint8_t i, r;
    uint8_t iff1, iff2, im;
    uint32_t irq;            // maskable interrupt line, a level (the floppy controller's)
    uint32_t nmi;            // non-maskable interrupt line
    uint32_t nmi_in_service; // set on accepting an NMI; no further NMI while set
    // Derived from the three above and iff1 by z80_update_pending: non-zero when an interrupt
    // could be accepted after the instruction. z80_run derives it again on entry; whoever
    // changes a line or iff1 while the processor runs (a device during an access) calls
    // z80_update_pending.
    uint32_t pending;
    uint64_t cycles;         // T-states since the program started, wait states included
    uint64_t clock;          // processor clock in Hz
    uint64_t cycles_per_line; // clock / 15625
    uint16_t breakpoint;
    uint32_t breakpoint_enabled;
    // Set by z80_run when it stopped in front of the enabled breakpoint, without executing
    // the instruction there; whoever resumes clears it.
    uint32_t breakpoint_hit;
    // While track_instruction_start is set, z80_run notes in instruction_start the cycle count
    // at which the instruction it executes began (its prefix's fetch, before any wait state),
    // for a caller that needs to know during an access (the cycle-based video engine).
    uint32_t track_instruction_start;
    uint64_t instruction_start;
};

extern Z80State z80_state;

void z80_init(uint32_t clock_hz);
void z80_reset();
// Runs whole instructions while the budget (in T-states) is above zero; at least one
// instruction runs. Returns what is left: 0 or minus the overshoot of the last instruction.
// With the breakpoint enabled it stops in front of the instruction at the breakpoint address,
// sets breakpoint_hit and returns the unused budget (which may be positive).
int32_t z80_run(int32_t budget_cycles);
// pending := an NMI not in service, or the maskable line with interrupts enabled.
inline void z80_update_pending() {
    const bool nmi = z80_state.nmi && !z80_state.nmi_in_service;
    const bool irq = z80_state.irq && z80_state.iff1;
    z80_state.pending = (nmi || irq) ? 1 : 0;
}
uint32_t cpu_get_pc();
uint32_t mem_read_word(uint32_t addr);
void mem_write_word(uint32_t addr, uint32_t value);
// On a new address: move the breakpoint there and enable it; on the same address: toggle it.
void z80_cpu_set_breakpoint(uint32_t addr);

// Provided by the memory map (or a test's flat memory).
uint8_t mem_read(uint32_t addr);
void mem_write(uint32_t addr, uint8_t value);
uint8_t z80_in(uint32_t port);
void z80_out(uint32_t port, uint8_t value);
// Called for ED 00..ED 0C with pc already behind the two bytes.
void trap_handle(uint32_t n);
