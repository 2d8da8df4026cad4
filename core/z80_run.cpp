// The execution loop z80_run and the unprefixed Z80 instructions: one 256-way dispatch, each
// case adding its T-states after its own memory and port accesses. The CB, DD/FD and ED
// prefixes hand over to their groups (z80_cb.cpp, z80_index.cpp, z80_ed.cpp).
//
// pc lives in a local while the loop runs and is written back to z80_state before anything
// that may look at it (the prefix groups, the trap handler behind them, the interrupt
// acceptance) and on return. Everything else is read and written in z80_state itself, so
// the memory map and the devices see the current cycle count during every access.
#include "core/cpu.h"

#include "core/z80_alu.h"
#include "core/z80_groups.h"

#define T(n) (z80_state.cycles += (n))
#define FETCH() uint32_t(mem_read(pc++))
#define FETCH16() (pc += 2, z80_read16(uint16_t(pc - 2)))
#define DISP() int32_t(int8_t(mem_read(pc++)))
#define PUSH(v)                                                                            \
    do {                                                                                   \
        z80_state.sp -= 2;                                                                 \
        z80_write16(z80_state.sp, (v));                                                    \
    } while (0)
#define POP(dst)                                                                           \
    do {                                                                                   \
        (dst) = uint16_t(z80_read16(z80_state.sp));                                        \
        z80_state.sp += 2;                                                                 \
    } while (0)

// The conditions of JR, JP, CALL and RET: NZ Z NC C PO PE P M.
#define COND_NZ (!(REG_F & FLAG_Z))
#define COND_Z (REG_F & FLAG_Z)
#define COND_NC (!(REG_F & FLAG_C))
#define COND_C (REG_F & FLAG_C)
#define COND_PO (!(REG_F & FLAG_PV))
#define COND_PE (REG_F & FLAG_PV)
#define COND_P (!(REG_F & FLAG_S))
#define COND_M (REG_F & FLAG_S)

#define JR_CC(op, cond)                                                                    \
    case op:                                                                               \
        if (cond) {                                                                        \
            int32_t d = DISP();                                                            \
            pc = uint16_t(pc + d);                                                         \
            T(12);                                                                         \
        } else {                                                                           \
            pc++;                                                                          \
            T(7);                                                                          \
        }                                                                                  \
        break;
#define RET_CC(op, cond)                                                                   \
    case op:                                                                               \
        if (cond) {                                                                        \
            POP(pc);                                                                       \
            T(11);                                                                         \
        } else {                                                                           \
            T(5);                                                                          \
        }                                                                                  \
        break;
#define JP_CC(op, cond)                                                                    \
    case op:                                                                               \
        if (cond)                                                                          \
            pc = uint16_t(z80_read16(pc));                                                 \
        else                                                                               \
            pc += 2;                                                                       \
        T(10);                                                                             \
        break;
#define CALL_CC(op, cond)                                                                  \
    case op:                                                                               \
        if (cond) {                                                                        \
            uint32_t target = FETCH16();                                                   \
            PUSH(pc);                                                                      \
            pc = uint16_t(target);                                                         \
            T(17);                                                                         \
        } else {                                                                           \
            pc += 2;                                                                       \
            T(10);                                                                         \
        }                                                                                  \
        break;
#define RST(op)                                                                            \
    case op:                                                                               \
        PUSH(pc);                                                                          \
        pc = (op) & 0x38;                                                                  \
        T(11);                                                                             \
        break;

// INC r, DEC r, LD r,n for one register.
#define INC_DEC_LD(inc, reg)                                                               \
    case inc: do_flags_inc_byte(++reg); T(4); break;                                      \
    case inc + 1: do_flags_dec_byte(--reg); T(4); break;                                  \
    case inc + 2: reg = uint8_t(FETCH()); T(7); break;

// LD dst,r for the eight sources B C D E H L (HL) A.
#define LD_ROW(base, dst)                                                                  \
    case base + 0: dst = REG_B; T(4); break;                                               \
    case base + 1: dst = REG_C; T(4); break;                                               \
    case base + 2: dst = REG_D; T(4); break;                                               \
    case base + 3: dst = REG_E; T(4); break;                                               \
    case base + 4: dst = REG_H; T(4); break;                                               \
    case base + 5: dst = REG_L; T(4); break;                                               \
    case base + 6: dst = mem_read(z80_state.hl); T(7); break;                              \
    case base + 7: dst = REG_A; T(4); break;

