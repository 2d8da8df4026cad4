// SPDX-License-Identifier: GPL-3.0-or-later
// Z80 arithmetic, logic, shift and flag routines, shared by every instruction group.
//
// Internal to core/. The routines work on z80_state in place: byte operations on A and F,
// word operations on HL (or an index register) and F. Carry, half carry and overflow come
// from four 8-entry tables indexed by one bit of each operand and of the result (bit 7 and
// bit 3 for bytes, bit 15 and bit 11 for words); bits 5 and 3 of F are always produced.
// Everything here is inline so that it folds into the instruction dispatch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu.h"
#include "core/memory_pages.h"

// The routines are small and sit on the hottest path; the compiler must not outline them.
#define Z80_INLINE inline __attribute__((always_inline))

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "register halves are addressed as the bytes of a 16-bit field");

// The 8-bit registers are the halves of their pairs, read and written in place.
#define Z80_HI(pair) (reinterpret_cast<uint8_t*>(&z80_state.pair)[1])
#define Z80_LO(pair) (reinterpret_cast<uint8_t*>(&z80_state.pair)[0])
#define REG_A Z80_HI(af)
#define REG_F Z80_LO(af)
#define REG_B Z80_HI(bc)
#define REG_C Z80_LO(bc)
#define REG_D Z80_HI(de)
#define REG_E Z80_LO(de)
#define REG_H Z80_HI(hl)
#define REG_L Z80_LO(hl)

enum : uint8_t {
    FLAG_C = 0x01,
    FLAG_N = 0x02,
    FLAG_PV = 0x04,
    FLAG_3 = 0x08,
    FLAG_H = 0x10,
    FLAG_5 = 0x20,
    FLAG_Z = 0x40,
    FLAG_S = 0x80,
};

// Indexed by (bit of a) << 2 | (bit of b) << 1 | (bit of result).
extern const uint8_t sign_carry_overflow_table[8];
extern const uint8_t half_carry_table[8];
extern const uint8_t subtract_sign_carry_overflow_table[8];
extern const uint8_t subtract_half_carry_table[8];
// 1 when the byte has an even number of one bits.
extern const uint8_t parity_table[256];
// Derived from the above, one entry per byte value: S, Z, bits 5 and 3, and P set on even
// parity (sz53p); the same without P (sz53); S, Z, P without bits 5 and 3 (szp); and the
// complete F of INC and DEC for the new value, carry excluded.
extern const uint8_t sz53p_table[256];
extern const uint8_t sz53_table[256];
extern const uint8_t szp_table[256];
extern const uint8_t inc_flags_table[256];
extern const uint8_t dec_flags_table[256];

Z80_INLINE uint8_t parity(uint32_t v) { return parity_table[v & 0xFF]; }

// Memory helpers on the link-time memory map. Addresses wrap at 16 bits. With `cycles`, the
// caller's running copy of the cycle count (see core/memory_pages.h).
Z80_INLINE uint32_t z80_read16(uint32_t addr, uint64_t& cycles) {
    uint32_t lo = z80_mem_read(addr & 0xFFFF, cycles);
    return lo | (uint32_t(z80_mem_read((addr + 1) & 0xFFFF, cycles)) << 8);
}
Z80_INLINE void z80_write16(uint32_t addr, uint32_t value, uint64_t& cycles) {
    z80_mem_write(addr & 0xFFFF, value & 0xFF, cycles);
    z80_mem_write((addr + 1) & 0xFFFF, (value >> 8) & 0xFF, cycles);
}
Z80_INLINE uint32_t z80_read16(uint32_t addr) {
    uint64_t cycles = z80_state.cycles;
    uint32_t v = z80_read16(addr, cycles);
    z80_state.cycles = cycles;
    return v;
}
Z80_INLINE void z80_write16(uint32_t addr, uint32_t value) {
    uint64_t cycles = z80_state.cycles;
    z80_write16(addr, value, cycles);
    z80_state.cycles = cycles;
}

// R counts instruction fetches in its low seven bits; bit 7 only changes by LD R,A.
Z80_INLINE void z80_count_r() { z80_state.r = (z80_state.r & 0x80) | ((z80_state.r + 1) & 0x7F); }

Z80_INLINE uint32_t table_index(uint32_t a, uint32_t b, uint32_t r, int bit) {
    return ((a >> bit) & 1) << 2 | ((b >> bit) & 1) << 1 | ((r >> bit) & 1);
}

