// SPDX-License-Identifier: GPL-3.0-or-later
// The processor against the FUSE emulator's recorded Z80 unit tests (tests.in with the
// starting state, tests.expected with the final one): registers, flags, memory and the
// T-state count must match, except where this core's own rules deliberately differ from
// the silicon; each such test is named below with the rule and the fields it changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/cpu/flat_memory.h"

namespace {
const std::string z80_dir = std::string(PRISMORA_SHARED_DIR) + "/z80";

struct Block {
    uint32_t addr;
    std::vector<uint8_t> bytes;
};

struct FuseState {
    std::string name;
    uint32_t regs[13] = {}; // AF BC DE HL AF' BC' DE' HL' IX IY SP PC MEMPTR
    uint32_t i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0, tstates = 0;
    std::vector<Block> memory;
};

bool read_state_lines(std::istream& in, FuseState& s) {
    std::string line;
    {
        std::getline(in, line);
        std::istringstream l(line);
        for (uint32_t& v : s.regs) l >> std::hex >> v;
        if (!l) return false;
    }
    std::getline(in, line);
    std::istringstream l(line);
    l >> std::hex >> s.i >> s.r >> std::dec >> s.iff1 >> s.iff2 >> s.im >> s.halted >>
        s.tstates;
    return bool(l);
}

// Memory blocks "addr byte... -1"; tests.in ends them with a lone "-1", tests.expected
// with a blank line.
void read_blocks(std::istream& in, FuseState& s) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line == "-1") return;
        std::istringstream l(line);
        Block b;
        std::string tok;
        l >> tok;
        b.addr = std::stoul(tok, nullptr, 16);
        while (l >> tok && tok != "-1") b.bytes.push_back(uint8_t(std::stoul(tok, nullptr, 16)));
        s.memory.push_back(b);
    }
}

std::vector<FuseState> read_inputs(const std::string& path) {
    std::vector<FuseState> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        FuseState s;
        s.name = line;
        if (!read_state_lines(in, s)) break;
        read_blocks(in, s);
        out.push_back(s);
    }
    return out;
}

std::map<std::string, FuseState> read_expected(const std::string& path) {
    std::map<std::string, FuseState> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        FuseState s;
        s.name = line;
        // Bus events, one per line, each starting with a blank.
        while (in.peek() == ' ') std::getline(in, line);
        if (!read_state_lines(in, s)) break;
        read_blocks(in, s);
        out[s.name] = s;
    }
    return out;
}

// The port's high address byte, which the recorded tests return on every read, comes from
// A for IN A,(n) and from B for the ED forms.
bool in_from_a = false;
uint8_t fuse_in(uint32_t) { return uint8_t((in_from_a ? z80_state.af : z80_state.bc) >> 8); }

// Runs one test; returns the names of the fields that differ from the expectation ("F53"
// when only bits 5 and 3 of F differ).
std::set<std::string> run_one(const FuseState& in, const FuseState& expected) {
    flat_clear();
    flat_in_hook = fuse_in;
    for (const Block& b : in.memory)
        for (size_t k = 0; k < b.bytes.size(); ++k) flat_memory[(b.addr + k) & 0xFFFF] = b.bytes[k];
    std::vector<uint8_t> image(flat_memory, flat_memory + 0x10000);
    for (const Block& b : expected.memory)
        for (size_t k = 0; k < b.bytes.size(); ++k) image[(b.addr + k) & 0xFFFF] = b.bytes[k];

    uint16_t* pairs[12] = {&z80_state.af,     &z80_state.bc,     &z80_state.de,
                           &z80_state.hl,     &z80_state.af_alt, &z80_state.bc_alt,
                           &z80_state.de_alt, &z80_state.hl_alt, &z80_state.ix,
                           &z80_state.iy,     &z80_state.sp,     &z80_state.pc};
    for (int k = 0; k < 12; ++k) *pairs[k] = uint16_t(in.regs[k]);
    z80_state.i = uint8_t(in.i);
    z80_state.r = uint8_t(in.r);
    z80_state.iff1 = uint8_t(in.iff1);
    z80_state.iff2 = uint8_t(in.iff2);
    z80_state.im = uint8_t(in.im);
    z80_state.irq = z80_state.nmi = z80_state.nmi_in_service = 0;
    z80_state.breakpoint_enabled = 0;
    in_from_a = flat_memory[z80_state.pc] == 0xDB;
    z80_state.cycles = 0;
    z80_run(int32_t(in.tstates));

    std::set<std::string> diff;
    const char* names[12] = {"AF", "BC", "DE", "HL", "AF'", "BC'", "DE'", "HL'",
                             "IX", "IY", "SP", "PC"};
    for (int k = 1; k < 12; ++k)
        if (*pairs[k] != expected.regs[k]) diff.insert(names[k]);
    if ((z80_state.af >> 8) != (expected.regs[0] >> 8)) diff.insert("A");
    uint32_t fdiff = (z80_state.af ^ expected.regs[0]) & 0xFF;
    if (fdiff) diff.insert((fdiff & ~0x28u) ? "F" : "F53");
    if (z80_state.i != expected.i) diff.insert("I");
    if (z80_state.r != expected.r) diff.insert("R");
    if (z80_state.iff1 != expected.iff1) diff.insert("IFF1");
    if (z80_state.iff2 != expected.iff2) diff.insert("IFF2");
    if (z80_state.im != expected.im) diff.insert("IM");
    if (z80_state.cycles != expected.tstates) diff.insert("T");
    if (!std::equal(image.begin(), image.end(), flat_memory)) diff.insert("MEM");
    return diff;
}

