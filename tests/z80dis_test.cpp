// SPDX-License-Identifier: GPL-3.0-or-later
// The disassembler's line layout and mnemonics, the whole-memory dump and the register lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpu.h"
#include "machine/mem_cgenie.h"
#include "monitor/z80dis.h"

namespace fs = std::filesystem;

namespace {

// Stores straight into the `memory` array, past the address map, so a test can plant bytes in ROM
// addresses too. The index wraps at 64 KB. The bytes stay there for later tests, so each test has
// to plant what it relies on.
void poke(uint32_t addr, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memory[addr++ & 0xFFFF] = b;
}

// Disassembles one instruction and returns the line as a string of its own, since the character
// buffer ends with the call. `next`, when given, receives the address behind the instruction.
std::string dis(uint32_t addr, uint32_t* next = nullptr) {
    char line[DISASM_LINE_SIZE];
    uint32_t n = disassemble(addr, line);
    if (next) *next = n;
    return line;
}

// `line` is the exact text: a blank, the address and a blank (6 characters), the byte column
// padded to 12, then the mnemonic from index 18. `next` is the address behind the instruction,
// from which relative jumps count: 18 FE at 0010h has next 0012h, and 0012h - 2 gives the target
// 0010h.
struct Case {
    uint32_t address;
    std::vector<uint8_t> bytes;
    const char* line;
    uint32_t next;
};

// The process id keeps test runs at the same time apart, and the tag keeps the tests of one
// process apart. The caller removes the directory.
fs::path temp_dir(const char* tag) {
    fs::path d = fs::temp_directory_path() /
                 (std::string("prismora_") + tag + "_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
}

} // namespace

TEST(Disassemble, LineLayoutAndMnemonics) {
    // ROM addresses below 4000h and plain RAM from 4000h read back what `memory` holds.
    const Case cases[] = {
        {0x0000, {0xF3}, " 0000 F3          di", 0x0001},
        {0x0100, {0x2A, 0x34, 0x12}, " 0100 2A 34 12    ld hl,(1234h)", 0x0103},
        {0x0010, {0x18, 0xFE}, " 0010 18 FE       jr 0010h", 0x0012},
        {0x4000, {0xDD, 0xCB, 0x05, 0x06}, " 4000 DD CB 05 06 rlc (ix+05h)", 0x4004},
        {0x4000, {0xDD, 0xCB, 0x10, 0x16}, " 4000 DD CB 10 16 rl (ix+10h)", 0x4004},
        {0x4000, {0xDD, 0xCB, 0x10, 0x17}, " 4000 DD CB 10 17 ld a,rl (ix+10h)", 0x4004},
        {0x4000, {0xDD, 0xCB, 0x10, 0x47}, " 4000 DD CB 10 47 bit 0,(ix+10h)  ;undoc equiv",
         0x4004},
        {0x4000, {0xFD, 0xCB, 0xFF, 0xFF}, " 4000 FD CB FF FF ld a,set 7,(iy+ffh)", 0x4004},
        {0x4000, {0xDD, 0x36, 0xFE, 0x12}, " 4000 DD 36 FE 12 ld (ix+feh),12h", 0x4004},
        // DD before a byte without an indexed form is the prefix alone; the 00 starts anew.
        {0x4000, {0xDD, 0x00}, " 4000 DD          undefined", 0x4001},
        {0x4000, {0xFD, 0x9C}, " 4000 FD 9C       sbc iyh", 0x4002},
        {0x4000, {0xFD, 0x9E, 0x05}, " 4000 FD 9E 05    sbc a,(iy+05h)", 0x4003},
        {0x4000, {0xED, 0x00}, " 4000 ED 00       emulator trap", 0x4002},
        {0x4000, {0xED, 0x06}, " 4000 ED 06       emulator trap", 0x4002},
        {0x4000, {0xED, 0x07}, " 4000 ED 07       undefined", 0x4002},
        {0x4000, {0xED, 0xFF}, " 4000 ED FF       undefined", 0x4002},
        {0x4000, {0xED, 0x28}, " 4000 ED 28       emt_system", 0x4002},
        {0x4000, {0xED, 0x3F}, " 4000 ED 3F       emt_closedisk", 0x4002},
        {0x4000, {0xED, 0x4C}, " 4000 ED 4C       neg\t\t\t;undoc equiv", 0x4002},
        {0x4000, {0xED, 0x7D}, " 4000 ED 7D       ret\t\t\t;undoc equiv", 0x4002},
        {0x4000, {0xED, 0x66}, " 4000 ED 66       im\t0\t\t;undoc equiv", 0x4002},
        {0x4000, {0xED, 0x63, 0x34, 0x12}, " 4000 ED 63 34 12 ld (1234h),hl\t;undoc equiv",
         0x4004},
        {0x4000, {0xED, 0x70}, " 4000 ED 70       in (c)", 0x4002},
        {0x4000, {0xED, 0x71}, " 4000 ED 71       out (c),0", 0x4002},
        {0x4000, {0xED, 0x45}, " 4000 ED 45       retn", 0x4002},
        {0x4000, {0xED, 0xB0}, " 4000 ED B0       ldir", 0x4002},
        {0x4000, {0xCB, 0x36}, " 4000 CB 36       slia (hl)", 0x4002},
        {0x4000, {0xC7}, " 4000 C7          rst 0", 0x4001},
        {0x4000, {0xCF}, " 4000 CF          rst 8", 0x4001},
        {0x4000, {0xFF}, " 4000 FF          rst 38h", 0x4001},
        {0x4000, {0x08}, " 4000 08          ex af,af'", 0x4001},
        {0x4000, {0x10, 0x05}, " 4000 10 05       djnz 4007h", 0x4002},
        {0x4000, {0xD3, 0xFF}, " 4000 D3 FF       out (ffh),a", 0x4002},
        {0x4000, {0xDD, 0x21, 0x34, 0x12}, " 4000 DD 21 34 12 ld ix,1234h", 0x4004},
        {0x4000, {0xFD, 0xE9}, " 4000 FD E9       jp (iy)", 0x4002},
        // A backward jump from the bottom of memory lands at the top.
        {0x0000, {0x18, 0xF0}, " 0000 18 F0       jr fff2h", 0x0002},
    };
    // Many cases share address 4000h, so each is planted just before it is read. Behind a short
    // instruction the bytes of earlier cases remain, and a wrong length would show in the byte
    // column as well as in `next`.
    for (const Case& c : cases) {
        poke(c.address, c.bytes);
        uint32_t next = 0;
        EXPECT_EQ(dis(c.address, &next), c.line);
        EXPECT_EQ(next, c.next) << c.line;
    }
}

TEST(Disassemble, TheTopOfMemoryWrapsToTheBottom) {
    // FF00h-FFFFh is the device area of the memory map: bytes there read FFh (RST 38h), so
    // the instruction at FFFFh ends at 0000h, which ends a full dump.
    uint32_t next = 1;
    EXPECT_EQ(dis(0xFFFF, &next), " FFFF FF          rst 38h");
    // `next` was preset to 1, so a zero here must have been stored by the call.
    EXPECT_EQ(next, 0x0000u);
    // Operands are read through the map as well: behind FEFFh comes the device area.
    poke(0xFEFF, {0x3E});
    EXPECT_EQ(dis(0xFEFF, &next), " FEFF 3E FF       ld a,ffh");
    // Two bytes from FEFFh: the opcode from RAM and the operand FFh from the device area at FF00h.
    EXPECT_EQ(next, 0xFF01u);
}

// The tables form a chain. A null text in `major` marks a prefix, and its code then selects a
// block of 256 entries in `minor`: 0 for CB, 1 for DD, 2 for ED, 3 for FD. Within blocks 1 and 3
// the CB entry leads on in the same way, to block 4 or 5. Renumbering a block means changing the
// codes that point to it.
TEST(Disassemble, TablesDescribeEveryByte) {
    int prefixes = 0;
    for (const Z80DisEntry& e : major) prefixes += e.text == nullptr;
    EXPECT_EQ(prefixes, 4);
    EXPECT_EQ(major[0xCB].code, 0);
    EXPECT_EQ(major[0xDD].code, 1);
    EXPECT_EQ(major[0xED].code, 2);
    EXPECT_EQ(major[0xFD].code, 3);
    for (int group : {1, 3}) {
        int undefined = 0;
        // Code FFh marks a byte without an indexed form. The 170 in each of the two blocks make up
        // the 340 sequences that the cross-check against z80dasm expects as a lone prefix.
        for (int op = 0; op < 256; ++op) undefined += minor[group * 256 + op].code == 0xFF;
        EXPECT_EQ(undefined, 170) << "group " << group;
        EXPECT_EQ(minor[group * 256 + 0xCB].text, nullptr);
        EXPECT_EQ(minor[group * 256 + 0xCB].code, group == 1 ? 4 : 5);
    }
    for (int op = 0; op < 256; ++op) {
        ASSERT_NE(minor[op].text, nullptr);
        EXPECT_STRNE(minor[op].text, "undefined") << "CB " << op;
        // No null text in these blocks means no further prefix, so a lookup ends here at the
        // latest.
        for (int group : {2, 4, 5}) EXPECT_NE(minor[group * 256 + op].text, nullptr);
    }
}

TEST(Disassemble, AnyBytesGiveOneLineOfOneToFourBytes) {
    // Pseudo-random RAM: every start address yields a line with the byte column and a
    // mnemonic, never longer than the buffer, and moves on by one to four bytes.
    uint32_t seed = 12345;
    for (uint32_t a = 0x4000; a < 0x8000; ++a) {
        // The fixed seed gives the same bytes on every run. The byte comes from bits 16 to 23,
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        memory[a] = static_cast<uint8_t>(seed >> 16);
    }
    // Stops 16 bytes before the end of the filled range, so that operands still come from the
    // pseudo-random bytes and `next - a` needs no wrapping.
    for (uint32_t a = 0x4000; a < 0x7FF0; ++a) {
        uint32_t next = 0;
        const std::string line = dis(a, &next);
        const uint32_t length = next - a;
        ASSERT_GE(length, 1u) << line;
        ASSERT_LE(length, 4u) << line;
        // The mnemonic starts at index 18, so a longer line has at least one character of it.
        ASSERT_GT(line.size(), 18u) << line;
        ASSERT_LT(line.size(), DISASM_LINE_SIZE) << line;
        ASSERT_EQ(line.find('%'), std::string::npos) << line;
    }
}

TEST(FullDisasm, WholeAddressSpaceEndingWithTheInstructionThatCrossesTheTop) {
    const fs::path dir = temp_dir("fulldisasm");
    const fs::path path = dir / "dazu_disass.txt";
    poke(0x0000, {0xF3, 0x2A, 0x34, 0x12});
    // `fulldisasm` returns 1 on success and 0 on failure.
    ASSERT_EQ(fulldisasm(path.c_str()), 1);

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 2u);
    // A dump line is the address in the form ". 0000h", padding, and then the line as
    // `disassemble` gives it, with its own leading blank.
    EXPECT_EQ(lines[0], ". 0000h     0000 F3          di");
    EXPECT_EQ(lines[1], ". 0001h     0001 2A 34 12    ld hl,(1234h)");
    // Addresses rise line by line; the last instruction reaches or crosses FFFFh.
    uint32_t prev = 0;
    // Starts at the second line, as the first has address 0 and could not be greater than `prev`.
    for (size_t i = 1; i < lines.size(); ++i) {
        uint32_t a = std::stoul(lines[i].substr(2, 4), nullptr, 16);
        ASSERT_GT(a, prev) << lines[i];
        prev = a;
    }
    uint32_t next = 0;
    // Decodes the last listed instruction again to learn where it ends. Only a wrap past FFFFh can
    // make `next` no greater than `prev`, for example FFFFh followed by 0000h.
    dis(prev, &next);
    EXPECT_LE(next, prev);
    // No temporary file is left beside the dump.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(FullDisasm, FailsWhenTheFileCannotBeCreated) {
    const fs::path dir = temp_dir("fulldisasm_fail");
    const fs::path path = dir / "no_such_folder" / "dazu_disass.txt";
    EXPECT_EQ(fulldisasm(path.c_str()), 0);
    // A failed dump must not create the missing folder either.
    EXPECT_FALSE(fs::exists(path.parent_path()));
    fs::remove_all(dir);
}

