// SPDX-License-Identifier: GPL-3.0-or-later
// The execution loop z80_run and the unprefixed Z80 instructions: a threaded dispatch through
// a 256-entry label table on the opcode, each instruction adding its T-states after its own
// memory and port accesses. The CB prefix leads to a second label table on the operation
// (z80_cb.h); DD/FD and ED hand over to their groups (z80_index.cpp, z80_ed.cpp).
//
// Three values live in locals while the loop runs: pc, the cycle count (in a register) and
// the fetches not yet counted in R. The cycle count is handed to z80_state before every call
// that can look at it (a memory access that is a call, a port, a prefix group, an interrupt)
// and taken back after it, so the memory map and the devices see the current count during
// every access; pc is written back before the prefix groups (and the trap handler behind
// them) and the interrupt acceptance, R is brought up to date before the ED group and the
// interrupt acceptance, and both on return. The other registers are read and written in
// z80_state itself.
#include "core/cpu.h"

#include <cstddef>

#include "core/z80_alu.h"
#include "core/z80_cb.h"
#include "core/z80_groups.h"

// Each unprefixed opcode is a label of the threaded dispatch in run_loop.
#define OP(hex) op_##hex:
#define OP_ROW(h)                                                                          \
    &&op_##h##0, &&op_##h##1, &&op_##h##2, &&op_##h##3, &&op_##h##4, &&op_##h##5,          \
        &&op_##h##6, &&op_##h##7, &&op_##h##8, &&op_##h##9, &&op_##h##A, &&op_##h##B,      \
        &&op_##h##C, &&op_##h##D, &&op_##h##E, &&op_##h##F
#define NEXT NEXT_AFTER(interrupt_after_other)
// The CB operations, each a label of the second dispatch.
#define CB_ROW(h)                                                                          \
    &&cb_##h##0, &&cb_##h##1, &&cb_##h##2, &&cb_##h##3, &&cb_##h##4, &&cb_##h##5,          \
        &&cb_##h##6, &&cb_##h##7, &&cb_##h##8, &&cb_##h##9, &&cb_##h##A, &&cb_##h##B,      \
        &&cb_##h##C, &&cb_##h##D, &&cb_##h##E, &&cb_##h##F
#define CB_OP(h, l) cb_##h##l: cb_step<0x##h##l>(cycles); NEXT;
#define CB_OPS(h)                                                                          \
    CB_OP(h, 0) CB_OP(h, 1) CB_OP(h, 2) CB_OP(h, 3) CB_OP(h, 4) CB_OP(h, 5) CB_OP(h, 6)    \
    CB_OP(h, 7) CB_OP(h, 8) CB_OP(h, 9) CB_OP(h, A) CB_OP(h, B) CB_OP(h, C) CB_OP(h, D)    \
    CB_OP(h, E) CB_OP(h, F)

// `cycles` (a local of run_loop) is the cycle count while the loop runs, kept in a register:
// the instruction's inline memory accesses add their wait states to it and the instruction its
// T-states. It is handed to z80_state.cycles before anything that can look at it (a port, a
// prefix group, an interrupt; a memory access that is a call hands it over itself) and taken
// back after it.
#define T(n) (cycles += (n))
#define STORE_CYCLES() (z80_state.cycles = cycles)
#define LOAD_CYCLES() (cycles = z80_state.cycles)
// After a port, a prefix group, a trap or an interrupt the page tables may hold other pages.
#define AFTER_CALL() (LOAD_CYCLES(), code_page = no_code_page)
// On flat memory (kFlat) every access is an array access into the block.
#define FLAT_READ(a) flat[(a) & 0xFFFF]
#define FLAT_READ16(a)                                                                     \
    ({                                                                                     \
        const uint32_t flat_addr = (a);                                                    \
        uint32_t(FLAT_READ(flat_addr)) | uint32_t(FLAT_READ(flat_addr + 1)) << 8;          \
    })
#define FLAT_WRITE16(a, v)                                                                 \
    do {                                                                                   \
        const uint32_t flat_addr = (a), flat_value = (v);                                  \
        FLAT_READ(flat_addr) = uint8_t(flat_value);                                        \
        FLAT_READ(flat_addr + 1) = uint8_t(flat_value >> 8);                               \
    } while (0)