std::string join(const std::set<std::string>& s) {
    std::string out;
    for (const std::string& x : s) out += (out.empty() ? "" : ",") + x;
    return out;
}

// A deliberate rule of this core that makes some recorded tests end differently: the fields
// that then differ, and the tests (by name prefix) that it may affect. A test under a rule
// must match either fully (the rule made no visible difference there) or differ in exactly
// these fields.
struct Difference {
    const char* fields;
    const char* rule;
    std::vector<std::string> tests;
};

const std::vector<Difference> known_differences = {
    {"F53",
     "no MEMPTR: BIT n,(HL) and the DD CB / FD CB BIT forms take bits 5 and 3 of F from the "
     "tested byte, or leave them 0 for the documented encodings; silicon copies them from its "
     "internal address latch",
     {"cb46", "cb4e", "cb56", "cb5e", "cb66", "cb6e", "cb76", "cb7e", "ddcb4*", "ddcb5*", "ddcb6*",
      "ddcb7*", "fdcb4*", "fdcb5*", "fdcb6*", "fdcb7*"}},
    {"F53",
     "SCF and CCF copy bits 5 and 3 from A alone; silicon mixes in F when the previous "
     "instruction did not change the flags",
     {"37", "3f"}},
    {"F53",
     "IN r,(C) keeps the old bits 5 and 3 of F; silicon copies them from the byte read",
     {"ed40", "ed48", "ed50", "ed58", "ed60", "ed68", "ed70", "ed78"}},
    {"R",
     "a DD or FD before an opcode with no indexed form is a 4 T-state instruction of its own, "
     "and the byte after it is counted in R again when it runs",
     {"dd00", "ddfd00"}},
    {"R",
     "CPIR and CPDR complete in one execution, counting R for one instruction",
     {"edb1", "edb9"}},
    {"BC,F,HL,PC,T",
     "CPIR and CPDR complete in one execution; the recording stops after the first comparison",
     {"edb1_2", "edb9_2"}},
    {"IM,PC,R,T",
     "ED opcodes without an instruction (ED 4E, ED 6E among them) change nothing and take 0 "
     "T-states, so the run goes on into the next instruction",
     {"ed4e"}},
    {"PC,R,T",
     "ED opcodes without an instruction change nothing and take 0 T-states, so the run goes "
     "on into the next instruction",
     {"ed6e"}},
    {"IFF1",
     "RETI and the ED return repeats other than ED 45 leave iff1 unchanged; silicon copies iff2 "
     "into iff1 for all of them",
     {"ed4d", "ed55", "ed5d", "ed65", "ed6d", "ed75", "ed7d"}},
    {"F",
     "block I/O (INI, IND, OUTI, OUTD and their repeats) sets only Z from the new B and N; "
     "silicon also derives S, H, P/V, C and bits 5 and 3 from B, the byte and C or L; the "
     "repeats leave F untouched until B reaches 0",
     {"eda2", "eda3", "edaa", "edab", "edb2", "edb3", "edba", "edbb"}},
};

// Whether a rule's entry names the test: "ed4d" names ed4d and its variants ed4d_1, ...;
// "ddcb4*" names every test whose name starts with ddcb4.
bool names(const std::string& entry, const std::string& test) {
    if (entry.back() == '*') return test.compare(0, entry.size() - 1, entry, 0, entry.size() - 1) == 0;
    return test == entry || test.compare(0, entry.size() + 1, entry + "_") == 0;
}

// The rule for a test; an exact name wins over a variant (edb1_2 over edb1).
const Difference* rule_for(const std::string& test) {
    const Difference* found = nullptr;
    for (const Difference& d : known_differences)
        for (const std::string& entry : d.tests) {
            if (entry == test) return &d;
            if (!found && names(entry, test)) found = &d;
        }
    return found;
}
} // namespace

TEST(FuseTests, MatchTheRecordedStatesExceptTheNamedDifferences) {
    if (!std::filesystem::exists(z80_dir + "/tests.in"))
        GTEST_SKIP() << "no " << z80_dir << "/tests.in";
    std::vector<FuseState> inputs = read_inputs(z80_dir + "/tests.in");
    std::map<std::string, FuseState> expected = read_expected(z80_dir + "/tests.expected");
    ASSERT_EQ(inputs.size(), 1356u);
    ASSERT_EQ(expected.size(), inputs.size());
    for (const FuseState& in : inputs) {
        auto e = expected.find(in.name);
        ASSERT_NE(e, expected.end()) << in.name;
        std::string diff = join(run_one(in, e->second));
        const Difference* rule = rule_for(in.name);
        if (diff.empty()) continue;
        if (rule)
            EXPECT_EQ(diff, rule->fields) << "test " << in.name << " (" << rule->rule << ")";
        else
            ADD_FAILURE() << "test " << in.name << " differs in " << diff;
    }
}
