// SPDX-License-Identifier: GPL-3.0-or-later
// The Z80 disassembler and the monitor's register lines.
//
// `disassemble` turns the instruction at an address into one line of text and returns the
// address of the next instruction, wrapping at 16 bits:
//
//     " 0100 2A 34 12    ld hl,(1234h)"
//      ^addr ^12-character byte column ^mnemonic from the `major` / `minor` tables
//
// Memory is read with mem_read, exactly as the processor reads it, so the memory map's side
// effects and wait states (added to z80_state.cycles) happen here too. Every byte value has an
// entry; bytes without an instruction print "undefined".
//
//     char line[DISASM_LINE_SIZE];
//     for (uint32_t a = 0, n = 0; n < 20; ++n) a = disassemble(a, line);
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One table entry: a printf-style template (or none, for a prefix) and a code. The code's low
// byte, signed, counts the operand bytes after the opcode bytes; the whole code says how they
// are printed (see z80dis_tables.py). A prefix entry's code is the `minor` group to continue in.
struct Z80DisEntry {
    const char* text;
    int32_t code;
};

// By first opcode byte; CB, DD, ED and FD are prefixes leading to minor groups 0, 1, 2, 3.
extern const Z80DisEntry major[256];
// Six groups of 256, indexed by group * 256 + the byte after the prefix:
// 0 CB, 1 DD, 2 ED, 3 FD, 4 DD CB, 5 FD CB (by the operation byte after the displacement).
extern const Z80DisEntry minor[6 * 256];

// Holds every line of `disassemble` and `regdump`, terminating zero included.
constexpr size_t DISASM_LINE_SIZE = 64;

// Writes the line for the instruction at `address` into `buffer` (DISASM_LINE_SIZE bytes) and
// returns the next instruction's address (16 bits).
uint32_t disassemble(uint32_t address, char* buffer);

// Writes the disassembly of the whole address space to `path` as text, one line per
// instruction, each behind ". %04Xh    ". Returns 1, or 0 when the file could not be written
// (an existing file of that name is then left as it was; `why` says why, when asked).
int fulldisasm(const char* path, std::string* why = nullptr);

// Register line 0, 1 or 2 of the monitor into `buffer` (DISASM_LINE_SIZE bytes); any other
// number leaves the buffer untouched.
//   0  "AF:%04X,BC:%04X,DE:%04X,HL:%04X,PC:%04X,R:%02X|SZ-H-PNC"
//   1  "IX:%04X,IY:%04X,SP:%04X,I:%02X,BP:%04X(ON |OFF),FL:%08i"  (flag digits under the legend)
//   2  "TCOUNT:%024llu"  (the cycle counter)
void regdump(char* buffer, int line);

// The byte's eight bits as the decimal digits of the result, most significant first:
// 0xA5 gives 10100101, printed with "%08i".
int32_t bytetobin(uint8_t value);