// One ALU operation with the eight sources B C D E H L (HL) A.
#define ALU_ROW(base, fn)                                                                  \
    case base + 0: fn(REG_B); T(4); break;                                                 \
    case base + 1: fn(REG_C); T(4); break;                                                 \
    case base + 2: fn(REG_D); T(4); break;                                                 \
    case base + 3: fn(REG_E); T(4); break;                                                 \
    case base + 4: fn(REG_H); T(4); break;                                                 \
    case base + 5: fn(REG_L); T(4); break;                                                 \
    case base + 6: fn(mem_read(z80_state.hl)); T(7); break;                                \
    case base + 7: fn(REG_A); T(4); break;

namespace {

// Step 6 of the loop, taken only when a line is up: the NMI first, then the maskable
// interrupt unless interrupts are off or the instruction was EI. A HALT is left behind.
__attribute__((noinline)) void accept_interrupt(uint32_t opcode) {
    if (z80_state.nmi && !z80_state.nmi_in_service) {
        if (opcode == 0x76) z80_state.pc++;
        do_nmi();
    } else if (z80_state.irq && z80_state.iff1 == 1 && opcode != 0xFB) {
        if (opcode == 0x76) z80_state.pc++;
        do_int();
    }
}

// The loop, with or without the breakpoint comparison in front of every instruction; which
// one runs is chosen once per call, so a disabled breakpoint costs nothing.
template <bool kBreakpoint>
int32_t run_loop(int32_t budget) {
    const uint32_t start = uint32_t(z80_state.cycles);
    uint16_t pc = z80_state.pc;
    int32_t left;
    for (;;) {
        if (kBreakpoint && pc == z80_state.breakpoint) {
            z80_state.breakpoint_hit = 1;
            z80_state.pc = pc;
            return budget - int32_t(uint32_t(z80_state.cycles) - start);
        }
        const uint32_t opcode = mem_read(pc);
        pc++;
        z80_count_r();

        switch (opcode) {
        case 0x00: T(4); break;
        case 0x01: z80_state.bc = uint16_t(FETCH16()); T(10); break;
        case 0x11: z80_state.de = uint16_t(FETCH16()); T(10); break;
        case 0x21: z80_state.hl = uint16_t(FETCH16()); T(10); break;
        case 0x31: z80_state.sp = uint16_t(FETCH16()); T(10); break;
        case 0x02: mem_write(z80_state.bc, REG_A); T(7); break;
        case 0x12: mem_write(z80_state.de, REG_A); T(7); break;
        case 0x0A: REG_A = mem_read(z80_state.bc); T(7); break;
        case 0x1A: REG_A = mem_read(z80_state.de); T(7); break;
        case 0x22: z80_write16(FETCH16(), z80_state.hl); T(16); break;
        case 0x2A: z80_state.hl = uint16_t(z80_read16(FETCH16())); T(16); break;
        case 0x32: mem_write(FETCH16(), REG_A); T(13); break;
        case 0x3A: REG_A = mem_read(FETCH16()); T(13); break;
        case 0x03: z80_state.bc++; T(6); break;
        case 0x13: z80_state.de++; T(6); break;
        case 0x23: z80_state.hl++; T(6); break;
        case 0x33: z80_state.sp++; T(6); break;
        case 0x0B: z80_state.bc--; T(6); break;
        case 0x1B: z80_state.de--; T(6); break;
        case 0x2B: z80_state.hl--; T(6); break;
        case 0x3B: z80_state.sp--; T(6); break;
        INC_DEC_LD(0x04, REG_B)
        INC_DEC_LD(0x0C, REG_C)
        INC_DEC_LD(0x14, REG_D)
        INC_DEC_LD(0x1C, REG_E)
        INC_DEC_LD(0x24, REG_H)
        INC_DEC_LD(0x2C, REG_L)
        INC_DEC_LD(0x3C, REG_A)
        case 0x34: {
            uint32_t hl = z80_state.hl;
            uint8_t v = uint8_t(mem_read(hl) + 1);
            do_flags_inc_byte(v);
            mem_write(hl, v);
            T(11);
            break;
        }
        case 0x35: {
            uint32_t hl = z80_state.hl;
            uint8_t v = uint8_t(mem_read(hl) - 1);
            do_flags_dec_byte(v);
            mem_write(hl, v);
            T(11);
            break;
        }
        case 0x36: mem_write(z80_state.hl, uint8_t(FETCH())); T(10); break;
        case 0x07: do_rlca(); T(4); break;
        case 0x0F: do_rrca(); T(4); break;
        case 0x17: do_rla(); T(4); break;
        case 0x1F: do_rra(); T(4); break;
        case 0x08: {
            uint16_t t = z80_state.af;
            z80_state.af = z80_state.af_alt;
            z80_state.af_alt = t;
            T(4);
            break;
        }
        case 0x09: do_add_word(z80_state.bc); T(11); break;
        case 0x19: do_add_word(z80_state.de); T(11); break;
        case 0x29: do_add_word(z80_state.hl); T(11); break;
        case 0x39: do_add_word(z80_state.sp); T(11); break;
        case 0x10:
            if (--REG_B) {
                int32_t d = DISP();
                pc = uint16_t(pc + d);
                T(13);
            } else {
                pc++;
                T(8);
            }
            break;
        case 0x18: {
            int32_t d = DISP();
            pc = uint16_t(pc + d);
            T(12);
            break;
        }
        JR_CC(0x20, COND_NZ)
        JR_CC(0x28, COND_Z)
        JR_CC(0x30, COND_NC)
        JR_CC(0x38, COND_C)
        case 0x27: do_daa(); T(4); break;
        case 0x2F:
            REG_A = uint8_t(~REG_A);
            REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_PV | FLAG_C)) | (REG_A & 0x28) | FLAG_H |
                    FLAG_N;
            T(4);
            break;
        case 0x37:
            REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (REG_A & 0x28) | FLAG_C;
            T(4);
            break;
        case 0x3F:
            REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (REG_A & 0x28) |
                    ((REG_F & FLAG_C) ? FLAG_H : 0) | ((REG_F & FLAG_C) ^ FLAG_C);
            T(4);
            break;

        LD_ROW(0x40, REG_B)
        LD_ROW(0x48, REG_C)
        LD_ROW(0x50, REG_D)
        LD_ROW(0x58, REG_E)
        LD_ROW(0x60, REG_H)
        LD_ROW(0x68, REG_L)
        LD_ROW(0x78, REG_A)
        case 0x70: mem_write(z80_state.hl, REG_B); T(7); break;
        case 0x71: mem_write(z80_state.hl, REG_C); T(7); break;
        case 0x72: mem_write(z80_state.hl, REG_D); T(7); break;
        case 0x73: mem_write(z80_state.hl, REG_E); T(7); break;
        case 0x74: mem_write(z80_state.hl, REG_H); T(7); break;
        case 0x75: mem_write(z80_state.hl, REG_L); T(7); break;
        case 0x77: mem_write(z80_state.hl, REG_A); T(7); break;
        // HALT is no state: it fetches itself again until an interrupt moves pc past it.
        case 0x76: pc--; T(4); break;

        ALU_ROW(0x80, do_add_byte)
        ALU_ROW(0x88, do_adc_byte)
        ALU_ROW(0x90, do_sub_byte)
        ALU_ROW(0x98, do_sbc_byte)
        ALU_ROW(0xA0, do_and_byte)
        ALU_ROW(0xA8, do_xor_byte)
        ALU_ROW(0xB0, do_or_byte)
        ALU_ROW(0xB8, do_cp)
        case 0xC6: do_add_byte(FETCH()); T(7); break;
        case 0xCE: do_adc_byte(FETCH()); T(7); break;
        case 0xD6: do_sub_byte(FETCH()); T(7); break;
        case 0xDE: do_sbc_byte(FETCH()); T(7); break;
        case 0xE6: do_and_byte(FETCH()); T(7); break;
        case 0xEE: do_xor_byte(FETCH()); T(7); break;
        case 0xF6: do_or_byte(FETCH()); T(7); break;
        case 0xFE: do_cp(FETCH()); T(7); break;

        RET_CC(0xC0, COND_NZ)
        RET_CC(0xC8, COND_Z)
        RET_CC(0xD0, COND_NC)
        RET_CC(0xD8, COND_C)
        RET_CC(0xE0, COND_PO)
        RET_CC(0xE8, COND_PE)
        RET_CC(0xF0, COND_P)
        RET_CC(0xF8, COND_M)
        case 0xC9: POP(pc); T(10); break;
        case 0xC1: POP(z80_state.bc); T(10); break;
        case 0xD1: POP(z80_state.de); T(10); break;
        case 0xE1: POP(z80_state.hl); T(10); break;
        case 0xF1: POP(z80_state.af); T(10); break;
        case 0xC5: PUSH(z80_state.bc); T(11); break;
        case 0xD5: PUSH(z80_state.de); T(11); break;
        case 0xE5: PUSH(z80_state.hl); T(11); break;
        case 0xF5: PUSH(z80_state.af); T(11); break;
        JP_CC(0xC2, COND_NZ)
        JP_CC(0xCA, COND_Z)
        JP_CC(0xD2, COND_NC)
        JP_CC(0xDA, COND_C)
        JP_CC(0xE2, COND_PO)
        JP_CC(0xEA, COND_PE)
        JP_CC(0xF2, COND_P)
        JP_CC(0xFA, COND_M)
        case 0xC3: pc = uint16_t(z80_read16(pc)); T(10); break;
        CALL_CC(0xC4, COND_NZ)
        CALL_CC(0xCC, COND_Z)
        CALL_CC(0xD4, COND_NC)
        CALL_CC(0xDC, COND_C)
        CALL_CC(0xE4, COND_PO)
        CALL_CC(0xEC, COND_PE)
        CALL_CC(0xF4, COND_P)
        CALL_CC(0xFC, COND_M)
        case 0xCD: {
            uint32_t target = FETCH16();
            PUSH(pc);
            pc = uint16_t(target);
            T(17);
            break;
        }
        RST(0xC7)
        RST(0xCF)
        RST(0xD7)
        RST(0xDF)
        RST(0xE7)
        RST(0xEF)
        RST(0xF7)
        RST(0xFF)
        case 0xD3: z80_out(FETCH(), REG_A); T(11); break;
        case 0xDB: REG_A = z80_in(FETCH()); T(11); break;
        case 0xD9: {
            uint16_t t = z80_state.bc;
            z80_state.bc = z80_state.bc_alt;
            z80_state.bc_alt = t;
            t = z80_state.de;
            z80_state.de = z80_state.de_alt;
            z80_state.de_alt = t;
            t = z80_state.hl;
            z80_state.hl = z80_state.hl_alt;
            z80_state.hl_alt = t;
            T(4);
            break;
        }
        case 0xE3: {
            uint32_t v = z80_read16(z80_state.sp);
            z80_write16(z80_state.sp, z80_state.hl);
            z80_state.hl = uint16_t(v);
            T(19);
            break;
        }
        case 0xE9: pc = z80_state.hl; T(4); break;
        case 0xEB: {
            uint16_t t = z80_state.de;
            z80_state.de = z80_state.hl;
            z80_state.hl = t;
            T(4);
            break;
        }
        case 0xF3: z80_state.iff1 = z80_state.iff2 = 0; T(4); break;
        case 0xFB: z80_state.iff1 = z80_state.iff2 = 1; T(4); break;
        case 0xF9: z80_state.sp = z80_state.hl; T(6); break;

        case 0xCB:
            z80_count_r();
            z80_state.pc = pc;
            do_CB_instruction();
            pc = z80_state.pc;
            break;
        case 0xDD:
            z80_count_r();
            z80_state.pc = pc;
            do_indexed_instruction(z80_state.ix);
            pc = z80_state.pc;
            break;
        case 0xFD:
            z80_count_r();
            z80_state.pc = pc;
            do_indexed_instruction(z80_state.iy);
            pc = z80_state.pc;
            break;
        case 0xED:
            z80_count_r();
            z80_state.pc = pc;
            do_ED_instruction();
            pc = z80_state.pc;
            break;
        }

        if (__builtin_expect(z80_state.nmi | z80_state.irq, 0)) {
            z80_state.pc = pc;
            accept_interrupt(opcode);
            pc = z80_state.pc;
        }
        left = budget - int32_t(uint32_t(z80_state.cycles) - start);
        if (left <= 0) break;
    }
    z80_state.pc = pc;
    return left;
}
} // namespace

int32_t z80_run(int32_t budget_cycles) {
    if (z80_state.breakpoint_enabled) return run_loop<true>(budget_cycles);
    return run_loop<false>(budget_cycles);
}
