// SPDX-License-Identifier: GPL-3.0-or-later
// The processor on flat memory: the execution loop and its budget, R, HALT, the ALU flags,
// the prefixed groups' corner cases, interrupt and NMI acceptance, and the breakpoint.
#define FLAT_MEMORY_LOG
#include <gtest/gtest.h>

#include <vector>

#include "tests/cpu/flat_memory.h"

namespace {
// P/V is one bit with two meanings: overflow after arithmetic and parity after logic, shifts, DAA
// and port input. F5 and F3 are the undocumented bits 5 and 3, which the tables below check along
// with the documented flags.
constexpr uint8_t S = 0x80, Z = 0x40, F5 = 0x20, H = 0x10, F3 = 0x08, PV = 0x04, N = 0x02,
                  C = 0x01;

// af holds A in the high byte and F in the low one, so A needs the shift and F just the narrowing
// cast.
uint8_t reg_a() { return uint8_t(z80_state.af >> 8); }
uint8_t reg_f() { return uint8_t(z80_state.af); }

// The processor, its memory, the ports and the logs are globals, so nothing is isolated by the
// fixture object itself. Table tests therefore call SetUp() again at the top of each pass. Where a
// loop leaves that out, state is meant to carry over from one case to the next.
class Cpu : public ::testing::Test {
protected:
    // z80_init does not replace the explicit clearing here, since a reset keeps the general
    // registers. SP at F000h puts the first pushed word at EFFEh and EFFFh, which is where the
    // interrupt tests look for the return address. The alternate registers are not set, so a test
    // that depends on them must do so itself.
    void SetUp() override {
        flat_clear();
        flat_log_memory = false;
        flat_log_ports = false;
        z80_init(2216750);
        z80_state.bc = z80_state.de = z80_state.hl = 0;
        z80_state.ix = z80_state.iy = 0;
        z80_state.sp = 0xF000;
    }
    // Writes straight into the array, so loading a program leaves no entry in the access log. The
    // address wraps at 16 bits: two bytes loaded at FFFFh land at FFFFh and 0000h.
    void load(uint32_t addr, const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) flat_memory[addr++ & 0xFFFF] = b;
    }
    // Runs one instruction (budget 0) and returns the T-states it took.
    uint64_t step() {
        // The difference of the cycle counter also takes in an interrupt or NMI accepted right
        // after the instruction. A repeating LDIR with irq up, for example, gives 21 + 13 = 34.
        uint64_t before = z80_state.cycles;
        z80_run(0);
        return z80_state.cycles - before;
    }
};

// ---- The execution loop ----

TEST_F(Cpu, BudgetRunsWholeInstructionsAndReturnsTheOvershoot) {
    // At least one instruction runs even with a zero or negative budget, and another follows while
    // something is left. A budget of 10 goes 6, 2, -2 and stops after three NOPs; a budget of 8
    // ends exactly at 0 after two. The largest case needs 11084 NOPs: 11084 * 4 = 44336, one more
    // than the budget.
    struct Case {
        int32_t budget;
        int32_t left;
        uint16_t pc_after; // NOPs from 0000h: pc counts the instructions run
    } cases[] = {
        {0, -4, 1}, {-7, -11, 1}, {1, -3, 1}, {8, 0, 2}, {10, -2, 3}, {44335, -1, 11084},
    };
    // Memory stays all NOPs, so resetting pc is enough between cases. The cycle counter keeps
    // running, hence the difference against before.
    for (const Case& c : cases) {
        z80_state.pc = 0;
        uint64_t before = z80_state.cycles;
        EXPECT_EQ(z80_run(c.budget), c.left) << "budget " << c.budget;
        EXPECT_EQ(z80_state.pc, c.pc_after) << "budget " << c.budget;
        EXPECT_EQ(z80_state.cycles - before, uint64_t(c.pc_after) * 4);
    }
}

// The opcode sits in the last byte of memory and its operand in the first, so pc has to wrap
// between the two fetches and end at 1.
TEST_F(Cpu, FetchAtFFFFContinuesAtZero) {
    z80_state.pc = 0xFFFF;
    load(0xFFFF, {0x3E});
    load(0x0000, {0x5A}); // LD A,5Ah across the wrap
    EXPECT_EQ(step(), 7u);
    EXPECT_EQ(reg_a(), 0x5A);
    EXPECT_EQ(z80_state.pc, 1);
}

// Each register gets its own value beforehand, so a register that was cleared or mixed up with
// another would show.
TEST_F(Cpu, ResetKeepsTheGeneralRegistersAndTheCycleCounter) {
    z80_state.bc = 0x1234;
    z80_state.de = 0x2345;
    z80_state.hl = 0x3456;
    z80_state.ix = 0x4567;
    z80_state.iy = 0x5678;
    z80_state.af_alt = 0x6789;
    z80_state.hl_alt = 0x789A;
    z80_state.pc = 0x4000;
    z80_state.i = 0x12;
    z80_state.r = 0x34;
    z80_state.iff1 = z80_state.iff2 = 1;
    z80_state.im = 2;
    z80_state.irq = z80_state.nmi = z80_state.nmi_in_service = 1;
    z80_state.cycles = 123456789;
    z80_reset();
    EXPECT_EQ(z80_state.af, 0xFFFF);
    EXPECT_EQ(z80_state.sp, 0xFFFF);
    EXPECT_EQ(z80_state.pc, 0);
    // Joined with OR, the fields give 0 just when each of them is 0, so one check covers the
    // group.
    EXPECT_EQ(z80_state.i | z80_state.r | z80_state.iff1 | z80_state.iff2 | z80_state.im, 0);
    EXPECT_EQ(z80_state.irq | z80_state.nmi | z80_state.nmi_in_service, 0u);
    EXPECT_EQ(z80_state.bc, 0x1234);
    EXPECT_EQ(z80_state.de, 0x2345);
    EXPECT_EQ(z80_state.hl, 0x3456);
    EXPECT_EQ(z80_state.ix, 0x4567);
    EXPECT_EQ(z80_state.iy, 0x5678);
    EXPECT_EQ(z80_state.af_alt, 0x6789);
    EXPECT_EQ(z80_state.hl_alt, 0x789A);
    EXPECT_EQ(z80_state.cycles, 123456789u);
}

TEST_F(Cpu, InitDerivesCyclesPerLineAndClearsTheBreakpoint) {
    // SetUp() leaves the breakpoint off, so this call switches it on. Without it the checks below
    // would also pass if z80_init left the breakpoint alone.
    z80_cpu_set_breakpoint(0x1234);
    z80_init(2216750);
    EXPECT_EQ(z80_state.clock, 2216750u);
    EXPECT_EQ(z80_state.cycles_per_line, 141u);
    EXPECT_EQ(z80_state.breakpoint, 0xFFFF);
    EXPECT_EQ(z80_state.breakpoint_enabled, 0u);
}

