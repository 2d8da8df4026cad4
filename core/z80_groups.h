// SPDX-License-Identifier: GPL-3.0-or-later
// The prefixed instruction groups and the interrupt acceptance sequences of the Z80 core.
//
// Internal to core/. The execution loop (z80_run.cpp) has fetched the prefix and counted
// both fetches in R, and handed pc and its cycle count to z80_state; each group routine
// fetches the rest of its instruction at z80_state.pc, performs it and adds the T-states of
// the whole instruction, prefix included, to z80_state.cycles.
#pragma once
#include <cstdint>

// x is z80_state.ix for the DD prefix, z80_state.iy for FD.
void do_indexed_instruction(uint16_t& x);
void do_ED_instruction();

// Acceptance of a maskable interrupt (13 T-states in modes 0 and 1, 19 in mode 2) and of
// the NMI (11 T-states, to 0066h), with pc already past a HALT.
void do_int();
void do_nmi();
