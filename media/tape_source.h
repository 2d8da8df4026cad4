// SPDX-License-Identifier: GPL-3.0-or-later
// A recorded tape: WAV files (read by their RIFF chunks) and every other sound file libsndfile
// reads (FLAC, Ogg Vorbis, MP3, AIFF, ...) as a stream of samples; TZX and CDT tapes as their
// blocks (media/tzx.h), which media/tape_edges.h reads as they are, to the T-state.
//
// Samples are mono in a 16-bit scale: a 16-bit sample as it is, an 8-bit one as (s - 128) *
// 256, wider and floating-point ones scaled to it. Of several channels
// the one that carries the signal is taken, or the sum of those that carry it (one with the
// signal inverted subtracted), as the first seconds of the file show. Positions count samples
// from the start of the tape.
//
//     TapeSource src;
//     if (!tape_source_open(src, path, why)) refuse(why);
//     n = tape_source_read(src, pos, buffer, count);   // 0 past the end
//     tape_source_close(src);
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/tzx.h"
#include "media/wav.h"

enum class TapeSourceKind : uint8_t { Wav, Sound, Tzx };

struct TapeSource {
    TapeSourceKind kind = TapeSourceKind::Wav;
    uint32_t rate = 0;   // samples per second; a TZX tape's clock
    uint32_t bits = 16;  // 8 for an 8-bit WAV file, 16 for the others (the fixed band's scale)
    uint64_t frames = 0; // samples in the tape; a TZX tape's T-states
    uint64_t next = 0;   // where the reader stands
    std::string incomplete; // why the tape ends before its end (a TZX tape cut short), or "" 
    // WAV
    FILE* file = nullptr;
    WavFormat format{};
    // libsndfile
    void* sound = nullptr;
    uint32_t sound_format = 0;
    // WAV and libsndfile: how the channels make the signal, each added (+1), subtracted (-1)
    // or left out (0), the sum divided by the channels used
    uint32_t channels = 1;
    int8_t mix[WAV_MAX_CHANNELS] = {1};
    int32_t mix_used = 1;
    std::vector<int32_t> frames_in; // what a read takes in, every channel
    TzxTape tzx;
};

// Opens a recording (a regular file only: a folder or a FIFO is refused without waiting). 1;
// 0 when it is no recording this reads, or TAPE_SOURCE_UNREADABLE when it cannot be read at
// all, with the reason in `why` (a sentence part: "it is not ...").
constexpr int TAPE_SOURCE_UNREADABLE = -1;
int tape_source_open(TapeSource& src, const char* path, std::string& why);
// The same, saying on the status bar why a file is refused: "Error opening tape PATH: why"
// or "Tape refused: PATH: why.". 1 or 0.
int tape_source_open_or_report(TapeSource& src, const char* path);
void tape_source_close(TapeSource& src);
// Up to n samples from position pos into out; fewer at the end of the tape (none of a TZX
// tape).
size_t tape_source_read(TapeSource& src, uint64_t pos, int32_t* out, size_t n);
// The tape's length in seconds.
double tape_source_seconds(const TapeSource& src);
// "WAV", "TZX" or the name libsndfile gives the file's format.
std::string tape_source_format(const TapeSource& src);