// Bit 7 of R never changes by counting: FFh goes to 80h and 7Fh to 00h. In a DD CB instruction the
// two prefixes count, while the displacement and the final opcode do not. A DD in front of a NOP
// gives three, because the NOP is counted once behind the prefix and again when it runs by itself.
TEST_F(Cpu, RCountsFetchesInItsLowSevenBits) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint8_t r_before, r_after;
        uint16_t pc_after; // run until pc reaches it
    } cases[] = {
        {"NOP from FFh", {0x00}, 0xFF, 0x80, 1},
        {"NOP from 7Fh", {0x00}, 0x7F, 0x00, 1},
        {"CB prefix", {0xCB, 0x00}, 0x10, 0x12, 2},
        {"ED prefix", {0xED, 0x44}, 0x10, 0x12, 2},
        {"DD CB counts two", {0xDD, 0xCB, 0x01, 0x06}, 0x10, 0x12, 4},
        {"DD before NOP counts three", {0xDD, 0x00}, 0x10, 0x13, 2},
        {"undefined ED counts two", {0xED, 0x77}, 0xFE, 0x80, 2},
    };
    // The run goes on until pc reaches pc_after because DD 00 takes two executions, the other
    // cases one.
    for (const Case& c : cases) {
        SetUp();
        load(0, c.code);
        z80_state.r = c.r_before;
        while (z80_state.pc != c.pc_after) z80_run(0);
        EXPECT_EQ(z80_state.r, c.r_after) << c.what;
    }
}

TEST_F(Cpu, HaltWithInterruptsOffRepeatsForever) {
    // HALT leaves pc on itself and is fetched again every 4 T-states, so a budget of 400 gives 100
    // fetches and R = 100. The raised irq must not end it while iff1 is 0.
    load(0x100, {0x76});
    z80_state.pc = 0x100;
    z80_state.r = 0;
    z80_state.irq = 1; // masked: iff1 is 0
    uint64_t before = z80_state.cycles;
    EXPECT_EQ(z80_run(400), 0);
    EXPECT_EQ(z80_state.cycles - before, 400u);
    EXPECT_EQ(z80_state.pc, 0x100);
    EXPECT_EQ(z80_state.r, 100);
}

// The log must hold a single access, the opcode fetch, although pc still moves past the operand. A
// core that read the address first and then tested the condition would take the same time but fail
// here.
TEST_F(Cpu, ConditionalJumpAndCallNotTakenDoNotReadTheirOperand) {
    struct Case {
        const char* what;
        uint8_t opcode;
        uint8_t f;
        uint64_t t_states;
    } cases[] = {
        {"JP NZ with Z set", 0xC2, Z, 10},      {"JP C with C clear", 0xDA, 0, 10},
        {"CALL Z with Z clear", 0xCC, 0, 10},   {"CALL M with S clear", 0xFC, 0, 10},
        {"JR NZ with Z set", 0x20, Z, 7},       {"CALL PE with P/V clear", 0xEC, 0, 10},
    };
    for (const Case& c : cases) {
        SetUp();
        load(0x200, {c.opcode, 0x34, 0x12});
        z80_state.pc = 0x200;
        z80_state.af = c.f;
        flat_log_memory = true;
        EXPECT_EQ(step(), c.t_states) << c.what;
        flat_log_memory = false;
        ASSERT_EQ(flat_accesses.size(), 1u) << c.what << ": only the opcode is read";
        // JR has one operand byte and JP and CALL have two, so pc ends at 202h or 203h.
        EXPECT_EQ(z80_state.pc, c.opcode == 0x20 ? 0x202 : 0x203) << c.what;
        // An untaken CALL must not push anything.
        EXPECT_EQ(z80_state.sp, 0xF000) << c.what;
    }
}

// The f column sets up the condition: with F = 0, C0h (RET NZ) is taken and C8h (RET Z) is not.
// DJNZ starts with B = 0 from SetUp(), which decrements to FFh and therefore jumps.
TEST_F(Cpu, BaseInstructionTStates) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint8_t f;
        uint64_t t_states;
    } cases[] = {
        {"JR taken", {0x18, 0x00}, 0, 12},         {"JR NZ taken", {0x20, 0x00}, 0, 12},
        {"DJNZ taken (B 0 -> FFh)", {0x10, 0x00}, 0, 13},
        {"JP cc taken", {0xCA, 0x00, 0x00}, Z, 10}, {"CALL cc taken", {0xC4, 0, 0}, 0, 17},
        {"RET cc taken", {0xC0}, 0, 11},            {"RET cc not taken", {0xC8}, 0, 5},
        {"RST 38h", {0xFF}, 0, 11},                 {"EX (SP),HL", {0xE3}, 0, 19},
        {"IN A,(n)", {0xDB, 0xFE}, 0, 11},          {"OUT (n),A", {0xD3, 0xFE}, 0, 11},
        {"INC (HL)", {0x34}, 0, 11},                {"LD (HL),n", {0x36, 0x00}, 0, 10},
        {"ADD HL,BC", {0x09}, 0, 11},               {"INC BC", {0x03}, 0, 6},
        {"LD SP,HL", {0xF9}, 0, 6},                 {"LD (nn),HL", {0x22, 0, 0x80}, 0, 16},
        {"LD A,(nn)", {0x3A, 0, 0x80}, 0, 13},      {"PUSH BC", {0xC5}, 0, 11},
        {"POP BC", {0xC1}, 0, 10},                  {"JP (HL)", {0xE9}, 0, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        // The code sits at 200h because HL is 0 in these cases: INC (HL) and LD (HL),n write to
        // address 0 and must not hit the instruction under test.
        load(0x200, c.code);
        z80_state.pc = 0x200;
        z80_state.af = c.f;
        EXPECT_EQ(step(), c.t_states) << c.what;
    }
}

// ---- ALU and flags ----

struct AluCase {
    // Printed with a failed check, since the loop gives no other hint which row it was on.
    const char* what;
    std::vector<uint8_t> code; // run to its end
    // A and F before the code runs; the two fields after them are the values expected at its end.
    uint8_t a, f;
    uint8_t a_after, f_after;
    // The defaults let rows that use just A and F leave these out. HL points well away from the
    // code at 0000h, so storing at_hl does not overwrite it.
    uint16_t hl = 0x8000, de = 0, bc = 0;
    uint8_t at_hl = 0; // the byte at HL
};

