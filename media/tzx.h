// SPDX-License-Identifier: GPL-3.0-or-later
// TZX tapes (.tzx, and .cdt, the same format): a recording kept as its pulses instead of its
// samples. Times are T-states of a 3.5 MHz clock, whatever machine the tape was made for.
//
// Blocks played: standard and turbo data (10h, 11h), pure tone (12h), pulse sequence (13h),
// pure data (14h), direct recording (15h, each with its own T-states a sample), CSW recording
// (18h, RLE or Z-RLE), generalized data (19h), pause or stop (20h), loops (24h, 25h) and the
// signal level (2Bh). Blocks that hold no signal (21h, 22h group start and end, 28h select,
// 2Ah stop in 48K mode, 30h-35h text, messages, archive, hardware, emulation and custom
// information, 5Ah glue) are skipped; any other block refuses the tape, naming its ID. A tape cut short plays up to the
// cut, and says so in `incomplete`.
//
// The signal is a level, low at the start. Each pulse of a tone, sequence, data or CSW block
// changes the level where it begins and holds it for its length; a generalized data symbol's
// first pulse sets the level as its flags say; a direct recording sets the level sample by
// sample; a pause holds the level for a millisecond, then stays low; a pause of no length
// stops the tape.
//
//     TzxTape tape;
//     if (!tzx_parse(bytes, size, tape, why)) refuse(why);
//     TzxCursor at{};
//     TzxRun run;
//     while (tzx_next_run(tape, at, run)) ...   // the level for run.length T-states, or a stop
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t TZX_CLOCK_HZ = 3500000;

// One stretch of signal made from a block.
struct TzxSegment {
    enum Kind : uint8_t { Tone, Pulses, Data, Direct, Pause, Level, Stop, LoopStart, LoopEnd, General, Csw };
    Kind kind = Pause;
    uint8_t level = 0;    // Level: the level set
    uint32_t offset = 0;  // Pulses, Data, Direct: where their bytes start in TzxTape::bytes;
                          // General: its index in TzxTape::generals; Csw: its first pulse
    uint64_t count = 0;   // Tone, Pulses, Csw: pulses; Data, Direct: bits; LoopStart: passes
    uint32_t length = 0;  // Tone: T-states a pulse; Direct: T-states a sample; Pause:
                          // T-states; Csw: samples a second
    uint32_t zero = 0;    // Data: T-states of each of the two pulses of a 0 bit
    uint32_t one = 0;     // and of a 1 bit
};

// A generalized data block (19h): its symbol tables and streams, as offsets in TzxTape::bytes.
struct TzxGeneral {
    uint32_t pilot_count = 0;   // entries of the pilot and sync stream (symbol, repetitions)
    uint32_t pilot_pulses = 0;  // the most pulses a pilot symbol has
    uint32_t pilot_symbols = 0; // offset of the pilot symbol table
    uint32_t pilot_stream = 0;
    uint64_t data_count = 0;    // symbols of the data stream
    uint32_t data_pulses = 0;
    uint32_t data_alphabet = 0; // 1..256 symbols
    uint32_t data_bits = 0;     // bits a data symbol takes in the stream (0..8)
    uint32_t data_symbols = 0;
    uint32_t data_stream = 0;
};

struct TzxTape {
    std::vector<uint8_t> bytes;        // the file, which the segments point into
    std::vector<TzxSegment> segments;
    std::vector<TzxGeneral> generals;
    std::vector<uint32_t> csw;         // the pulses of the CSW blocks, in their samples
    uint64_t length = 0;               // T-states of the whole tape, loops played out
    std::string incomplete;            // why the tape ends early ("" when it is whole)
};

// One stretch of the signal: `length` T-states at `level`; or, with `stop` set and no
// length, the place where the tape stops.
struct TzxRun {
    uint64_t length = 0;
    uint8_t level = 0;
    uint8_t stop = 0;
};

// Where the signal stands: segment, pulse or bit within it, and the level.
struct TzxCursor {
    size_t segment = 0;
    uint64_t index = 0;
    uint8_t level = 0;
    uint8_t half = 0;      // the second pulse of a data bit
    uint8_t phase = 0;     // General: 0 the pilot and sync stream, 1 the data
    uint32_t repeat = 0;   // General: repetitions of a pilot symbol done
    uint32_t pulse = 0;    // General: pulses of the symbol done
    uint64_t samples = 0;  // Csw: samples of the block done
    size_t loop_start = 0; // the segment after the loop's start
    uint64_t loop_left = 0; // passes of the loop still to come
};

// Reads a TZX file. 1, or 0 with the reason in `why` (the tape is then left empty).
int tzx_parse(const uint8_t* data, size_t size, TzxTape& tape, std::string& why);
// The next stretch of one level, or the place where the tape stops: 1, or 0 at the end of the
// tape. Stretches of one level that follow each other are not joined.
int tzx_next_run(const TzxTape& tape, TzxCursor& at, TzxRun& run);
// 1 when the bytes start with the TZX signature.
int tzx_is_tape(const uint8_t* data, size_t size);
