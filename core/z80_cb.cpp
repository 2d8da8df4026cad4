// The CB group: rotates and shifts, BIT, RES and SET on a register or on the byte at HL.
#include "core/z80_alu.h"
#include "core/z80_groups.h"

void do_CB_instruction() {
    uint32_t op = z80_mem_read(z80_state.pc);
    z80_state.pc++;
    uint32_t y = (op >> 3) & 7, z = op & 7;
    if (z == 6) {
        uint32_t hl = z80_state.hl;
        uint32_t v = z80_mem_read(hl);
        switch (op >> 6) {
        case 0: v = z80_shift(y, v); break;
        case 1:
            do_test_bit(op, v, y);
            z80_state.cycles += 12;
            return;
        case 2: v &= ~(1u << y); break;
        default: v |= 1u << y; break;
        }
        z80_mem_write(hl, uint8_t(v));
        z80_state.cycles += 15;
        return;
    }
    uint8_t& reg = z80_reg8(z);
    switch (op >> 6) {
    case 0: reg = z80_shift(y, reg); break;
    case 1: do_test_bit(op, reg, y); break;
    case 2: reg &= uint8_t(~(1u << y)); break;
    default: reg |= uint8_t(1u << y); break;
    }
    z80_state.cycles += 8;
}