#define READ(a) (kFlat ? FLAT_READ(a) : z80_mem_read((a), cycles))
#define WRITE(a, v)                                                                        \
    do {                                                                                   \
        if (kFlat)                                                                         \
            FLAT_READ(a) = (v);                                                            \
        else                                                                               \
            z80_mem_write((a), (v), cycles);                                               \
    } while (0)
#define READ16(a) (kFlat ? FLAT_READ16(a) : z80_read16((a), cycles))
#define WRITE16(a, v)                                                                      \
    do {                                                                                   \
        if (kFlat)                                                                         \
            FLAT_WRITE16((a), (v));                                                        \
        else                                                                               \
            z80_write16((a), (v), cycles);                                                 \
    } while (0)
// Reads at pc (opcodes, operands, displacements) go through the loop's copy of the page the
// last one was on (`code`, `code_page`, `code_wait`): one comparison, then the byte. Another
// page is looked up in the table and kept, if it is plain memory; a page that is a call stays
// a call (code_page no page then).
constexpr uint32_t no_code_page = 0x100;
#define FETCH_AT(a)                                                                        \
    ({                                                                                     \
        const uint32_t fetch_addr = (a);                                                   \
        uint8_t fetched;                                                                   \
        if (kFlat) {                                                                       \
            fetched = flat[fetch_addr];                                                    \
        } else if (__builtin_expect((fetch_addr >> 8) == code_page, 1)) {                  \
            cycles += code_wait;                                                           \
            fetched = code[fetch_addr & 0xFF];                                             \
        } else {                                                                           \
            const MemoryPage& fetch_page = memory_read_pages[fetch_addr >> 8];             \
            if (fetch_page.data) {                                                         \
                code = fetch_page.data;                                                    \
                code_page = fetch_addr >> 8;                                               \
                code_wait = fetch_page.wait;                                               \
                cycles += code_wait;                                                       \
                fetched = code[fetch_addr & 0xFF];                                         \
            } else {                                                                       \
                code_page = no_code_page;                                                  \
                STORE_CYCLES();                                                            \
                fetched = mem_read(fetch_addr);                                            \
                LOAD_CYCLES();                                                             \
            }                                                                              \
        }                                                                                  \
        fetched;                                                                           \
    })
#define FETCH16_AT(a)                                                                      \
    ({                                                                                     \
        const uint32_t fetch16_addr = (a);                                                 \
        const uint32_t fetch16_lo = FETCH_AT(fetch16_addr);                                \
        fetch16_lo | uint32_t(FETCH_AT((fetch16_addr + 1) & 0xFFFF)) << 8;                 \
    })
#define FETCH() uint32_t(FETCH_AT(pc++))
#define FETCH16() (pc += 2, FETCH16_AT(uint16_t(pc - 2)))
#define DISP() int32_t(int8_t(FETCH_AT(pc++)))
#define PUSH(v)                                                                            \
    do {                                                                                   \
        z80_state.sp -= 2;                                                                 \
        WRITE16(z80_state.sp, (v));                                                    \
    } while (0)