// ---- Flag computers: operands as passed, the result before wrapping. ----

Z80_INLINE uint32_t add_flags(uint32_t a, uint32_t b, uint32_t result) {
    return sign_carry_overflow_table[table_index(a, b, result, 7)] |
           half_carry_table[table_index(a, b, result, 3)] | (result & 0x28) |
           ((result & 0xFF) ? 0 : FLAG_Z);
}
Z80_INLINE uint32_t sub_flags(uint32_t a, uint32_t b, uint32_t result) {
    return subtract_sign_carry_overflow_table[table_index(a, b, result, 7)] |
           subtract_half_carry_table[table_index(a, b, result, 3)] | (result & 0x28) |
           ((result & 0xFF) ? 0 : FLAG_Z) | FLAG_N;
}
Z80_INLINE void do_add_flags(uint32_t a, uint32_t b, uint32_t result) {
    REG_F = uint8_t(add_flags(a, b, result));
}
Z80_INLINE void do_sub_flags(uint32_t a, uint32_t b, uint32_t result) {
    REG_F = uint8_t(sub_flags(a, b, result));
}
Z80_INLINE void do_add_word_flags(uint32_t a, uint32_t b, uint32_t result) {
    REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) |
            (sign_carry_overflow_table[table_index(a, b, result, 15)] & FLAG_C) |
            half_carry_table[table_index(a, b, result, 11)] | ((result >> 8) & 0x28);
}
Z80_INLINE void do_adc_word_flags(uint32_t a, uint32_t b, uint32_t result) {
    REG_F = sign_carry_overflow_table[table_index(a, b, result, 15)] |
            half_carry_table[table_index(a, b, result, 11)] | ((result >> 8) & 0x28) |
            ((result & 0xFFFF) ? 0 : FLAG_Z);
}
Z80_INLINE void do_sbc_word_flags(uint32_t a, uint32_t b, uint32_t result) {
    REG_F = subtract_sign_carry_overflow_table[table_index(a, b, result, 15)] |
            subtract_half_carry_table[table_index(a, b, result, 11)] |
            ((result >> 8) & 0x28) | ((result & 0xFFFF) ? 0 : FLAG_Z) | FLAG_N;
}
// v is the new value after the increment or decrement; C is kept.
Z80_INLINE void do_flags_inc_byte(uint32_t v) { REG_F = (REG_F & FLAG_C) | inc_flags_table[v & 0xFF]; }
Z80_INLINE void do_flags_dec_byte(uint32_t v) { REG_F = (REG_F & FLAG_C) | dec_flags_table[v & 0xFF]; }

// ---- Operations on A. ----
//
// Those that change A and F store the pair in one go: a later PUSH AF then reads back one
// stored word instead of two stored bytes, which the host forwards without a stall.

Z80_INLINE void set_af(uint32_t a, uint32_t f) {
    z80_state.af = uint16_t((a & 0xFF) << 8 | (f & 0xFF));
}