// Some rows need a second instruction to show the result. RL (HL) is followed by 7Eh, LD A,(HL),
// which brings the rotated byte into A without touching F. The DAA rows first add or subtract to
// get real H and C flags: 09h + 09h gives 12h with H set, and DAA adds 6 to reach 18h.
TEST_F(Cpu, AluResultsAndFlags) {
    const AluCase cases[] = {
        {"ADD A,7Fh to 01h", {0xC6, 0x7F}, 0x01, 0, 0x80, S | H | PV},
        {"ADC A,FFh to FFh with carry", {0xCE, 0xFF}, 0xFF, C, 0xFF, S | F5 | H | F3 | C},
        {"SUB 01h from 80h", {0xD6, 0x01}, 0x80, 0, 0x7F, F5 | H | F3 | PV | N},
        {"SBC A,00h from 00h with carry", {0xDE, 0x00}, 0x00, C, 0xFF, S | F5 | H | F3 | N | C},
        {"CP 28h with 00h takes bits 5 and 3 from the operand", {0xFE, 0x28}, 0x00, 0, 0x00,
         S | F5 | H | F3 | N | C},
        {"CP equal", {0xFE, 0x42}, 0x42, 0, 0x42, Z | N},
        {"NEG of 80h", {0xED, 0x44}, 0x80, 0, 0x80, S | PV | N | C},
        {"NEG of 00h", {0xED, 0x44}, 0x00, C, 0x00, Z | N},
        {"NEG of 01h", {0xED, 0x44}, 0x01, 0, 0xFF, S | F5 | H | F3 | N | C},
        {"INC of 7Fh keeps C", {0x3C}, 0x7F, C, 0x80, S | H | PV | C},
        {"DEC of 80h keeps C", {0x3D}, 0x80, 0, 0x7F, F5 | H | F3 | PV | N},
        {"INC of FFh", {0x3C}, 0xFF, 0, 0x00, Z | H},
        {"DEC of 01h", {0x3D}, 0x01, C, 0x00, Z | N | C},
        {"AND gives H and parity", {0xE6, 0x0F}, 0xF0, C, 0x00, Z | H | PV},
        {"OR", {0xF6, 0x01}, 0x80, C | N | H, 0x81, S | PV},
        {"XOR A", {0xAF}, 0x5A, 0xFF, 0x00, Z | PV},
        {"DAA after 09h + 09h", {0xC6, 0x09, 0x27}, 0x09, 0, 0x18, F3 | PV},
        {"DAA after 10h - 01h", {0xD6, 0x01, 0x27}, 0x10, 0, 0x09, F3 | PV | N},
        {"DAA of 9Ah after an addition", {0x27}, 0x9A, 0, 0x00, Z | H | PV | C},
        {"DAA of 99h with carry", {0x27}, 0x99, C, 0xF9, S | F5 | F3 | PV | C},
        {"DAA after a subtraction with H, low nibble 6", {0x27}, 0x26, H | N, 0x20, F5 | N},
        {"CPL", {0x2F}, 0x00, C, 0xFF, F5 | H | F3 | N | C},
        {"SCF takes bits 5 and 3 from A", {0x37}, 0x28, S | Z | PV | H | N, 0x28,
         S | Z | F5 | F3 | PV | C},
        {"CCF moves C to H", {0x3F}, 0x00, C, 0x00, H},
        {"RLCA", {0x07}, 0x81, S | Z | PV | H | N, 0x03, S | Z | PV | C},
        {"RRA brings C in", {0x1F}, 0x01, C, 0x80, C},
        {"SLIA A of 80h", {0xCB, 0x37}, 0x80, 0, 0x01, C},
        {"SRA A of 81h", {0xCB, 0x2F}, 0x81, 0, 0xC0, S | PV | C},
        {"RL (HL) through C", {0xCB, 0x16, 0x7E}, 0x00, C, 0x01, 0, 0x8000, 0, 0, 0x00},
        {"BIT 7,A of 80h", {0xCB, 0x7F}, 0x80, C, 0x80, S | H | C},
        {"BIT 0,A of 28h copies bits 5 and 3", {0xCB, 0x47}, 0x28, 0, 0x28, Z | F5 | H | F3 | PV},
        {"BIT 3,(HL) leaves bits 5 and 3 at 0", {0xCB, 0x5E}, 0x00, 0, 0x00, H, 0x8000, 0, 0,
         0x28},
        {"ADD HL,DE at the bit 11 carry", {0x19}, 0x00, S | Z | PV | N, 0x00, S | Z | H | PV,
         0x0FFF, 0x0001},
        {"ADD HL,DE copies bits 5 and 3 from the high byte", {0x19}, 0x00, 0, 0x00, F5 | F3,
         0x2800, 0x0000},
        {"ADC HL,DE overflows", {0xED, 0x5A}, 0x00, 0, 0x00, S | H | PV, 0x7FFF, 0x0001},
        {"SBC HL,DE of equal values", {0xED, 0x52}, 0x00, 0, 0x00, Z | N, 0x1234, 0x1234},
        {"SBC HL,DE borrows", {0xED, 0x52}, 0x00, C, 0x00, S | F5 | H | F3 | N | C, 0x1000,
         0x1000},
        {"RLD", {0xED, 0x6F}, 0x12, C, 0x13, C, 0x8000, 0, 0, 0x34},
        {"RRD", {0xED, 0x67}, 0x80, 0, 0x84, S | PV, 0x8000, 0, 0, 0x34},
    };
    // pc starts at 0 after SetUp(), and the run ends when it has passed the last byte of the row's
    // code.
    for (const AluCase& c : cases) {
        SetUp();
        load(0, c.code);
        z80_state.af = uint16_t(c.a << 8 | c.f);
        z80_state.hl = c.hl;
        z80_state.de = c.de;
        z80_state.bc = c.bc;
        flat_memory[c.hl] = c.at_hl;
        while (z80_state.pc < c.code.size()) z80_run(0);
        EXPECT_EQ(reg_a(), c.a_after) << c.what;
        EXPECT_EQ(reg_f(), c.f_after) << c.what;
    }
    // The results left in memory and HL by the last group.
    SetUp();
    // RLD moves three nibbles in a ring: with A = 12h and 34h in memory, the 3 goes into A (13h),
    // the 4 moves up and the 2 from A comes in below, leaving 42h. The table saw just the A side
    // of this.
    load(0, {0xED, 0x6F});
    z80_state.af = 0x1200;
    z80_state.hl = 0x8000;
    flat_memory[0x8000] = 0x34;
    step();
    EXPECT_EQ(flat_memory[0x8000], 0x42);
    // No SetUp() here: the new opcode overwrites the ED at address 0 and pc is moved back, so a
    // single step runs ADD HL,DE.
    load(0, {0x19});
    z80_state.pc = 0;
    z80_state.hl = 0x0FFF;
    z80_state.de = 0x0001;
    step();
    EXPECT_EQ(z80_state.hl, 0x1000);
}

