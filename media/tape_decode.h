// Decoding a recording into the bytes the machine's ROM reads from it, so a recording can be
// told apart (BASIC or machine code, and its name) before it is loaded, and saved as a CAS
// image that loads through the traps.
//
// The format: each bit cell starts with a change of level and a 1 bit changes it once more
// in the middle; cells last about 2060 processor cycles (about 1075 bits a second at
// 2216750 Hz), bytes go most significant bit first. The ROM reads a bit by waiting for the
// change that starts a cell and looking at the level again 1431 cycles later (on average,
// with the time its wait loop takes to notice the change); a change within the 88 cycles
// after that look is not seen. Before a program it wants 128 bits that alternate between
// the patterns AAh and 55h, then the sync byte 66h. The decoder does the same with the
// changes of level (edges) of the recording, timed in samples of `rate`.
//
// After the sync byte: 55h, a six-character name and blocks (3Ch, count, address, data,
// checksum) up to 78h and the entry address make a machine-code program; anything else is a
// BASIC program: a name byte and the program, which ends with three zero bytes. The CAS image
// of a program is its leader (the whole number of AAh bytes nearest to the leader's bits),
// 66h and every byte read up to its end.
//
//     TapeDecoding found;
//     tape_decode(source, 0, found, {});          // every program on the tape
//     tape_decoding_cas(found)                     // their CAS images, one after the other
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/tape_source.h"

struct TapeProgram {
    int kind = 0;              // CAS_KIND_BASIC or CAS_KIND_SYSTEM (media/cas.h)
    std::string name;          // six characters for machine code, one for BASIC
    std::vector<uint8_t> cas;  // the leader, the sync byte and the bytes read
    bool complete = false;     // it reached its end (78h and the entry, three zeros)
    uint32_t blocks = 0;       // machine code: data blocks read
    uint32_t bad_blocks = 0;   // and those whose checksum was wrong
    uint16_t first_bad = 0;    // load address of the first bad block
    uint16_t entry = 0;        // machine code: the entry address
    double seconds = 0;        // where its sync byte ends on the tape
};

struct TapeDecoding {
    std::vector<TapeProgram> programs;
    double seconds = 0; // how much of the tape was decoded
};

struct TapeDecodeLimits {
    size_t programs = 0;        // stop after this many (0: no limit)
    bool header_only = false;   // stop once the first program's kind and name are known
    double max_seconds = 0;     // decode no further into the tape (0: all of it)
};

// The decoder fed with edges, for tape_decode and the fuzz target.
struct TapeDecoder {
    double sample_delay = 0, dead_time = 0; // in ticks
    double rate = 0;
    TapeDecodeLimits limits{};
    bool done = false;
    // bit level
    bool have_clock = false;
    uint64_t clock = 0;
    uint8_t parity = 0;
    // the ROM's leader and sync search, and the bytes after it
    int phase = 0;
    uint8_t shift = 0, pattern = 0xAA;
    uint32_t matches = 0;
    uint8_t last_bit = 2;
    uint32_t alternating[9] = {};
    uint32_t sync_end = 0; // bytes of the program's CAS image up to its sync byte
    uint8_t byte = 0;
    int byte_bits = 0;
    // the program being read
    TapeProgram program;
    int part = 0;
    uint32_t left = 0, zeros = 0, skipped = 0;
    uint16_t address = 0;
    uint8_t sum = 0;
    TapeDecoding out;
};

void tape_decoder_start(TapeDecoder& d, uint32_t rate, const TapeDecodeLimits& limits);
// A change of level at `tick`; ticks never go back.
void tape_decoder_edge(TapeDecoder& d, uint64_t tick);
// The tape ends at `tick`: the last bit is taken and a program being read is kept.
void tape_decoder_end(TapeDecoder& d, uint64_t tick);

// Decodes a recording from its start through the comparator at `level` (0 follows the
// recording, media/tape_level.h). Returns 1 when at least one program was found.
int tape_decode(TapeSource& src, int level, TapeDecoding& out, const TapeDecodeLimits& limits);
// The same for samples in memory (16-bit scale) at `rate`.
int tape_decode_samples(const int32_t* samples, size_t n, uint32_t rate, int level,
                        TapeDecoding& out, const TapeDecodeLimits& limits);
// The CAS images of every program found, one after the other.
std::vector<uint8_t> tape_decoding_cas(const TapeDecoding& found);
// What was found, in words: "machine-code program "GAME  "" (a character that cannot be
// shown as "?"), and with what was read: "... (12 blocks, checksums correct)".
std::string tape_program_title(const TapeProgram& p);
std::string tape_program_summary(const TapeProgram& p);

// Decodes the recording `in` and writes the CAS images of all its programs to `out` (a failed
// write leaves a file that was there as it was). The status bar says what was found and
// written, or why nothing was. Returns 1 when the file was written and every program on it
// is whole with correct checksums, else 0 (a file with a damaged program is still written).
int tape_save_cas(const char* in, const char* out);
