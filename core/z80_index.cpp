// SPDX-License-Identifier: GPL-3.0-or-later
// The DD and FD groups: instructions on IX or IY, their halves and the indexed memory
// operand (X+d), and the DD CB / FD CB bit group. An opcode with no indexed form makes the
// prefix a 4 T-state no-operation; the byte after it then runs as an unprefixed opcode.
#include "core/z80_alu.h"
#include "core/z80_groups.h"

namespace {
inline uint32_t fetch() { return z80_mem_read(z80_state.pc++); }

inline uint32_t fetch16() {
    uint32_t v = z80_read16(z80_state.pc);
    z80_state.pc += 2;
    return v;
}

// X + d with the signed displacement d at pc.
inline uint32_t indexed_address(uint16_t x) {
    int32_t d = int8_t(fetch());
    return (x + d) & 0xFFFF;
}

// Register code z with H and L standing for the halves of X.
inline uint8_t& reg_or_half(uint32_t z, uint16_t& x) {
    if (z == 4) return reinterpret_cast<uint8_t*>(&x)[1];
    if (z == 5) return reinterpret_cast<uint8_t*>(&x)[0];
    return z80_reg8(z);
}

inline bool is_half(uint32_t z) { return z == 4 || z == 5; }

// DD CB d op / FD CB d op. Both prefix bytes were counted in R; the displacement and the
// operation byte are not.
void indexed_bit_group(uint16_t x) {
    int32_t d = int8_t(z80_mem_read(z80_state.pc));
    uint32_t op = z80_mem_read((z80_state.pc + 1) & 0xFFFF);
    z80_state.pc += 2;
    uint32_t addr = (x + d) & 0xFFFF;
    uint32_t v = z80_mem_read(addr), y = (op >> 3) & 7, z = op & 7;
    switch (op >> 6) {
    case 0: v = z80_shift(y, v); break;
    case 1:
        do_test_bit(op, v, y);
        z80_state.cycles += 20;
        return;
    case 2: v &= ~(1u << y); break;
    default: v |= 1u << y; break;
    }
    z80_mem_write(addr, uint8_t(v));
    // The undocumented forms also leave the result in a register (the real H and L).
    if (z != 6) z80_reg8(z) = uint8_t(v);
    z80_state.cycles += 23;
}

void not_indexed() {
    z80_state.pc--;
    z80_state.cycles += 4;
}
} // namespace

void do_indexed_instruction(uint16_t& x) {
    uint32_t op = fetch();
    uint8_t& xh = reinterpret_cast<uint8_t*>(&x)[1];
    uint8_t& xl = reinterpret_cast<uint8_t*>(&x)[0];

    if (op >= 0x40 && op < 0x80) {
        uint32_t y = (op >> 3) & 7, z = op & 7;
        if (op == 0x76) {
            not_indexed();
        } else if (z == 6) {
            z80_reg8(y) = uint8_t(z80_mem_read(indexed_address(x)));
            z80_state.cycles += 19;
        } else if (y == 6) {
            z80_mem_write(indexed_address(x), z80_reg8(z));
            z80_state.cycles += 19;
        } else if (is_half(y) || is_half(z)) {
            reg_or_half(y, x) = reg_or_half(z, x);
            z80_state.cycles += 8;
        } else {
            not_indexed();
        }
        return;
    }
    if (op >= 0x80 && op < 0xC0) {
        uint32_t y = (op >> 3) & 7, z = op & 7;
        if (z == 6) {
            z80_alu(y, z80_mem_read(indexed_address(x)));
            z80_state.cycles += 19;
        } else if (is_half(z)) {
            z80_alu(y, reg_or_half(z, x));
            z80_state.cycles += 8;
        } else {
            not_indexed();
        }
        return;
    }

    switch (op) {
    case 0x09: do_add_word_index(x, z80_state.bc); z80_state.cycles += 15; break;
    case 0x19: do_add_word_index(x, z80_state.de); z80_state.cycles += 15; break;
    case 0x29: do_add_word_index(x, x); z80_state.cycles += 15; break;
    case 0x39: do_add_word_index(x, z80_state.sp); z80_state.cycles += 15; break;
    case 0x21: x = uint16_t(fetch16()); z80_state.cycles += 14; break;
    case 0x22: z80_write16(fetch16(), x); z80_state.cycles += 20; break;
    case 0x2A: x = uint16_t(z80_read16(fetch16())); z80_state.cycles += 20; break;
    case 0x23: x++; z80_state.cycles += 10; break;
    case 0x2B: x--; z80_state.cycles += 10; break;
    case 0x24: do_flags_inc_byte(++xh); z80_state.cycles += 8; break;
    case 0x25: do_flags_dec_byte(--xh); z80_state.cycles += 8; break;
    case 0x2C: do_flags_inc_byte(++xl); z80_state.cycles += 8; break;
    case 0x2D: do_flags_dec_byte(--xl); z80_state.cycles += 8; break;
    case 0x26: xh = uint8_t(fetch()); z80_state.cycles += 11; break;
    case 0x2E: xl = uint8_t(fetch()); z80_state.cycles += 11; break;
    case 0x34: {
        uint32_t addr = indexed_address(x);
        uint8_t v = uint8_t(z80_mem_read(addr) + 1);
        do_flags_inc_byte(v);
        z80_mem_write(addr, v);
        z80_state.cycles += 23;
        break;
    }
    case 0x35: {
        uint32_t addr = indexed_address(x);
        uint8_t v = uint8_t(z80_mem_read(addr) - 1);
        do_flags_dec_byte(v);
        z80_mem_write(addr, v);
        z80_state.cycles += 23;
        break;
    }
    case 0x36: {
        // The immediate byte follows the displacement but is read first.
        uint32_t n = z80_mem_read((z80_state.pc + 1) & 0xFFFF);
        uint32_t addr = indexed_address(x);
        z80_state.pc++;
        z80_mem_write(addr, uint8_t(n));
        z80_state.cycles += 19;
        break;
    }
    case 0xCB: indexed_bit_group(x); break;
    case 0xE1:
        x = uint16_t(z80_read16(z80_state.sp));
        z80_state.sp += 2;
        z80_state.cycles += 14;
        break;
    case 0xE5:
        z80_state.sp -= 2;
        z80_write16(z80_state.sp, x);
        z80_state.cycles += 15;
        break;
    case 0xE3: {
        uint32_t v = z80_read16(z80_state.sp);
        z80_write16(z80_state.sp, x);
        x = uint16_t(v);
        z80_state.cycles += 23;
        break;
    }
    case 0xE9: z80_state.pc = x; z80_state.cycles += 8; break;
    case 0xF9: z80_state.sp = x; z80_state.cycles += 10; break;
    default: not_indexed(); break;
    }
}