// C is set beforehand and must survive, while H and N must come out 0 and P/V must equal iff2.
// Running both values of iff2 rules out a constant P/V.
TEST_F(Cpu, LdAiAndLdArCopyIff2IntoParity) {
    for (uint8_t iff2 : {0, 1}) {
        for (uint8_t op : {0x57, 0x5F}) {
            SetUp();
            load(0, {0xED, op});
            z80_state.i = 0x80;
            z80_state.iff2 = iff2;
            z80_state.af = 0x0001;
            step();
            // R is read after the step, so the expected value includes the two fetches of LD A,R
            // itself: the instruction must load R as already counted.
            uint8_t expected_a = op == 0x57 ? 0x80 : z80_state.r;
            EXPECT_EQ(reg_a(), expected_a);
            EXPECT_EQ(reg_f() & (PV | H | N | C), (iff2 ? PV : 0) | C) << int(op);
        }
    }
}

// The first row starts with all flags set and reads 00h: S, H and N go, Z and P/V come from the
// value, and bits 5 and 3 and C stay. The other rows read 80h, with odd parity, and 03h, with even
// parity.
TEST_F(Cpu, InRegisterFromCKeepsCarryAndBits5And3) {
    struct Case {
        uint8_t value, f_before, f_after;
    } cases[] = {
        {0x00, 0xFF, Z | F5 | F3 | PV | C},
        {0x80, 0x00, S},
        {0x03, N | H, PV},
    };
    for (const Case& c : cases) {
        SetUp();
        load(0, {0xED, 0x50}); // IN D,(C)
        // B is nonzero so that a core putting it on the upper half of the port address would log
        // 12FEh instead of FEh.
        z80_state.bc = 0x12FE;
        flat_ports[0xFE] = c.value;
        z80_state.af = c.f_before;
        flat_log_ports = true;
        EXPECT_EQ(step(), 12u);
        EXPECT_EQ(z80_state.de >> 8, c.value);
        EXPECT_EQ(reg_f(), c.f_after) << int(c.value);
        ASSERT_EQ(flat_port_reads.size(), 1u);
        EXPECT_EQ(flat_port_reads[0], 0xFEu) << "the port is C alone, whatever B holds";
    }
}

// ---- Prefixed groups ----

TEST_F(Cpu, IndexPrefixBeforeAnOpcodeWithoutIndexedFormIsAFourStateNop) {
    // The prefix is an execution of its own: pc stops at 1 and the NOP follows in the next step. R
    // ends at 3 because the first step also counts the opcode it looked at, and the second fetches
    // that opcode again.
    load(0, {0xDD, 0x00});
    z80_state.r = 0;
    uint64_t t = step();
    EXPECT_EQ(t, 4u);
    EXPECT_EQ(z80_state.pc, 1);
    t += step();
    EXPECT_EQ(t, 8u);
    EXPECT_EQ(z80_state.pc, 2);
    EXPECT_EQ(z80_state.r, 3);

    SetUp();
    load(0, {0xDD, 0xDD, 0x21, 0x34, 0x12}); // the first DD idles, the second loads IX
    EXPECT_EQ(step(), 4u);
    EXPECT_EQ(step(), 14u);
    EXPECT_EQ(z80_state.ix, 0x1234);
    EXPECT_EQ(z80_state.pc, 5);
}

// The full register set is compared after each row, so a write to the wrong place shows as well as
// a missing one. RLC turns 81h into 03h; its form with register code 0 also puts 03h into B,
// giving BC = 0300h. With a memory operand, H means the real H; without one, it means the high
// byte of the index register.
TEST_F(Cpu, IndexedInstructions) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint64_t t_states;
        uint16_t bc, hl, ix, iy; // after
        uint8_t at_8005;         // memory at 8005h after
    } cases[] = {
        // IY = IX = 8000h, B = 11h, H = 22h, (8005h) = 81h before each case.
        {"RLC (IY+5) keeps the registers", {0xFD, 0xCB, 0x05, 0x06}, 23, 0x1100, 0x2200,
         0x8000, 0x8000, 0x03},
        {"RLC (IY+5),B copies into B", {0xFD, 0xCB, 0x05, 0x00}, 23, 0x0300, 0x2200, 0x8000,
         0x8000, 0x03},
        {"SET 1,(IX+5),H copies into the real H", {0xDD, 0xCB, 0x05, 0xCC}, 23, 0x1100,
         0x8300, 0x8000, 0x8000, 0x83},
        {"BIT 0,(IX+5) writes nothing", {0xDD, 0xCB, 0x05, 0x46}, 20, 0x1100, 0x2200, 0x8000,
         0x8000, 0x81},
        {"LD H,(IX+5) loads the real H", {0xDD, 0x66, 0x05}, 19, 0x1100, 0x8100, 0x8000, 0x8000,
         0x81},
        {"LD IXH,n", {0xDD, 0x26, 0x42}, 11, 0x1100, 0x2200, 0x4200, 0x8000, 0x81},
        {"LD IYL,B", {0xFD, 0x68}, 8, 0x1100, 0x2200, 0x8000, 0x8011, 0x81},
        {"LD (IX+5),n reads n after d", {0xDD, 0x36, 0x05, 0x99}, 19, 0x1100, 0x2200, 0x8000,
         0x8000, 0x99},
        {"INC (IX+5)", {0xDD, 0x34, 0x05}, 23, 0x1100, 0x2200, 0x8000, 0x8000, 0x82},
        {"ADD IX,IX", {0xDD, 0x29}, 15, 0x1100, 0x2200, 0x0000, 0x8000, 0x81},
        {"PUSH IX", {0xDD, 0xE5}, 15, 0x1100, 0x2200, 0x8000, 0x8000, 0x81},
        {"EX (SP),IY", {0xFD, 0xE3}, 23, 0x1100, 0x2200, 0x8000, 0x0000, 0x81},
        {"ADD A,(IX+5)", {0xDD, 0x86, 0x05}, 19, 0x1100, 0x2200, 0x8000, 0x8000, 0x81},
        {"SUB IXL", {0xDD, 0x95}, 8, 0x1100, 0x2200, 0x8000, 0x8000, 0x81},
    };
    for (const Case& c : cases) {
        SetUp();
        load(0, c.code);
        z80_state.bc = 0x1100;
        z80_state.hl = 0x2200;
        // Both index registers hold the same address, so a DD/FD mix-up shows in which of them
        // changes, not in the memory byte. EX (SP),IY ends with IY = 0 because the stack at F000h
        // is cleared memory.
        z80_state.ix = z80_state.iy = 0x8000;
        flat_memory[0x8005] = 0x81;
        EXPECT_EQ(step(), c.t_states) << c.what;
        // Each row is one execution, prefixes included; a prefix that ran by itself would leave pc
        // at 1.
        EXPECT_EQ(z80_state.pc, c.code.size()) << c.what;
        EXPECT_EQ(z80_state.bc, c.bc) << c.what;
        EXPECT_EQ(z80_state.hl, c.hl) << c.what;
        EXPECT_EQ(z80_state.ix, c.ix) << c.what;
        EXPECT_EQ(z80_state.iy, c.iy) << c.what;
        EXPECT_EQ(flat_memory[0x8005], c.at_8005) << c.what;
    }
}