#define POP(dst)                                                                           \
    do {                                                                                   \
        (dst) = uint16_t(READ16(z80_state.sp));                                        \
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
    OP(op)                                                                                 \
        if (cond) {                                                                        \
            int32_t d = DISP();                                                            \
            pc = uint16_t(pc + d);                                                         \
            T(12);                                                                         \
        } else {                                                                           \
            pc++;                                                                          \
            T(7);                                                                          \
        }                                                                                  \
        NEXT; 
#define RET_CC(op, cond)                                                                   \
    OP(op)                                                                                 \
        if (cond) {                                                                        \
            POP(pc);                                                                       \
            T(11);                                                                         \
        } else {                                                                           \
            T(5);                                                                          \
        }                                                                                  \
        NEXT; 
#define JP_CC(op, cond)                                                                    \
    OP(op)                                                                                 \
        if (cond)                                                                          \
            pc = uint16_t(FETCH16_AT(pc));                                                 \
        else                                                                               \
            pc += 2;                                                                       \
        T(10);                                                                             \
        NEXT; 
#define CALL_CC(op, cond)                                                                  \
    OP(op)                                                                                 \
        if (cond) {                                                                        \
            uint32_t target = FETCH16();                                                   \
            PUSH(pc);                                                                      \
            pc = uint16_t(target);                                                         \
            T(17);                                                                         \
        } else {                                                                           \
            pc += 2;                                                                       \
            T(10);                                                                         \
        }                                                                                  \
        NEXT; 
#define RST(op)                                                                            \
    OP(op)                                                                                 \
        PUSH(pc);                                                                          \
        pc = 0x##op & 0x38;                                                                  \
        T(11);                                                                             \
        NEXT; 

// INC r, DEC r, LD r,n for one register.
#define INC_DEC_LD(inc, dec, ld, reg)                                                      \
    OP(inc) do_flags_inc_byte(++reg); T(4); NEXT;                                          \
    OP(dec) do_flags_dec_byte(--reg); T(4); NEXT;                                          \
    OP(ld) reg = uint8_t(FETCH()); T(7); NEXT;

// LD dst,r for the eight sources B C D E H L (HL) A.
#define LD_ROW(o0, o1, o2, o3, o4, o5, o6, o7, dst)                                        \
    OP(o0) dst = REG_B; T(4); NEXT;                                                        \
    OP(o1) dst = REG_C; T(4); NEXT;                                                        \
    OP(o2) dst = REG_D; T(4); NEXT;                                                        \
    OP(o3) dst = REG_E; T(4); NEXT;                                                        \
    OP(o4) dst = REG_H; T(4); NEXT;                                                        \
    OP(o5) dst = REG_L; T(4); NEXT;                                                        \
    OP(o6) dst = READ(z80_state.hl); T(7); NEXT;                                       \
    OP(o7) dst = REG_A; T(4); NEXT;

// One ALU operation with the eight sources B C D E H L (HL) A.
#define ALU_ROW(o0, o1, o2, o3, o4, o5, o6, o7, fn)                                         \
    OP(o0) fn(REG_B); T(4); NEXT;                                                          \
    OP(o1) fn(REG_C); T(4); NEXT;                                                          \
    OP(o2) fn(REG_D); T(4); NEXT;                                                          \
    OP(o3) fn(REG_E); T(4); NEXT;                                                          \
    OP(o4) fn(REG_H); T(4); NEXT;                                                          \
    OP(o5) fn(REG_L); T(4); NEXT;                                                          \
    OP(o6) fn(READ(z80_state.hl)); T(7); NEXT;                                         \
    OP(o7) fn(REG_A); T(4); NEXT;

namespace {

// The loop's interrupt step, taken only while an interrupt is pending: the NMI first, then the
// maskable interrupt unless interrupts are off or the instruction was EI. A HALT is left behind.
enum class Ended : uint8_t { other, halt, ei };
__attribute__((noinline)) void accept_interrupt(Ended ended) {
    if (z80_state.nmi && !z80_state.nmi_in_service) {
        if (ended == Ended::halt) z80_state.pc++;
        do_nmi();
    } else if (z80_state.irq && z80_state.iff1 == 1 && ended != Ended::ei) {
        if (ended == Ended::halt) z80_state.pc++;
        do_int();
    }
}

// The loop, with or without the breakpoint comparison in front of every instruction, and
// with or without noting where each instruction starts, and on flat memory (memory_flat,
// without either of these) or through the page tables; which one runs is chosen once per
// call, so a disabled breakpoint or an unwanted note costs nothing.
//
// The dispatch is threaded: every instruction ends in its own copy of the loop's tail
// (interrupt lines, budget, next fetch, jump through the opcode table), which lets the host
// predict each jump from the instruction before it.
// (GCC would otherwise merge the identical tails back into one shared jump.)
//
// Fetches are counted in a local and folded into R (bit 7 kept) whenever anything may look
// at R: the ED group (LD A,R, LD R,A, traps), an interrupt acceptance, and the return.
#if defined(__clang__)
#define Z80_SEPARATE_TAILS
#else
#define Z80_SEPARATE_TAILS __attribute__((optimize("no-crossjumping")))
#endif

template <bool kBreakpoint, bool kTrackStart, bool kFlat>
Z80_SEPARATE_TAILS int32_t run_loop(int32_t budget) {
    static const void* const dispatch[256] = {
        OP_ROW(0), OP_ROW(1), OP_ROW(2), OP_ROW(3), OP_ROW(4), OP_ROW(5), OP_ROW(6), OP_ROW(7),
        OP_ROW(8), OP_ROW(9), OP_ROW(A), OP_ROW(B), OP_ROW(C), OP_ROW(D), OP_ROW(E), OP_ROW(F)};
    static const void* const cb_dispatch[256] = {
        CB_ROW(0), CB_ROW(1), CB_ROW(2), CB_ROW(3), CB_ROW(4), CB_ROW(5), CB_ROW(6), CB_ROW(7),
        CB_ROW(8), CB_ROW(9), CB_ROW(A), CB_ROW(B), CB_ROW(C), CB_ROW(D), CB_ROW(E), CB_ROW(F)};

    // The budget runs out when cycles reaches `end`. The counter is 64 bits wide and never
    // wraps, so this equals subtracting each instruction's T-states from the budget.
    // A budget of zero or less still runs one instruction.
    const uint64_t start = z80_state.cycles;
    const uint64_t end = start + uint64_t(budget > 0 ? budget : 0);
    uint16_t pc = z80_state.pc;
    uint32_t fetches = 0;
    uint64_t cycles = start;
    uint8_t* const flat = memory_flat;
    const uint8_t* code = nullptr;
    uint32_t code_page = no_code_page, code_wait = 0;
    z80_update_pending(); // the lines may have been set from outside since the last call
    uint32_t opcode;
    auto fold_r = [&fetches] {
        z80_state.r = uint8_t((z80_state.r & 0x80) | ((z80_state.r + fetches) & 0x7F));
        fetches = 0;
    };

    // The next fetch (after the breakpoint comparison, when armed) and the jump to its case.
#define DISPATCH()                                                                         \
    do {                                                                                   \
        if (kBreakpoint && pc == z80_state.breakpoint) goto breakpoint_hit;                \
        if (kTrackStart) z80_state.instruction_start = cycles;                             \
        opcode = FETCH_AT(pc);                                                         \
        pc++;                                                                              \
        fetches++;                                                                         \
        goto* dispatch[opcode];                                                            \
    } while (0)
    // After every instruction: an interrupt due, the budget, then the next instruction.
#define NEXT_AFTER(interrupt)                                                              \
    do {                                                                                   \
        if (__builtin_expect(z80_state.pending != 0, 0)) goto interrupt;                   \
        if (cycles >= end) goto out;                                                       \
        DISPATCH();                                                                        \
    } while (0)

    DISPATCH();

    OP(00) T(4); NEXT;
    OP(01) z80_state.bc = uint16_t(FETCH16()); T(10); NEXT;
    OP(11) z80_state.de = uint16_t(FETCH16()); T(10); NEXT;
    OP(21) z80_state.hl = uint16_t(FETCH16()); T(10); NEXT;
    OP(31) z80_state.sp = uint16_t(FETCH16()); T(10); NEXT;
    OP(02) WRITE(z80_state.bc, REG_A); T(7); NEXT;
    OP(12) WRITE(z80_state.de, REG_A); T(7); NEXT;
    OP(0A) REG_A = READ(z80_state.bc); T(7); NEXT;
    OP(1A) REG_A = READ(z80_state.de); T(7); NEXT;
    OP(22) WRITE16(FETCH16(), z80_state.hl); T(16); NEXT;
    OP(2A) z80_state.hl = uint16_t(READ16(FETCH16())); T(16); NEXT;
    OP(32) WRITE(FETCH16(), REG_A); T(13); NEXT;
    OP(3A) REG_A = READ(FETCH16()); T(13); NEXT;
    OP(03) z80_state.bc++; T(6); NEXT;
    OP(13) z80_state.de++; T(6); NEXT;
    OP(23) z80_state.hl++; T(6); NEXT;
    OP(33) z80_state.sp++; T(6); NEXT;
    OP(0B) z80_state.bc--; T(6); NEXT;
    OP(1B) z80_state.de--; T(6); NEXT;
    OP(2B) z80_state.hl--; T(6); NEXT;
    OP(3B) z80_state.sp--; T(6); NEXT;
    INC_DEC_LD(04, 05, 06, REG_B)
    INC_DEC_LD(0C, 0D, 0E, REG_C)
    INC_DEC_LD(14, 15, 16, REG_D)
    INC_DEC_LD(1C, 1D, 1E, REG_E)
    INC_DEC_LD(24, 25, 26, REG_H)
    INC_DEC_LD(2C, 2D, 2E, REG_L)
    INC_DEC_LD(3C, 3D, 3E, REG_A)
    OP(34) {
        uint32_t hl = z80_state.hl;
        uint8_t v = uint8_t(READ(hl) + 1);
        do_flags_inc_byte(v);
        WRITE(hl, v);
        T(11);
        NEXT;
    }
    OP(35) {
        uint32_t hl = z80_state.hl;
        uint8_t v = uint8_t(READ(hl) - 1);
        do_flags_dec_byte(v);
        WRITE(hl, v);
        T(11);
        NEXT;
    }
    OP(36) WRITE(z80_state.hl, uint8_t(FETCH())); T(10); NEXT;
    OP(07) do_rlca(); T(4); NEXT;
    OP(0F) do_rrca(); T(4); NEXT;
    OP(17) do_rla(); T(4); NEXT;
    OP(1F) do_rra(); T(4); NEXT;
    OP(08) {
        uint16_t t = z80_state.af;
        z80_state.af = z80_state.af_alt;
        z80_state.af_alt = t;
        T(4);
        NEXT;
    }
    OP(09) do_add_word(z80_state.bc); T(11); NEXT;
    OP(19) do_add_word(z80_state.de); T(11); NEXT;
    OP(29) do_add_word(z80_state.hl); T(11); NEXT;
    OP(39) do_add_word(z80_state.sp); T(11); NEXT;
    OP(10)
        if (--REG_B) {
            int32_t d = DISP();
            pc = uint16_t(pc + d);
            T(13);
        } else {
            pc++;
            T(8);
        }
        NEXT;
    OP(18) {
        int32_t d = DISP();
        pc = uint16_t(pc + d);
        T(12);
        NEXT;
    }
    JR_CC(20, COND_NZ)
    JR_CC(28, COND_Z)
    JR_CC(30, COND_NC)
    JR_CC(38, COND_C)
    OP(27) do_daa(); T(4); NEXT;
    OP(2F)
        REG_A = uint8_t(~REG_A);
        REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_PV | FLAG_C)) | (REG_A & 0x28) | FLAG_H |
                FLAG_N;
        T(4);
        NEXT;
    OP(37)
        REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (REG_A & 0x28) | FLAG_C;
        T(4);
        NEXT;
    OP(3F)
        REG_F = (REG_F & (FLAG_S | FLAG_Z | FLAG_PV)) | (REG_A & 0x28) |
                ((REG_F & FLAG_C) ? FLAG_H : 0) | ((REG_F & FLAG_C) ^ FLAG_C);
        T(4);
        NEXT;

    LD_ROW(40, 41, 42, 43, 44, 45, 46, 47, REG_B)
    LD_ROW(48, 49, 4A, 4B, 4C, 4D, 4E, 4F, REG_C)
    LD_ROW(50, 51, 52, 53, 54, 55, 56, 57, REG_D)
    LD_ROW(58, 59, 5A, 5B, 5C, 5D, 5E, 5F, REG_E)
    LD_ROW(60, 61, 62, 63, 64, 65, 66, 67, REG_H)
    LD_ROW(68, 69, 6A, 6B, 6C, 6D, 6E, 6F, REG_L)
    LD_ROW(78, 79, 7A, 7B, 7C, 7D, 7E, 7F, REG_A)
    OP(70) WRITE(z80_state.hl, REG_B); T(7); NEXT;
    OP(71) WRITE(z80_state.hl, REG_C); T(7); NEXT;
    OP(72) WRITE(z80_state.hl, REG_D); T(7); NEXT;
    OP(73) WRITE(z80_state.hl, REG_E); T(7); NEXT;
    OP(74) WRITE(z80_state.hl, REG_H); T(7); NEXT;
    OP(75) WRITE(z80_state.hl, REG_L); T(7); NEXT;
    OP(77) WRITE(z80_state.hl, REG_A); T(7); NEXT;
    // HALT is no state: it fetches itself again until an interrupt moves pc past it.
    OP(76)
        pc--;
        T(4);
        NEXT_AFTER(interrupt_after_halt);

    ALU_ROW(80, 81, 82, 83, 84, 85, 86, 87, do_add_byte)
    ALU_ROW(88, 89, 8A, 8B, 8C, 8D, 8E, 8F, do_adc_byte)
    ALU_ROW(90, 91, 92, 93, 94, 95, 96, 97, do_sub_byte)
    ALU_ROW(98, 99, 9A, 9B, 9C, 9D, 9E, 9F, do_sbc_byte)
    ALU_ROW(A0, A1, A2, A3, A4, A5, A6, A7, do_and_byte)
    ALU_ROW(A8, A9, AA, AB, AC, AD, AE, AF, do_xor_byte)
    ALU_ROW(B0, B1, B2, B3, B4, B5, B6, B7, do_or_byte)
    ALU_ROW(B8, B9, BA, BB, BC, BD, BE, BF, do_cp)
    OP(C6) do_add_byte(FETCH()); T(7); NEXT;
    OP(CE) do_adc_byte(FETCH()); T(7); NEXT;
    OP(D6) do_sub_byte(FETCH()); T(7); NEXT;
    OP(DE) do_sbc_byte(FETCH()); T(7); NEXT;
    OP(E6) do_and_byte(FETCH()); T(7); NEXT;
    OP(EE) do_xor_byte(FETCH()); T(7); NEXT;
    OP(F6) do_or_byte(FETCH()); T(7); NEXT;
    OP(FE) do_cp(FETCH()); T(7); NEXT;

    RET_CC(C0, COND_NZ)
    RET_CC(C8, COND_Z)
    RET_CC(D0, COND_NC)
    RET_CC(D8, COND_C)
    RET_CC(E0, COND_PO)
    RET_CC(E8, COND_PE)
    RET_CC(F0, COND_P)
    RET_CC(F8, COND_M)
    OP(C9) POP(pc); T(10); NEXT;
    OP(C1) POP(z80_state.bc); T(10); NEXT;
    OP(D1) POP(z80_state.de); T(10); NEXT;
    OP(E1) POP(z80_state.hl); T(10); NEXT;
    OP(F1) POP(z80_state.af); T(10); NEXT;
    OP(C5) PUSH(z80_state.bc); T(11); NEXT;
    OP(D5) PUSH(z80_state.de); T(11); NEXT;
    OP(E5) PUSH(z80_state.hl); T(11); NEXT;
    OP(F5) PUSH(z80_state.af); T(11); NEXT;
    JP_CC(C2, COND_NZ)
    JP_CC(CA, COND_Z)
    JP_CC(D2, COND_NC)
    JP_CC(DA, COND_C)
    JP_CC(E2, COND_PO)
    JP_CC(EA, COND_PE)
    JP_CC(F2, COND_P)
    JP_CC(FA, COND_M)
    OP(C3) pc = uint16_t(FETCH16_AT(pc)); T(10); NEXT;
    CALL_CC(C4, COND_NZ)
    CALL_CC(CC, COND_Z)
    CALL_CC(D4, COND_NC)
    CALL_CC(DC, COND_C)
    CALL_CC(E4, COND_PO)
    CALL_CC(EC, COND_PE)
    CALL_CC(F4, COND_P)
    CALL_CC(FC, COND_M)
    OP(CD) {
        uint32_t target = FETCH16();
        PUSH(pc);
        pc = uint16_t(target);
        T(17);
        NEXT;
    }
    RST(C7)
    RST(CF)
    RST(D7)
    RST(DF)
    RST(E7)
    RST(EF)
    RST(F7)
    RST(FF)
    OP(D3) {
        uint32_t port = FETCH();
        STORE_CYCLES();
        z80_out(port, REG_A);
        AFTER_CALL();
        T(11);
        NEXT;
    }
    OP(DB) {
        uint32_t port = FETCH();
        STORE_CYCLES();
        REG_A = z80_in(port);
        AFTER_CALL();
        T(11);
        NEXT;
    }
    OP(D9) {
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
        NEXT;
    }
    OP(E3) {
        uint32_t v = READ16(z80_state.sp);
        WRITE16(z80_state.sp, z80_state.hl);
        z80_state.hl = uint16_t(v);
        T(19);
        NEXT;
    }
    OP(E9) pc = z80_state.hl; T(4); NEXT;
    OP(EB) {
        uint16_t t = z80_state.de;
        z80_state.de = z80_state.hl;
        z80_state.hl = t;
        T(4);
        NEXT;
    }
    OP(F3) z80_state.iff1 = z80_state.iff2 = 0; z80_update_pending(); T(4); NEXT;
    OP(FB)
        z80_state.iff1 = z80_state.iff2 = 1;
        z80_update_pending();
        T(4);
        NEXT_AFTER(interrupt_after_ei);
    OP(F9) z80_state.sp = z80_state.hl; T(6); NEXT;

    // The operation byte is a second fetch (counted in R) and chooses the step.
    OP(CB)
        fetches++;
        opcode = FETCH_AT(pc);
        pc++;
        goto* cb_dispatch[opcode];
    CB_OPS(0) CB_OPS(1) CB_OPS(2) CB_OPS(3) CB_OPS(4) CB_OPS(5) CB_OPS(6) CB_OPS(7)
    CB_OPS(8) CB_OPS(9) CB_OPS(A) CB_OPS(B) CB_OPS(C) CB_OPS(D) CB_OPS(E) CB_OPS(F)
    OP(DD)
        fetches++;
        z80_state.pc = pc;
        STORE_CYCLES();
        do_indexed_instruction(z80_state.ix);
        pc = z80_state.pc;
        AFTER_CALL();
        NEXT;
    OP(FD)
        fetches++;
        z80_state.pc = pc;
        STORE_CYCLES();
        do_indexed_instruction(z80_state.iy);
        pc = z80_state.pc;
        AFTER_CALL();
        NEXT;
    OP(ED)
        fetches++;
        fold_r();
        z80_state.pc = pc;
        STORE_CYCLES();
        do_ED_instruction();
        z80_update_pending(); // RETN restores iff1; a trap may reach any device
        pc = z80_state.pc;
        AFTER_CALL();
        NEXT;

    // An interrupt may be due after an instruction: accept what may be accepted, then go on
    // as after any instruction.
interrupt_after_other:
    z80_state.pc = pc;
    STORE_CYCLES();
    fold_r();
    accept_interrupt(Ended::other);
    pc = z80_state.pc;
    AFTER_CALL();
    goto check_budget;
interrupt_after_halt:
    z80_state.pc = pc;
    STORE_CYCLES();
    fold_r();
    accept_interrupt(Ended::halt);
    pc = z80_state.pc;
    AFTER_CALL();
    goto check_budget;
interrupt_after_ei:
    z80_state.pc = pc;
    STORE_CYCLES();
    fold_r();
    accept_interrupt(Ended::ei);
    pc = z80_state.pc;
    AFTER_CALL();
check_budget:
    if (cycles < end) DISPATCH();
    goto out;

breakpoint_hit:
    z80_state.breakpoint_hit = 1;
out:
    z80_state.pc = pc;
    STORE_CYCLES();
    fold_r();
    return budget - int32_t(cycles - start);
#undef DISPATCH
#undef NEXT_AFTER
}
} // namespace

int32_t z80_run(int32_t budget_cycles) {
    if (z80_state.track_instruction_start) {
        if (z80_state.breakpoint_enabled) return run_loop<true, true, false>(budget_cycles);
        return run_loop<false, true, false>(budget_cycles);
    }
    if (z80_state.breakpoint_enabled) return run_loop<true, false, false>(budget_cycles);
    if (memory_flat) return run_loop<false, false, true>(budget_cycles);
    return run_loop<false, false, false>(budget_cycles);
}
