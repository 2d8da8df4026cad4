// SPDX-License-Identifier: GPL-3.0-or-later
// The CB group: rotates and shifts, BIT, RES and SET on a register or on the byte at HL.
//
// Internal to core/. Each of the 256 operations is its own step of the execution loop
// (z80_run.cpp), reached through a second label table after the prefix: the operation and
// its register are constants there, so a step is the few host instructions of its one case.
// `cycles` is the loop's running cycle count (see core/memory_pages.h); the T-states of the
// whole instruction, prefix included, are added to it.
#pragma once
#include <cstdint>

#include "core/z80_alu.h"

template <uint32_t kOp>
Z80_INLINE void cb_step(uint64_t& cycles) {
    constexpr uint32_t y = (kOp >> 3) & 7, z = kOp & 7, kind = kOp >> 6;
    if constexpr (z == 6) {
        const uint32_t hl = z80_state.hl;
        uint32_t v = z80_mem_read(hl, cycles);
        if constexpr (kind == 1) {
            do_test_bit(kOp, v, y);
            cycles += 12;
            return;
        } else if constexpr (kind == 0) {
            v = z80_shift(y, v);
        } else if constexpr (kind == 2) {
            v &= ~(1u << y);
        } else {
            v |= 1u << y;
        }
        z80_mem_write(hl, uint8_t(v), cycles);
        cycles += 15;
    } else {
        uint8_t& reg = z80_reg8(z);
        if constexpr (kind == 0)
            reg = z80_shift(y, reg);
        else if constexpr (kind == 1)
            do_test_bit(kOp, reg, y);
        else if constexpr (kind == 2)
            reg &= uint8_t(~(1u << y));
        else
            reg |= uint8_t(1u << y);
        cycles += 8;
    }
}