TEST_F(Cpu, IndexedBitTestTakesBits5And3FromTheByteOnlyInTheUndocumentedForms) {
    struct Case {
        uint8_t op;
        uint8_t f_after;
    } cases[] = {
        {0x46, H | Z | PV},      // BIT 0,(IX+d), byte 28h: bit 0 clear, bits 5 and 3 stay 0
        {0x40, H | Z | PV | F5 | F3}, // the undocumented encoding copies them from the byte
        {0x6E, H | Z | PV},      // BIT 5,(IX+d): set
    };
    for (const Case& c : cases) {
        SetUp();
        load(0, {0xDD, 0xCB, 0x03, c.op});
        z80_state.ix = 0x9000;
        // 28h has bits 5 and 3 set and bit 0 clear, so copied bits are visible while BIT 0 still
        // gives Z. The BIT 5 row gets a zero byte, so its tested bit reads clear and Z and P/V are
        // expected too.
        flat_memory[0x9003] = c.op == 0x6E ? 0x00 : 0x28;
        z80_state.af = 0;
        EXPECT_EQ(step(), 20u);
        EXPECT_EQ(reg_f(), c.f_after) << int(c.op);
    }
}

// The displacement 80h means -128: 8080h - 80h = 8000h. In the second half FFF0h + 7Fh = 1006Fh,
// which wraps to 006Fh.
TEST_F(Cpu, DisplacementIsSigned) {
    load(0, {0xDD, 0x7E, 0x80}); // LD A,(IX-128)
    z80_state.ix = 0x8080;
    flat_memory[0x8000] = 0x5A;
    step();
    EXPECT_EQ(reg_a(), 0x5A);
    SetUp();
    load(0, {0xFD, 0x77, 0x7F}); // LD (IY+127),A with a wrap at 16 bits
    z80_state.iy = 0xFFF0;
    z80_state.af = 0x3300;
    step();
    EXPECT_EQ(flat_memory[0x006F], 0x33);
}

// In this core ED 45 copies iff2 into iff1, while 4Dh, 55h and 7Dh return without touching it.
// iff1 starts at 0 and iff2 at 1 so that the copy can be seen.
TEST_F(Cpu, ReturnsFromInterrupts) {
    struct Case {
        uint8_t op;
        uint8_t iff1_after;
    } cases[] = {{0x45, 1}, {0x4D, 0}, {0x55, 0}, {0x7D, 0}};
    for (const Case& c : cases) {
        SetUp();
        load(0, {0xED, c.op});
        z80_state.sp = 0x9000;
        load(0x9000, {0x34, 0x12});
        z80_state.iff1 = 0;
        z80_state.iff2 = 1;
        EXPECT_EQ(step(), 14u);
        EXPECT_EQ(z80_state.pc, 0x1234);
        EXPECT_EQ(z80_state.sp, 0x9002);
        EXPECT_EQ(z80_state.iff1, c.iff1_after) << int(c.op);
        EXPECT_EQ(z80_state.iff2, 1);
    }
}

// The opcode is skipped and both fetches count in R, but no T-states are charged, so z80_run(0)
// returns exactly 0. im is set to 2 because a few of these codes lie close to the IM group and
// must not be decoded as part of it.
TEST_F(Cpu, UndefinedEdOpcodesChangeNothingAndTakeNoTime) {
    for (uint8_t op : {0x4E, 0x6E, 0x77, 0x7F, 0x80, 0xA4, 0xBF, 0xFF, 0x3F}) {
        SetUp();
        load(0, {0xED, op});
        z80_state.af = 0x1234;
        z80_state.im = 2;
        z80_state.r = 0;
        // A copy of the whole state, not a reference, so it still holds the old values after the
        // run.
        Z80State before = z80_state;
        EXPECT_EQ(z80_run(0), 0) << int(op);
        EXPECT_EQ(z80_state.pc, 2) << int(op);
        EXPECT_EQ(z80_state.r, 2) << int(op);
        EXPECT_EQ(z80_state.af, before.af);
        EXPECT_EQ(z80_state.im, 2);
        EXPECT_EQ(z80_state.cycles, before.cycles);
    }
}

// Memory holding nothing but undefined ED pairs takes no time to run; the budget must still
// end, or a frame on such a ROM image would never finish.
TEST_F(Cpu, RunOfTimelessEdOpcodesStillEndsItsBudget) {
    for (uint32_t a = 0; a < 0x10000; a += 2) load(a, {0xED, 0xFF});
    uint64_t before = z80_state.cycles;
    // The return value is just bounded, not fixed, as the amount of overshoot does not matter
    // here. What counts is that z80_run returns and that the cycle counter has moved on by the
    // full budget, although one such opcode alone adds nothing.
    EXPECT_LE(z80_run(44335), 0);
    EXPECT_GE(z80_state.cycles - before, 44335u);
}

TEST_F(Cpu, InterruptModesAndRegisterLoads) {
    struct Case {
        uint8_t op;
        uint8_t im;
    } cases[] = {{0x46, 0}, {0x66, 0}, {0x56, 1}, {0x76, 1}, {0x5E, 2}, {0x7E, 2}};
    for (const Case& c : cases) {
        SetUp();
        load(0, {0xED, c.op});
        // 3 is no valid mode, so a row that leaves im unchanged fails even when it expects mode 0.
        z80_state.im = 3;
        EXPECT_EQ(step(), 8u);
        EXPECT_EQ(z80_state.im, c.im) << int(c.op);
    }
    // R is checked between the two steps because the fetches of LD I,A would count it on. The
    // value C3h must arrive exactly, so the write comes after the counting of LD R,A's own
    // fetches.
    load(0, {0xED, 0x4F, 0xED, 0x47}); // LD R,A keeps bit 7 as written; LD I,A
    z80_state.pc = 0;
    z80_state.af = 0xC300;
    EXPECT_EQ(step(), 9u);
    EXPECT_EQ(z80_state.r, 0xC3);
    step();
    EXPECT_EQ(z80_state.i, 0xC3);
}

TEST_F(Cpu, EmulatorTrapsCallTheHandlerBehindTheTwoBytes) {
    // Static, so the lambda below can use it without a capture.
    static uint16_t pc_seen;
    for (uint8_t n : {0x00, 0x05, 0x0C}) {
        SetUp();
        load(0x300, {0xED, n});
        z80_state.pc = 0x300;
        // The handler must find pc already behind the two bytes, 302h for code at 300h, and a pc
        // it sets must not be overwritten afterwards. The CP/M harness depends on the first rule:
        // the RET behind its BDOS trap is what runs next.
        flat_trap_hook = [](uint32_t k) {
            pc_seen = z80_state.pc;
            flat_traps.push_back(k);
            z80_state.pc = 0x4000; // a trap may move pc
        };
        EXPECT_EQ(step(), 0u);
        ASSERT_EQ(flat_traps.size(), 1u);
        EXPECT_EQ(flat_traps[0], n);
        EXPECT_EQ(pc_seen, 0x302);
        EXPECT_EQ(z80_state.pc, 0x4000);
    }
    SetUp();
    load(0, {0xED, 0x0D}); // just past the range: an undefined opcode
    step();
    EXPECT_TRUE(flat_traps.empty());
}

