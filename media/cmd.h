// SPDX-License-Identifier: GPL-3.0-or-later
// CMD files: machine-code programs as a sequence of blocks, each a type byte, a length byte
// (0 stands for 256) and a body:
//   01h load block   load address (low byte first) and length - 2 data bytes; when that is
//                    0 or less, 256 is added (length bytes 00h, 01h, 02h carry 254, 255, 256)
//   02h entry block  length 2, the entry address; reading stops here
//   other            skipped
//
// A file is checked whole before a byte of it reaches memory, so a truncated or malformed
// file leaves the machine as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CmdBlock {
    uint16_t address;
    std::vector<uint8_t> data;
};

struct CmdProgram {
    std::vector<CmdBlock> blocks;
    uint32_t has_entry;
    uint16_t entry;
};

// Parses a whole CMD file. Returns 1, or 0 with the reason in `error`.
int cmd_parse(const uint8_t* data, size_t size, CmdProgram& program, std::string& error);

// Writes the program's blocks into emulated memory through mem_write.
void cmd_apply(const CmdProgram& program);
// Reads a whole CMD file and checks it; 1, or 0 with the reason on the status bar.
uint32_t cmd_read(FILE* stream, CmdProgram& program, const char* name = "");

// Reads a CMD file from an open binary stream into emulated memory (through mem_write, so
// bytes aimed at ROM are dropped as a processor write would be). *entry is the entry address,
// 0 when the file has none. Returns 1 when the program was loaded, 0 when the file was
// refused (nothing written; the reason is on the status bar).
uint32_t load_cmd(FILE* stream, uint32_t* entry);
// As load_cmd, also telling whether the file had an entry block.
uint32_t load_cmd_file(FILE* stream, uint32_t* entry, uint32_t* has_entry);

// The diagnostic lines on stderr, one or two for every block parsed; on by default.
extern int cmd_verbose;