TEST(RegDump, ThreeRegisterLines) {
    // The register state is global, so it is saved whole and put back at the end. The checks
    // between are EXPECT, not ASSERT, because an early return would skip the restore.
    Z80State saved = z80_state;
    z80_state.af = 0x12A5;
    z80_state.bc = 0x3456;
    z80_state.de = 0x789A;
    z80_state.hl = 0xBCDE;
    z80_state.pc = 0xF001;
    z80_state.r = 0x7F;
    z80_state.ix = 0x1111;
    z80_state.iy = 0x2222;
    z80_state.sp = 0xFFFE;
    z80_state.i = 0x3C;
    z80_state.breakpoint = 0x4321;
    z80_state.breakpoint_enabled = 1;
    z80_state.cycles = 123456789012345ULL;
    char line0[DISASM_LINE_SIZE], line1[DISASM_LINE_SIZE], line2[DISASM_LINE_SIZE];
    regdump(line0, 0);
    regdump(line1, 1);
    regdump(line2, 2);
    EXPECT_STREQ(line0, "AF:12A5,BC:3456,DE:789A,HL:BCDE,PC:F001,R:7F|SZ-H-PNC");
    // The low byte of AF is A5h, or 10100101: S, bit 5, P and C are set. "ON " is padded to the
    // width of "OFF", which keeps the flag digits in the same column in both states.
    EXPECT_STREQ(line1, "IX:1111,IY:2222,SP:FFFE,I:3C,BP:4321(ON ),FL:10100101");
    // The count is padded with zeros to 24 digits, here nine in front of the fifteen.
    EXPECT_STREQ(line2, "TCOUNT:000000000123456789012345");
    // The flag digits stand under the legend, column for column.
    EXPECT_EQ(std::string(line0).find("SZ-H-PNC"), std::string(line1).find("FL:") + 3);

    z80_state.breakpoint_enabled = 0;
    z80_state.af = 0x0000;
    regdump(line1, 1);
    EXPECT_STREQ(line1, "IX:1111,IY:2222,SP:FFFE,I:3C,BP:4321(OFF),FL:00000000");

    char untouched[DISASM_LINE_SIZE] = "unchanged";
    // Line numbers outside 0 to 2 must leave the buffer as it was.
    regdump(untouched, 3);
    regdump(untouched, -1);
    EXPECT_STREQ(untouched, "unchanged");
    z80_state = saved;
}

TEST(RegDump, ByteToBinary) {
    const struct {
        uint8_t value;
        const char* printed;
    } cases[] = {{0x00, "00000000"}, {0xFF, "11111111"}, {0xA5, "10100101"},
                 {0x01, "00000001"}, {0x80, "10000000"}};
    for (const auto& c : cases) {
        char buf[16];
        // `bytetobin` returns a number whose decimal digits are the bits, so A5h gives the decimal
        // number 10100101. Leading zeros are lost in it (01h gives just 1), and the width of eight
        // in the format restores them.
        std::snprintf(buf, sizeof buf, "%08i", bytetobin(c.value));
        EXPECT_STREQ(buf, c.printed);
    }
}
