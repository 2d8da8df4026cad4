// SPDX-License-Identifier: GPL-3.0-or-later
// Cassette files (.cas, .cgt): the byte stream the Colour Genie ROM writes to tape, one file
// byte per tape byte, without the bit-level modulation.
//
// Layouts handled here:
//   - an optional text header, "Colour Genie - Virtual Tape File", free text, a 0 byte; the
//     tape proper starts at the 66h sync byte that follows (its offset is the header size);
//   - BASIC tapes as CSAVE writes them: AAh leader, 66h sync, one name byte, the program;
//   - machine-code (SYSTEM) tapes: AAh leader, 66h, 55h, a 6-character name, blocks
//     3Ch count addr-lo addr-hi data... checksum, and 78h entry-lo entry-hi at the end;
//   - either kind kept as the bytes the machine reads, whose leader may be a run of 66h
//     (the kind byte is the first one after the run);
//   - the tape made from a tokenized BASIC file (first byte FFh): the BASIC tape layout with
//     256 leader bytes, one name character, the program after the FFh, and 1Ah.
//
// The parsers work on bytes in memory or on an open stream; nothing here touches the
// machine except tape_dump_cas, which reads memory through mem_read as the processor does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The three address texts of "Save memory as CAS" (first, last and entry address, hex);
// a text that does not parse keeps the value of the previous save.
struct TapeDumpAddresses {
    char from[6];
    char end[6];
    char start[6];
};

constexpr uint8_t CAS_LEADER = 0xAA;
constexpr uint8_t CAS_SYNC = 0x66;
constexpr uint8_t CAS_SYSTEM = 0x55;
constexpr uint8_t CAS_BLOCK = 0x3C;
constexpr uint8_t CAS_END = 0x78;

// A cassette holds no more than this: at about 135 bytes a second, a 90-minute tape holds
// some 730 KB. A larger file is no tape and is refused before it is read.
constexpr size_t CAS_MAX_BYTES = 1u << 20;

// Kinds of tape, as tape_cas_type answers.
constexpr int CAS_KIND_NONE = 0;
constexpr int CAS_KIND_BASIC = 1;
constexpr int CAS_KIND_SYSTEM = 2;

// Offset of the tape's first byte after a text header; 0 when the file has none. The stream
// is left at its start.
uint32_t cg_get_header_size(FILE* file);
uint32_t cas_header_size_of(const uint8_t* data, size_t size);

// The kind of the attached cassette file (CAS_KIND_*); for a machine-code tape the first
// character of its name goes to *name. The file is left at its start.
int tape_cas_type(uint8_t* name);
int cas_kind_of(const uint8_t* data, size_t size, uint8_t* name);

// Where the machine's BASIC keeps a program.
constexpr uint32_t CAS_BASIC_START = 0x5801;
// A BASIC program as CSAVE writes it, the bytes after its name byte up to and including its
// three zero bytes: each line's link points past the line (to the line after it, where the
// program stood: where the machine's BASIC keeps it, for a program of one line), the line
// numbers rise, and the chain ends with the end of the program.
bool cas_basic_chain_ok(const uint8_t* program, size_t size);

// "Save memory as CAS": writes the memory range as a machine-code tape named after the
// file. Returns 1 when the file was written; reports success or failure on the status bar.
int tape_dump_cas(const char* path, const TapeDumpAddresses* addresses);
// The 6-character tape name made from a path (file name up to its first ".", upper-cased,
// padded with spaces).
std::string cas_program_name(const char* path);

// 1 when the file's first byte is FFh (a tokenized BASIC program), else 0.
int is_tokenized_bas(const char* path);
// Turns a tokenized BASIC file into a temporary cassette file and attaches it to the tape
// deck. The temporary file disappears when the cassette is detached and at exit.
// Returns 1 when the cassette holds the whole program.
int bas_to_cas_open(const char* path);
// The same for the file's bytes (`path` names the tape and the messages).
int bas_to_cas_attach(const uint8_t* data, size_t size, const char* path);
// A tokenized program fits in the machine's RAM; anything far larger is not one.
constexpr size_t BAS_MAX_TOKENIZED_BYTES = 1 << 20;
// Writes the tape made from the tokenized BASIC program `data` (first byte FFh) to `out`.
// Returns 0 (and writes nothing) when data does not start with FFh.
int bas_to_cas_write(const uint8_t* data, size_t size, uint8_t name_char, FILE* out);

void str_to_upper(char* text);
void stripext(char* text);
// The part of a path after its last "/" or "\".
const char* cas_file_name_part(const char* path);