Z80_INLINE void do_add_byte(uint32_t v) {
    uint32_t a = REG_A, r = a + v;
    set_af(r, add_flags(a, v, r));
}
Z80_INLINE void do_adc_byte(uint32_t v) {
    uint32_t a = REG_A, r = a + v + (REG_F & FLAG_C);
    set_af(r, add_flags(a, v, r));
}
Z80_INLINE void do_sub_byte(uint32_t v) {
    uint32_t a = REG_A, r = a - v;
    set_af(r, sub_flags(a, v, r));
}
Z80_INLINE void do_sbc_byte(uint32_t v) {
    uint32_t a = REG_A, r = a - v - (REG_F & FLAG_C);
    set_af(r, sub_flags(a, v, r));
}
Z80_INLINE void do_and_byte(uint32_t v) {
    uint32_t r = REG_A & v;
    set_af(r, sz53p_table[r] | FLAG_H);
}
Z80_INLINE void do_or_byte(uint32_t v) {
    uint32_t r = (REG_A | v) & 0xFF;
    set_af(r, sz53p_table[r]);
}
Z80_INLINE void do_xor_byte(uint32_t v) {
    uint32_t r = (REG_A ^ v) & 0xFF;
    set_af(r, sz53p_table[r]);
}
// A - v with A kept; bits 5 and 3 come from the operand, not the result.
Z80_INLINE void do_cp(uint32_t v) {
    uint32_t a = REG_A, r = a - v;
    REG_F = uint8_t((sub_flags(a, v, r) & ~0x28u) | (v & 0x28));
}
Z80_INLINE void do_negate() {
    uint32_t a = REG_A, r = 0u - a;
    set_af(r, sub_flags(0, a, r));
}
Z80_INLINE void do_daa() {
    uint32_t a = REG_A, f = REG_F, lo = a & 0x0F;
    uint32_t carry = f & FLAG_C, half = f & FLAG_H;
    bool low_due = half || lo > 9;
    if (f & FLAG_N) {
        bool high_due = carry || a > 0x99;
        if (low_due) {
            a = (a - 6) & 0xFF;
            if (lo > 5) half = 0;
        }
        if (high_due) {
            a -= 0x60;
            carry = FLAG_C;
        }
    } else {
        if (low_due) {
            half = lo > 9 ? FLAG_H : 0;
            a += 6;
        }
        if (carry || (a & 0x1F0) >= 0x91) {
            a += 0x60;
            carry = FLAG_C;
        }
    }
    set_af(a, sz53p_table[a & 0xFF] | half | (f & FLAG_N) | carry);
}
Z80_INLINE void do_rlca() {
    uint32_t a = REG_A;
    a = ((a << 1) | (a >> 7)) & 0xFF;
    set_af(a, (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (a & 0x28) | (a & FLAG_C));
}
Z80_INLINE void do_rrca() {
    uint32_t a = REG_A, c = a & 1;
    a = (a >> 1) | (c << 7);
    set_af(a, (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (a & 0x28) | c);
}
Z80_INLINE void do_rla() {
    uint32_t a = REG_A, c = a >> 7;
    a = ((a << 1) | (REG_F & FLAG_C)) & 0xFF;
    set_af(a, (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (a & 0x28) | c);
}
Z80_INLINE void do_rra() {
    uint32_t a = REG_A, c = a & 1;
    a = (a >> 1) | ((REG_F & FLAG_C) << 7);
    set_af(a, (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (a & 0x28) | c);
}

// ---- Word operations. ----

Z80_INLINE void do_add_word(uint32_t v) {
    uint32_t hl = z80_state.hl, r = hl + v;
    do_add_word_flags(hl, v, r);
    z80_state.hl = uint16_t(r);
}
Z80_INLINE void do_add_word_index(uint16_t& x, uint32_t v) {
    uint32_t a = x, r = a + v;
    do_add_word_flags(a, v, r);
    x = uint16_t(r);
}
Z80_INLINE void do_adc_word(uint32_t v) {
    uint32_t hl = z80_state.hl, r = hl + v + (REG_F & FLAG_C);
    do_adc_word_flags(hl, v, r);
    z80_state.hl = uint16_t(r);
}
Z80_INLINE void do_sbc_word(uint32_t v) {
    uint32_t hl = z80_state.hl, r = hl - v - (REG_F & FLAG_C);
    do_sbc_word_flags(hl, v, r);
    z80_state.hl = uint16_t(r);
}

// ---- Rotates and shifts of the CB groups: return the new byte, set F. ----

Z80_INLINE uint8_t rlc_byte(uint32_t v) {
    uint32_t r = ((v << 1) | (v >> 7)) & 0xFF;
    REG_F = sz53p_table[r] | (v >> 7);
    return uint8_t(r);
}
Z80_INLINE uint8_t rrc_byte(uint32_t v) {
    uint32_t r = (v >> 1) | ((v & 1) << 7);
    REG_F = sz53p_table[r] | (v & 1);
    return uint8_t(r);
}
Z80_INLINE uint8_t rl_byte(uint32_t v) {
    uint32_t r = ((v << 1) | (REG_F & FLAG_C)) & 0xFF;
    REG_F = sz53p_table[r] | (v >> 7);
    return uint8_t(r);
}
Z80_INLINE uint8_t rr_byte(uint32_t v) {
    uint32_t r = (v >> 1) | ((REG_F & FLAG_C) << 7);
    REG_F = sz53p_table[r] | (v & 1);
    return uint8_t(r);
}
Z80_INLINE uint8_t sla_byte(uint32_t v) {
    uint32_t r = (v << 1) & 0xFF;
    REG_F = sz53p_table[r] | (v >> 7);
    return uint8_t(r);
}
Z80_INLINE uint8_t sra_byte(uint32_t v) {
    uint32_t r = (v >> 1) | (v & 0x80);
    REG_F = sz53p_table[r] | (v & 1);
    return uint8_t(r);
}
// The undocumented shift left that brings in a 1.
Z80_INLINE uint8_t slia_byte(uint32_t v) {
    uint32_t r = ((v << 1) | 1) & 0xFF;
    REG_F = sz53p_table[r] | (v >> 7);
    return uint8_t(r);
}
Z80_INLINE uint8_t srl_byte(uint32_t v) {
    uint32_t r = v >> 1;
    REG_F = sz53p_table[r] | (v & 1);
    return uint8_t(r);
}
// Rotate or shift number y (bits 3..5 of a CB opcode).
Z80_INLINE uint8_t z80_shift(uint32_t y, uint32_t v) {
    switch (y & 7) {
    case 0: return rlc_byte(v);
    case 1: return rrc_byte(v);
    case 2: return rl_byte(v);
    case 3: return rr_byte(v);
    case 4: return sla_byte(v);
    case 5: return sra_byte(v);
    case 6: return slia_byte(v);
    default: return srl_byte(v);
    }
}

// BIT n of v. Bits 5 and 3 are copied from v except for the memory encodings (low three
// opcode bits 6), where this core keeps no internal address latch to copy them from.
Z80_INLINE void do_test_bit(uint32_t opcode, uint32_t v, uint32_t n) {
    uint32_t f = (REG_F & FLAG_C) | FLAG_H;
    uint32_t bit = v & (1u << n);
    if (!bit) f |= FLAG_Z | FLAG_PV;
    if (bit & 0x80) f |= FLAG_S;
    if ((opcode & 7) != 6) f |= v & 0x28;
    REG_F = uint8_t(f);
}

// ---- Instruction-specific flag rules. ----

Z80_INLINE void do_ld_a_i() {
    REG_A = z80_state.i;
    REG_F = (REG_F & FLAG_C) | sz53_table[REG_A] | (z80_state.iff2 ? FLAG_PV : 0);
}
Z80_INLINE void do_ld_a_r() {
    REG_A = z80_state.r;
    REG_F = (REG_F & FLAG_C) | sz53_table[REG_A] | (z80_state.iff2 ? FLAG_PV : 0);
}
Z80_INLINE void do_rld() {
    uint32_t m = z80_mem_read(z80_state.hl), a = REG_A;
    REG_A = uint8_t((a & 0xF0) | (m >> 4));
    REG_F = (REG_F & FLAG_C) | sz53p_table[REG_A];
    z80_mem_write(z80_state.hl, ((m << 4) & 0xFF) | (a & 0x0F));
}
Z80_INLINE void do_rrd() {
    uint32_t m = z80_mem_read(z80_state.hl), a = REG_A;
    REG_A = uint8_t((a & 0xF0) | (m & 0x0F));
    REG_F = (REG_F & FLAG_C) | sz53p_table[REG_A];
    z80_mem_write(z80_state.hl, ((a << 4) & 0xFF) | (m >> 4));
}
// IN r,(C) and IN (C): S, Z and P from the byte, H and N cleared, C and the old bits 5 and
// 3 kept.
Z80_INLINE uint8_t in_with_flags(uint32_t port) {
    uint8_t v = z80_in(port & 0xFF);
    REG_F = (REG_F & 0x29) | szp_table[v];
    return v;
}

// The 8-bit register of a 3-bit register code: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A (code 6,
// the memory operand, is the caller's business).
Z80_INLINE uint8_t& z80_reg8(uint32_t code) {
    static constexpr uint8_t offset[8] = {
        offsetof(Z80State, bc) + 1, offsetof(Z80State, bc), offsetof(Z80State, de) + 1,
        offsetof(Z80State, de),     offsetof(Z80State, hl) + 1, offsetof(Z80State, hl),
        offsetof(Z80State, af) + 1, offsetof(Z80State, af) + 1};
    return reinterpret_cast<uint8_t*>(&z80_state)[offset[code & 7]];
}

// ALU operation number y (bits 3..5 of opcodes 80..BF): ADD ADC SUB SBC AND XOR OR CP.
Z80_INLINE void z80_alu(uint32_t y, uint32_t v) {
    switch (y & 7) {
    case 0: do_add_byte(v); break;
    case 1: do_adc_byte(v); break;
    case 2: do_sub_byte(v); break;
    case 3: do_sbc_byte(v); break;
    case 4: do_and_byte(v); break;
    case 5: do_xor_byte(v); break;
    case 6: do_or_byte(v); break;
    default: do_cp(v); break;
    }
}