// A repeating transfer leaves pc on the ED byte, so each execution is a full instruction of 21
// T-states and the last one takes 16. F starts as FFh to show when the flags change: not before
// the final transfer, which clears H and N, and P/V as BC has reached 0, and keeps S, Z and C.
TEST_F(Cpu, LdirRunsOneTransferPerExecution) {
    load(0x100, {0xED, 0xB0});
    load(0x8000, {1, 2, 3});
    z80_state.pc = 0x100;
    z80_state.hl = 0x8000;
    z80_state.de = 0x9000;
    z80_state.bc = 3;
    z80_state.af = 0x00FF;
    std::vector<uint64_t> times;
    times.push_back(step());
    EXPECT_EQ(z80_state.pc, 0x100);
    EXPECT_EQ(reg_f(), 0xFF) << "F is untouched while the transfer repeats";
    times.push_back(step());
    times.push_back(step());
    EXPECT_EQ(times, (std::vector<uint64_t>{21, 21, 16}));
    EXPECT_EQ(z80_state.pc, 0x102);
    EXPECT_EQ(z80_state.bc, 0);
    EXPECT_EQ(z80_state.hl, 0x8003);
    EXPECT_EQ(z80_state.de, 0x9003);
    EXPECT_EQ(flat_memory[0x9002], 3);
    EXPECT_EQ(reg_f() & (PV | H | N), 0);
    EXPECT_EQ(reg_f() & (S | Z | C), S | Z | C);
}

TEST_F(Cpu, LddAndLdiFlags) {
    load(0, {0xED, 0xA8}); // LDD: bits 3 and 5 from bits 3 and 1 of byte + A
    z80_state.hl = 0x8000;
    z80_state.de = 0x9000;
    z80_state.bc = 2;
    flat_memory[0x8000] = 0x07;
    // H and N are set so that their clearing shows. P/V is expected because BC goes from 2 to 1
    // and is not yet used up.
    z80_state.af = 0x0300 | S | C | H | N; // byte + A = 0Ah: bit 3 and bit 1 set
    EXPECT_EQ(step(), 16u);
    EXPECT_EQ(reg_f(), S | C | PV | F3 | F5);
    EXPECT_EQ(z80_state.hl, 0x7FFF);
    EXPECT_EQ(z80_state.de, 0x8FFF);
}

// P/V must be clear as BC falls to 0, and Z because the byte differs from A. The value 0Eh has
// bits 3 and 1 set; bit 3 goes to F3 and bit 1 to F5. C is set beforehand and must survive the
// comparison.
TEST_F(Cpu, CpiFlagsTakeBits5And3FromTheResultMinusH) {
    load(0, {0xED, 0xA1});
    z80_state.af = 0x1000 | C;
    z80_state.hl = 0x8000;
    z80_state.bc = 1;
    flat_memory[0x8000] = 0x01; // 10h - 01h = 0Fh with H; n = 0Eh
    EXPECT_EQ(step(), 16u);
    EXPECT_EQ(reg_f(), H | N | C | F3 | F5);
    EXPECT_EQ(z80_state.hl, 0x8001);
    EXPECT_EQ(z80_state.bc, 0);
}

// Unlike LDIR, the whole search runs inside one step, so it can overshoot a budget by far. Each
// comparison takes 21 T-states except the last, which takes 16, hence the minus 5. With BC = 0 the
// search goes once around memory and HL comes back to 8000h.
TEST_F(Cpu, CpirSearchesToTheEndInOneExecution) {
    load(0, {0xED, 0xB1});
    z80_state.af = 0x4200;
    z80_state.hl = 0x8000;
    z80_state.bc = 0; // 65,536 comparisons; nothing in memory is 42h
    EXPECT_EQ(step(), 65536u * 21 - 5);
    EXPECT_EQ(z80_state.bc, 0);
    EXPECT_EQ(z80_state.hl, 0x8000);
    EXPECT_EQ(z80_state.pc, 2);
    EXPECT_EQ(reg_f() & (Z | PV | N), N);

    SetUp();
    load(0, {0xED, 0xB9}); // CPDR finds the byte on the third comparison
    // Going down from 8000h, the search sees 00h, 00h and then 42h at 7FFEh. HL still steps past
    // the match to 7FFDh, and BC = 7 keeps P/V set.
    load(0x7FFE, {0x42, 0x00, 0x00});
    z80_state.af = 0x4200;
    z80_state.hl = 0x8000;
    z80_state.bc = 10;
    EXPECT_EQ(step(), 3u * 21 - 5);
    EXPECT_EQ(z80_state.bc, 7);
    EXPECT_EQ(z80_state.hl, 0x7FFD);
    EXPECT_EQ(reg_f() & (Z | PV | N), Z | PV | N);
}

// Like LDIR, the repeating forms make one transfer per execution. Bit 4 of the opcode tells them
// apart from the single ones: they end with B = 0 and Z set. For INI and OUTD, B drops by one and
// Z depends on whether that reached 0.
TEST_F(Cpu, BlockInputAndOutput) {
    struct Case {
        const char* what;
        uint8_t op;
        uint8_t b;
        std::vector<uint64_t> times; // per execution until pc leaves
        uint16_t hl_after;
    } cases[] = {
        {"INIR with B = 1", 0xB2, 1, {16}, 0x8001},
        {"INDR with B = 2", 0xBA, 2, {21, 16}, 0x7FFE},
        {"OTIR with B = 3", 0xB3, 3, {21, 21, 16}, 0x8003},
        {"INI", 0xA2, 2, {16}, 0x8001},
        {"OUTD", 0xAB, 1, {16}, 0x7FFF},
    };
    for (const Case& c : cases) {
        SetUp();
        load(0, {0xED, c.op});
        // 8000h holds 33h and the bytes around it differ, so the address used can be told from the
        // value. OTIR sends 33h, 44h and 55h, which is why the third write must be 55h.
        load(0x7FFE, {0x11, 0x22, 0x33, 0x44, 0x55});
        flat_ports[0x7E] = 0xA5;
        z80_state.bc = uint16_t(c.b << 8 | 0x7E);
        z80_state.hl = 0x8000;
        z80_state.af = S | C;
        flat_log_ports = true;
        // The loop that follows gives up after ten executions, so an instruction that never leaves
        // pc = 0 fails the comparison of times instead of hanging the test.
        std::vector<uint64_t> times;
        while (z80_state.pc != 2 && times.size() < 10) times.push_back(step());
        EXPECT_EQ(times, c.times) << c.what;
        EXPECT_EQ(z80_state.hl, c.hl_after) << c.what;
        EXPECT_EQ(z80_state.bc >> 8, (c.op & 0x10) ? 0 : c.b - 1) << c.what;
        EXPECT_EQ(reg_f(), S | C | N | ((c.op & 0x10) || c.b == 1 ? Z : 0)) << c.what;
        for (uint32_t p : flat_port_reads) EXPECT_EQ(p, 0x7Eu) << c.what;
        for (const FlatPortWrite& w : flat_port_writes) EXPECT_EQ(w.port, 0x7Eu) << c.what;
        if (c.op == 0xB2) {
            EXPECT_EQ(flat_memory[0x8000], 0xA5);
        }
        if (c.op == 0xB3) {
            ASSERT_EQ(flat_port_writes.size(), 3u);
            EXPECT_EQ(flat_port_writes[2].value, 0x55);
        }
    }
}

