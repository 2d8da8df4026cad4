// TZX tapes (.tzx, and .cdt, the same format): a recording kept as its pulses instead of its
// samples. Times are T-states of a 3.5 MHz clock, whatever machine the tape was made for.
//
// Blocks played: standard and turbo data (10h, 11h), pure tone (12h), pulse sequence (13h),
// pure data (14h), direct recording (15h) and pause (20h). Group start and end, text,
// archive info and glue (21h, 22h, 30h, 32h, 5Ah) carry no signal and are skipped; any other
// block refuses the tape, naming its ID.
//
// The signal is a level, low at the start. Each pulse of a tone, sequence or data block
// changes the level where it begins and holds it for its length; a direct recording sets the
// level sample by sample; a pause holds the level for a millisecond, then stays low.
//
//     TzxTape tape;
//     if (!tzx_parse(bytes, size, tape, why)) refuse(why);
//     TzxCursor at{};
//     while (tzx_next_run(tape, at, length, level)) ...   // the level for `length` T-states
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t TZX_CLOCK_HZ = 3500000;

// One stretch of signal made from a block.
struct TzxSegment {
    enum Kind : uint8_t { Tone, Pulses, Data, Direct, Pause } kind;
    uint32_t offset = 0;  // Pulses, Data, Direct: where their bytes start in TzxTape::bytes
    uint64_t count = 0;   // Tone, Pulses: pulses; Data, Direct: bits
    uint32_t length = 0;  // Tone: T-states a pulse; Direct: T-states a sample; Pause: T-states
    uint32_t zero = 0;    // Data: T-states of each of the two pulses of a 0 bit
    uint32_t one = 0;     // and of a 1 bit
};

struct TzxTape {
    std::vector<uint8_t> bytes; // the file, which the segments point into
    std::vector<TzxSegment> segments;
    uint64_t length = 0;        // T-states of the whole tape
    uint32_t sample_rate = 0;   // the rate of its first direct recording, else 44100 Hz
};

// Where the signal stands: segment, pulse or bit within it, and the level.
struct TzxCursor {
    size_t segment = 0;
    uint64_t index = 0;
    uint8_t level = 0;
    uint8_t half = 0; // the second pulse of a data bit
};

// Reads a TZX file. 1, or 0 with the reason in `why` (the tape is then left empty).
int tzx_parse(const uint8_t* data, size_t size, TzxTape& tape, std::string& why);
// The next stretch of one level: 1 with its length in T-states (never 0) and level (0 or 1),
// or 0 at the end of the tape.
int tzx_next_run(const TzxTape& tape, TzxCursor& at, uint32_t& length, uint8_t& level);
// 1 when the bytes start with the TZX signature.
int tzx_is_tape(const uint8_t* data, size_t size);
