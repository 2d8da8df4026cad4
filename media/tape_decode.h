// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a recording into the bytes the machine's ROM reads from it, so a recording can be
// told apart (BASIC or machine code, and its name) before it is loaded, judged (a program the
// ROM would read damaged is said to be damaged) and saved as a CAS image that loads through
// the traps.
//
// The format: each bit cell starts with a change of level and a 1 bit changes it once more
// in the middle; the ROM writes a 0 cell in 2026 processor cycles and a 1 cell in 2093 (about
// 1070 bits a second at 2216750 Hz), the last of each byte 120 cycles longer; bytes go most
// significant bit first. The decoder reads the changes of level (media/tape_edges.h) as the
// ROM's bit reader does, in processor cycles:
//   - it looks at the level every 38 cycles (its first look 22 cycles after it takes the
//     level the cell starts from), so a change is seen 19 cycles late on average;
//   - it looks again 1423 cycles after it saw the change (13 cycles more for each step of the
//     timing byte at 4312h above its usual 105): an odd number of changes between is a 1;
//   - it takes the level the next cell starts from some time later: 107 cycles between the
//     bits of a byte, longer after a byte's last bit, as long as the code that stores the byte
//     takes (SYSTEM's loader and CLOAD each their own), and a change in that time is not seen.
// Before a program the ROM wants 128 bits that alternate between the patterns AAh and 55h,
// then the sync byte 66h.
//
// After the sync byte: 55h, a six-character name and blocks (3Ch, count, address, data,
// checksum) up to 78h and the entry address make a machine-code program, read as SYSTEM reads
// it after the first letter of its name (the other name bytes, and anything that is no block
// mark, are passed over); anything else is a BASIC program: a name byte and the program, which
// ends with three zero bytes; its line links must each point past their line and end at the
// program's end. The CAS image of a program is its leader (the whole number of AAh bytes
// nearest to the leader's bits), 66h and every byte read up to its end.
//
// A machine-code program that sets the timing byte (LD A,n / LD (4312h),A, or LD HL,4312h /
// LD (HL),n) and is followed by no program at the usual timing is a loader that reads the rest
// faster or slower: the rest is read at its timing. A machine-code program followed by signal
// in no format the decoder knows is a loader of its own.
//
//     TapeDecoding found;
//     tape_decode(source, setup, clock_hz, found, {});   // every program on the tape
//     tape_decoding_cas(found)                            // their CAS images
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "media/tape_edges.h"
#include "media/tape_source.h"

// The processor clock of the standard machine, which the ROM's timing figures are counted in.
constexpr double TAPE_DECODE_STANDARD_CLOCK_HZ = 2216750;

struct TapeProgram {
    int kind = 0;              // CAS_KIND_BASIC or CAS_KIND_SYSTEM (media/cas.h)
    std::string name;          // six characters for machine code, one for BASIC
    std::vector<uint8_t> cas;  // the leader, the sync byte and the bytes read
    bool complete = false;     // it reached its end (78h and the entry, three zeros)
    uint32_t blocks = 0;       // machine code: data blocks read
    uint32_t bad_blocks = 0;   // and those whose checksum was wrong
    uint16_t first_bad = 0;    // load address of the first bad block
    uint32_t skipped = 0;      // bytes between blocks that are no block mark
    uint16_t entry = 0;        // machine code: the entry address
    bool links_broken = false; // BASIC: the line links do not chain to the program's end
    uint8_t timing = 0;        // machine code: the timing byte its code sets (0: none)
    bool loader = false;       // a loader of its own reads what follows on the tape
    bool followed = false;     // and what follows was read at the timing it sets
    double seconds = 0;        // where its sync byte ends on the tape
    double end = 0;            // and where it ends
};

struct TapeDecoding {
    std::vector<TapeProgram> programs;
    double seconds = 0; // how much of the tape was decoded
};

struct TapeDecodeLimits {
    size_t programs = 0;        // stop after this many (0: no limit), and ten seconds of what
                                // follows (to see whether a loader of its own reads it)
    bool header_only = false;   // stop once the first program's kind and name are known
    double max_seconds = 0;     // decode no further into the tape (0: all of it)
    double search_seconds = 0;  // give up when no program has started by then (0: never)
};