// Neither B (ABh) nor A (55h) may show up in the upper half of the logged port, for OUT (C) as
// well as for OUT (n),A. The second instruction sends 0 although A holds 55h.
TEST_F(Cpu, OutUsesThePortInC) {
    load(0, {0xED, 0x79, 0xED, 0x71, 0xD3, 0x10});
    z80_state.bc = 0xAB20;
    z80_state.af = 0x5500;
    flat_log_ports = true;
    step();
    step();
    step();
    ASSERT_EQ(flat_port_writes.size(), 3u);
    EXPECT_EQ(flat_port_writes[0].port, 0x20u);
    EXPECT_EQ(flat_port_writes[0].value, 0x55);
    EXPECT_EQ(flat_port_writes[1].port, 0x20u);
    EXPECT_EQ(flat_port_writes[1].value, 0x00) << "OUT (C),0";
    EXPECT_EQ(flat_port_writes[2].port, 0x10u);
}

// ---- Interrupts ----

TEST_F(Cpu, MaskableInterruptInEachMode) {
    // Mode 0 behaves like mode 1 here and goes to 0038h. In mode 2 the vector address is I * 256 +
    // FFh = 3CFFh, so the low byte 78h comes from 3CFFh and the high byte 56h from 3D00h.
    struct Case {
        uint8_t im;
        uint16_t target;
        uint64_t t_states; // of the acceptance
    } cases[] = {{0, 0x0038, 13}, {1, 0x0038, 13}, {2, 0x5678, 19}};
    for (const Case& c : cases) {
        SetUp();
        load(0x1000, {0x00});
        load(0x3CFF, {0x78, 0x56}); // the vector of I = 3Ch straddles a page
        z80_state.pc = 0x1000;
        z80_state.i = 0x3C;
        z80_state.im = c.im;
        z80_state.iff1 = z80_state.iff2 = 1;
        z80_state.irq = 1;
        z80_state.r = 0;
        flat_log_memory = true;
        // The NOP runs first and the interrupt is taken behind it in the same call, so a zero
        // budget ends at -(4 + 13) = -17, or -23 in mode 2. The pushed address is that of the next
        // instruction, 1001h.
        EXPECT_EQ(z80_run(0), -int32_t(4 + c.t_states)) << int(c.im);
        flat_log_memory = false;
        EXPECT_EQ(z80_state.pc, c.target);
        EXPECT_EQ(z80_state.sp, 0xEFFE);
        EXPECT_EQ(flat_memory[0xEFFE] | flat_memory[0xEFFF] << 8, 0x1001);
        // Acceptance has to clear iff1, since irq stays up and would otherwise be taken again
        // straight away.
        EXPECT_EQ(z80_state.iff1 | z80_state.iff2, 0);
        EXPECT_EQ(z80_state.irq, 1u) << "the line is the device's";
        EXPECT_EQ(z80_state.r, 2);
        // The high byte of pc is pushed first.
        ASSERT_GE(flat_accesses.size(), 3u);
        // Entry 0 is the fetch of the NOP, so the two pushes are entries 1 and 2.
        EXPECT_EQ(flat_accesses[1].kind, 'w');
        EXPECT_EQ(flat_accesses[1].addr, 0xEFFFu);
        EXPECT_EQ(flat_accesses[2].addr, 0xEFFEu);
    }
}

// The NMI clears iff1 but leaves iff2, from which RETN later restores it. iff2 is set to 1 on
// purpose: iff1 then comes back as 1, which proves the copy.
TEST_F(Cpu, NmiIsTakenOncePerRaisingEvenWithInterruptsOff) {
    load(0x2000, {0x00, 0x00, 0x00});
    load(0x0066, {0xED, 0x45}); // RETN
    z80_state.pc = 0x2000;
    z80_state.iff1 = 0;
    z80_state.iff2 = 1;
    z80_state.nmi = 1;
    flat_log_memory = true;
    EXPECT_EQ(z80_run(0), -(4 + 11));
    flat_log_memory = false;
    EXPECT_EQ(z80_state.pc, 0x0066);
    EXPECT_EQ(z80_state.iff1, 0);
    EXPECT_EQ(z80_state.iff2, 1);
    // This latch is what stops a second acceptance while nmi stays 1. Neither the acceptance nor
    // RETN clears it.
    EXPECT_EQ(z80_state.nmi_in_service, 1u);
    EXPECT_EQ(flat_memory[0xEFFE] | flat_memory[0xEFFF] << 8, 0x2001);
    // The low byte goes first for an NMI.
    ASSERT_GE(flat_accesses.size(), 3u);
    EXPECT_EQ(flat_accesses[1].addr, 0xEFFEu);
    EXPECT_EQ(flat_accesses[2].addr, 0xEFFFu);

    step(); // RETN restores iff1; the latch stays, the line stays up
    EXPECT_EQ(z80_state.pc, 0x2001);
    EXPECT_EQ(z80_state.iff1, 1);
    step();
    EXPECT_EQ(z80_state.pc, 0x2002) << "no second NMI from the same raising";

    // A new NMI needs the latch cleared as well as nmi set. The step runs the NOP at 2002h and
    // then accepts.
    z80_state.nmi = 1; // the reset key again
    z80_state.nmi_in_service = 0;
    step();
    EXPECT_EQ(z80_state.pc, 0x0066);
}

TEST_F(Cpu, NmiBeatsThePendingInterrupt) {
    load(0x2000, {0x00});
    load(0x0066, {0x00, 0x00});
    z80_state.pc = 0x2000;
    z80_state.iff1 = z80_state.iff2 = 1;
    z80_state.im = 1;
    z80_state.irq = 1;
    z80_state.nmi = 1;
    // Both requests are pending after the NOP. Had the maskable one won, pc would be 0038h.
    step();
    EXPECT_EQ(z80_state.pc, 0x0066);
    step(); // iff1 is 0 now: the maskable interrupt waits
    EXPECT_EQ(z80_state.pc, 0x0067);
}

