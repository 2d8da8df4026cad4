// SPDX-License-Identifier: GPL-3.0-or-later
// The ED group: port I/O through C, 16-bit ADC/SBC and loads, NEG, the returns from
// interrupts, the interrupt modes, I and R, RRD/RLD, the block instructions, and the
// emulator traps ED 00..ED 0C. Opcodes without an instruction do nothing and take no time.
#include "core/z80_alu.h"
#include "core/z80_groups.h"

namespace {
inline uint32_t fetch16() {
    uint32_t v = z80_read16(z80_state.pc);
    z80_state.pc += 2;
    return v;
}

// The register pair of bits 4..5: BC, DE, HL, SP.
inline uint16_t& pair(uint32_t op) {
    switch ((op >> 4) & 3) {
    case 0: return z80_state.bc;
    case 1: return z80_state.de;
    case 2: return z80_state.hl;
    default: return z80_state.sp;
    }
}

inline void ret() {
    z80_state.pc = uint16_t(z80_read16(z80_state.sp));
    z80_state.sp += 2;
}

// LDI/LDD flags: S, Z, C kept, H = N = 0, P/V = BC not zero, bits 3 and 5 from bits 3
// and 1 of the byte moved plus A.
inline void block_load_flags(uint32_t v) {
    uint32_t n = v + REG_A;
    REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_C)) | (z80_state.bc ? FLAG_PV : 0) |
            (n & FLAG_3) | ((n << 4) & FLAG_5);
}

// One LDI (step +1) or LDD (step -1).
inline uint32_t block_load(int32_t step) {
    uint32_t v = z80_mem_read(z80_state.hl);
    z80_state.hl = uint16_t(z80_state.hl + step);
    z80_mem_write(z80_state.de, uint8_t(v));
    z80_state.de = uint16_t(z80_state.de + step);
    z80_state.bc--;
    return v;
}

// One comparison of CPI or CPD; returns A minus the byte.
inline uint32_t block_compare_step(int32_t step, uint32_t& v) {
    v = z80_mem_read(z80_state.hl);
    z80_state.hl = uint16_t(z80_state.hl + step);
    z80_state.bc--;
    return (REG_A - v) & 0xFF;
}

// CPI flags from the last comparison: S, Z, H, N as CP, C kept, P/V = BC not zero, bits 3
// and 5 from bits 3 and 1 of A - byte - H.
inline void block_compare_flags(uint32_t v) {
    uint32_t a = REG_A, r = a - v, c = REG_F & FLAG_C;
    do_sub_flags(a, v, r);
    uint32_t n = r - ((REG_F & FLAG_H) ? 1 : 0);
    REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_H | FLAG_N)) | c |
            (z80_state.bc ? FLAG_PV : 0) | (n & FLAG_3) | ((n << 4) & FLAG_5);
}

// Block I/O: Z from the new B, N set, the other flags kept.
inline void block_io_flags() {
    REG_F = (REG_F & ~(FLAG_Z | FLAG_N)) | (REG_B ? 0 : FLAG_Z) | FLAG_N;
}

inline void block_in(int32_t step) {
    uint8_t v = z80_in(REG_C);
    z80_mem_write(z80_state.hl, v);
    z80_state.hl = uint16_t(z80_state.hl + step);
    REG_B--;
}

inline void block_out(int32_t step) {
    uint8_t v = z80_mem_read(z80_state.hl);
    z80_out(REG_C, v);
    z80_state.hl = uint16_t(z80_state.hl + step);
    REG_B--;
}

// The repeating forms re-execute themselves one transfer at a time, F untouched in between.
inline void repeat_or_finish(bool again) {
    if (again) {
        z80_state.pc -= 2;
        z80_state.cycles += 21;
    } else {
        z80_state.cycles += 16;
    }
}
} // namespace