// The decoder fed with changes of level, for tape_decode and the fuzz target. Times are
// processor cycles.
struct TapeDecoder {
    TapeDecodeLimits limits{};
    double clock_hz = 0;
    double sample_delay = 0; // cycles from seeing a cell's change to looking again
    bool done = false;
    // changes not yet passed, and the level before the first of them
    std::deque<double> edges;
    uint8_t level = 0;
    double known = 0; // every change before this time is in `edges`
    bool ended = false;
    uint64_t edges_seen = 0;
    // the ROM's reader: where it next takes the level a cell starts from
    double ref = 0;
    // the ROM's leader and sync search, and the bytes after it
    int phase = 0;
    uint8_t shift = 0, pattern = 0xAA;
    uint32_t matches = 0;
    uint8_t last_bit = 2;
    uint32_t alternating[9] = {};
    uint32_t sync_end = 0; // bytes of the program's CAS image up to its sync byte
    uint8_t byte = 0;
    int byte_bits = 0;
    double after_byte = 0; // the dead time after the byte being read
    // the program being read
    TapeProgram program;
    int part = 0;
    uint32_t left = 0, zeros = 0, names = 0;
    uint16_t address = 0;
    uint8_t sum = 0;
    std::vector<uint8_t> code;   // the data bytes of the machine-code program being read
    double program_end = 0;      // where the last program found ends
    uint64_t edges_at_end = 0;   // changes seen by then
    bool leader_after = false;   // a leader of the machine's format follows it
    double stop_after = 0;       // the limit of programs reached: stop at this time
    // the timing byte from a given time on (0: the usual one)
    uint8_t later_timing = 0;
    double later_from = 0;
    TapeDecoding out;
};

void tape_decoder_start(TapeDecoder& d, double clock_hz, const TapeDecodeLimits& limits);
// A change of level at processor cycle `cycle`; times never go back.
void tape_decoder_edge(TapeDecoder& d, double cycle);
// The tape ends at `cycle`: the last bits are taken and a program being read is kept.
void tape_decoder_end(TapeDecoder& d, double cycle);

// How to read a recording: the comparator that fits its edges to the machine's cells best,
// and the speed that makes its first leader's cells the machine's (when `correct_speed` and
// they are between 3% and 10% off; else 1). `level` is the head's level (0 follows).
// With `first`, also the first program as read that way, when reading it chose the way (as
// tape_decode with limits.programs 1 at the standard clock reads it), else no program.
TapeEdgeSetup tape_decode_setup(TapeSource& src, int level, bool correct_speed, TapeDecoding* first = nullptr);
// Decodes a recording from its start as the machine at `clock_hz` reads it. Returns 1 when at
// least one program was found.
int tape_decode(TapeSource& src, const TapeEdgeSetup& setup, double clock_hz, TapeDecoding& out,
                const TapeDecodeLimits& limits);
// The programs of a CAS image, read as the ROM reads it through the tape traps: bytes up to
// the sync byte (66h; a run of them is the leader as the machine reads it), then each
// program. Returns 1 when at least one program was found.
int tape_decode_cas(const uint8_t* data, size_t size, TapeDecoding& out, const TapeDecodeLimits& limits);
// The CAS images of every program found, one after the other.
std::vector<uint8_t> tape_decoding_cas(const TapeDecoding& found);
// A program read whole and correct: its end reached, every checksum right, no byte passed
// over between blocks, a BASIC program's links chained.
bool tape_program_sound(const TapeProgram& p);
// What was found, in words: "machine-code program "GAME  "" (a character that cannot be
// shown as "?"), and with what was read: "... (12 blocks, checksums correct)".
std::string tape_program_title(const TapeProgram& p);
std::string tape_program_summary(const TapeProgram& p);
// "tape speed corrected by +3.1%", or "" at 1.
std::string tape_speed_text(const TapeEdgeSetup& setup);

// Decodes the recording `in` and writes the CAS images of all its programs to `out` (a failed
// write leaves a file that was there as it was). The status bar says what was found and
// written, or why nothing was. Returns 1 when the file was written and every program on it
// is sound, else 0 (a file with a damaged program is still written).
int tape_save_cas(const char* in, const char* out);