TEST_F(Cpu, EiDelaysTheInterruptByOneInstruction) {
    // pushed tells where the interrupt came in: directly after EI it would be 0001h, but the
    // instruction behind EI has to run first. After a jump it is the target, and a second EI
    // extends the delay by one more instruction.
    struct Case {
        const char* what;
        std::vector<uint8_t> code; // EI first
        uint16_t pushed;
    } cases[] = {
        {"EI; NOP", {0xFB, 0x00, 0x00}, 0x0002},
        {"EI; JP 1234h", {0xFB, 0xC3, 0x34, 0x12}, 0x1234},
        {"EI; EI; NOP", {0xFB, 0xFB, 0x00, 0x00}, 0x0003},
    };
    for (const Case& c : cases) {
        SetUp();
        load(0, c.code);
        z80_state.im = 1;
        z80_state.irq = 1;
        // Stops as soon as the handler address is reached; the limit of five runs ends the loop if
        // the interrupt is never taken.
        for (int k = 0; k < 5 && z80_state.pc != 0x0038; ++k) z80_run(0);
        EXPECT_EQ(z80_state.pc, 0x0038) << c.what;
        EXPECT_EQ(flat_memory[0xEFFE] | flat_memory[0xEFFF] << 8, c.pushed) << c.what;
    }
}

// While it waits, HALT keeps pc on itself, so the acceptance must push pc + 1 or the return would
// halt again. The first run of 40 T-states makes 10 fetches.
TEST_F(Cpu, InterruptEndsHaltAndReturnsBehindIt) {
    load(0x4000, {0x76});
    z80_state.pc = 0x4000;
    z80_state.iff1 = z80_state.iff2 = 1;
    z80_state.im = 1;
    z80_state.r = 0;
    EXPECT_EQ(z80_run(40), 0);
    EXPECT_EQ(z80_state.pc, 0x4000);
    EXPECT_EQ(z80_state.r, 10);
    z80_state.irq = 1;
    EXPECT_EQ(z80_run(0), -(4 + 13));
    EXPECT_EQ(z80_state.pc, 0x0038);
    EXPECT_EQ(flat_memory[0xEFFE] | flat_memory[0xEFFF] << 8, 0x4001);
    EXPECT_EQ(z80_state.r, 12) << "the HALT fetch and the acceptance";

    SetUp(); // and an NMI out of a HALT with interrupts off
    load(0x4000, {0x76});
    z80_state.pc = 0x4000;
    z80_state.nmi = 1;
    step();
    EXPECT_EQ(z80_state.pc, 0x0066);
    EXPECT_EQ(flat_memory[0xEFFE] | flat_memory[0xEFFF] << 8, 0x4001);
}

// The interrupt comes after a single transfer, and the pushed address is that of the ED byte
// itself. On return LDIR starts again with the registers as they stand and moves the remaining
// four bytes.
TEST_F(Cpu, InterruptAfterEachRepeatOfABlockMove) {
    load(0x100, {0xED, 0xB0});
    z80_state.pc = 0x100;
    z80_state.bc = 5;
    z80_state.hl = 0x8000;
    z80_state.de = 0x9000;
    z80_state.iff1 = z80_state.iff2 = 1;
    z80_state.im = 1;
    z80_state.irq = 1;
    EXPECT_EQ(step(), 21u + 13u);
    EXPECT_EQ(z80_state.bc, 4);
    EXPECT_EQ(flat_memory[0xEFFE] | flat_memory[0xEFFF] << 8, 0x100) << "LDIR resumes";
}

// ---- Breakpoint ----

TEST_F(Cpu, SetBreakpointTogglesOnTheSameAddressAndMovesOnAnother) {
    // The steps build on one another, so there is no SetUp() between them. The same address flips
    // the enable flag and keeps the address stored; a different address is always stored and
    // enabled.
    struct Step {
        uint32_t addr;
        uint16_t breakpoint;
        uint32_t enabled;
    } steps[] = {{0x1234, 0x1234, 1}, {0x1234, 0x1234, 0}, {0x1234, 0x1234, 1},
                 {0x2000, 0x2000, 1}, {0x2000, 0x2000, 0}, {0x3000, 0x3000, 1}};
    for (const Step& s : steps) {
        z80_cpu_set_breakpoint(s.addr);
        EXPECT_EQ(z80_state.breakpoint, s.breakpoint);
        EXPECT_EQ(z80_state.breakpoint_enabled, s.enabled) << std::hex << s.addr;
    }
}

TEST_F(Cpu, RunStopsInFrontOfAnEnabledBreakpoint) {
    // NOPs up to 0010h.
    z80_cpu_set_breakpoint(0x0010);
    // The sixteen NOPs from 0000h to 000Fh use 64 T-states, and the unused 936 come back to the
    // caller. The instruction at 0010h has not been fetched, so R is 16.
    EXPECT_EQ(z80_run(1000), 1000 - 16 * 4);
    EXPECT_EQ(z80_state.pc, 0x0010);
    EXPECT_EQ(z80_state.breakpoint_hit, 1u);
    EXPECT_EQ(z80_state.r, 16);

    // Called again on the breakpoint, it stops at once; the caller steps over it with the
    // breakpoint switched off, as the monitor does.
    z80_state.breakpoint_hit = 0;
    // The breakpoint is checked before the first instruction too, so the minimum of one
    // instruction per call does not hold here and the budget comes back untouched.
    EXPECT_EQ(z80_run(1000), 1000);
    EXPECT_EQ(z80_state.breakpoint_hit, 1u);
    z80_state.breakpoint_hit = 0;
    // With the breakpoint off, one run passes the NOP at 0010h. Switched on again, it must not
    // stop the two NOPs at 0011h and 0012h.
    z80_state.breakpoint_enabled = 0;
    z80_run(0);
    z80_state.breakpoint_enabled = 1;
    EXPECT_EQ(z80_run(8), 0);
    EXPECT_EQ(z80_state.pc, 0x0013);
    EXPECT_EQ(z80_state.breakpoint_hit, 0u);

    // Disabled, it is passed; reached through an interrupt, it stops before the handler.
    SetUp();
    // The first call switches the breakpoint on, the second off again with the address kept. The
    // run of 100 T-states then passes 0010h and makes 25 NOPs.
    z80_cpu_set_breakpoint(0x0010);
    z80_cpu_set_breakpoint(0x0010);
    EXPECT_EQ(z80_run(100), 0);
    EXPECT_EQ(z80_state.pc, 25);
    z80_cpu_set_breakpoint(0x0038);
    z80_state.iff1 = z80_state.iff2 = 1;
    z80_state.im = 1;
    z80_state.irq = 1;
    // 17 is the NOP (4) and the mode 1 acceptance (13). The check has to look at pc after the
    // acceptance as well, or the first instruction of the handler would already have run.
    EXPECT_EQ(z80_run(100), 100 - 17);
    EXPECT_EQ(z80_state.pc, 0x0038);
    EXPECT_EQ(z80_state.breakpoint_hit, 1u);
}

} // namespace