namespace {
void ed_execute() {
    uint32_t op = z80_mem_read(z80_state.pc);
    z80_state.pc++;

    if (op <= 0x0C) {
        trap_handle(op);
        return;
    }
    if (op < 0x40 || op >= 0xC0) return;

    if (op < 0x80) {
        uint32_t y = (op >> 3) & 7;
        switch (op & 7) {
        case 0: { // IN r,(C); IN (C) only sets the flags
            uint8_t v = in_with_flags(REG_C);
            if (y != 6) z80_reg8(y) = v;
            z80_state.cycles += 12;
            return;
        }
        case 1: // OUT (C),r; OUT (C),0
            z80_out(REG_C, y == 6 ? 0 : z80_reg8(y));
            z80_state.cycles += 12;
            return;
        case 2:
            if (op & 8)
                do_adc_word(pair(op));
            else
                do_sbc_word(pair(op));
            z80_state.cycles += 15;
            return;
        case 3: {
            uint32_t addr = fetch16();
            if (op & 8)
                pair(op) = uint16_t(z80_read16(addr));
            else
                z80_write16(addr, pair(op));
            z80_state.cycles += 20;
            return;
        }
        case 4:
            do_negate();
            z80_state.cycles += 8;
            return;
        case 5:
            ret();
            if (op == 0x45) z80_state.iff1 = z80_state.iff2;
            z80_state.cycles += 14;
            return;
        case 6:
            switch (op) {
            case 0x46: case 0x66: z80_state.im = 0; break;
            case 0x56: case 0x76: z80_state.im = 1; break;
            case 0x5E: case 0x7E: z80_state.im = 2; break;
            default: return; // 4E, 6E: no instruction
            }
            z80_state.cycles += 8;
            return;
        default:
            switch (op) {
            case 0x47: z80_state.i = REG_A; z80_state.cycles += 9; return;
            case 0x4F: z80_state.r = REG_A; z80_state.cycles += 9; return;
            case 0x57: do_ld_a_i(); z80_state.cycles += 9; return;
            case 0x5F: do_ld_a_r(); z80_state.cycles += 9; return;
            case 0x67: do_rrd(); z80_state.cycles += 18; return;
            case 0x6F: do_rld(); z80_state.cycles += 18; return;
            default: return; // 77, 7F: no instruction
            }
        }
    }

    int32_t step = (op & 8) ? -1 : 1;
    switch (op) {
    case 0xA0: case 0xA8:
        block_load_flags(block_load(step));
        z80_state.cycles += 16;
        return;
    case 0xB0: case 0xB8: {
        uint32_t v = block_load(step);
        if (z80_state.bc) {
            repeat_or_finish(true);
        } else {
            block_load_flags(v);
            repeat_or_finish(false);
        }
        return;
    }
    case 0xA1: case 0xA9: {
        uint32_t v;
        block_compare_step(step, v);
        block_compare_flags(v);
        z80_state.cycles += 16;
        return;
    }
    case 0xB1: case 0xB9: {
        // The whole search runs in one execution, uninterruptible; 21 T-states per
        // comparison, the last one 16.
        uint32_t v, r;
        do {
            r = block_compare_step(step, v);
            z80_state.cycles += 21;
        } while (z80_state.bc && r);
        block_compare_flags(v);
        z80_state.cycles -= 5;
        return;
    }
    case 0xA2: case 0xAA:
        block_in(step);
        block_io_flags();
        z80_state.cycles += 16;
        return;
    case 0xA3: case 0xAB:
        block_out(step);
        block_io_flags();
        z80_state.cycles += 16;
        return;
    case 0xB2: case 0xBA:
        block_in(step);
        if (REG_B) {
            repeat_or_finish(true);
        } else {
            block_io_flags();
            repeat_or_finish(false);
        }
        return;
    case 0xB3: case 0xBB:
        block_out(step);
        if (REG_B) {
            repeat_or_finish(true);
        } else {
            block_io_flags();
            repeat_or_finish(false);
        }
        return;
    default: return; // A4..A7, AC..AF, B4..B7, BC..BF: no instruction
    }
}
} // namespace

// Undefined ED opcodes and the traps take no time. Code made of nothing else (a ROM image
// of junk, say, where fetches add no wait states) would never use up a budget, and the frame
// would never end; so after 65536 of them in a row without time passing, each further one
// is charged a NOP's 4 T-states. No real program runs into this.
void do_ED_instruction() {
    static uint64_t stall_cycles = ~0ull;
    static uint32_t stall_count = 0;
    const uint64_t before = z80_state.cycles;
    ed_execute();
    if (z80_state.cycles != before) return;
    if (before != stall_cycles) {
        stall_cycles = before;
        stall_count = 0;
    }
    if (++stall_count > 65536) {
        z80_state.cycles += 4;
        stall_cycles = z80_state.cycles;
    }
}
