// A recorded tape as a stream of samples: WAV files (read by their RIFF chunks), TZX and CDT
// tapes (their pulses sampled at the rate of their first direct recording, or 44100 Hz), and
// every other sound file libsndfile reads (FLAC, Ogg Vorbis, MP3, AIFF, ...).
//
// Samples are mono in a 16-bit scale: a 16-bit sample as it is, an 8-bit one as (s - 128) *
// 256, wider and floating-point ones scaled to it, a TZX level as +-24576. Of several channels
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
    uint32_t rate = 0;   // samples per second
    uint32_t bits = 16;  // 8 for an 8-bit WAV file, 16 for the others (the fixed band's scale)
    uint64_t frames = 0; // samples in the tape
    uint64_t next = 0;   // where the reader stands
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
    // TZX: the run that holds sample `next`, from run_start to run_end (T-states)
    TzxTape tzx;
    TzxCursor cursor{};
    uint64_t run_start = 0, run_end = 0;
    uint8_t run_level = 0;
    // Samples read ahead from `ahead_pos`: the processor polls the cassette input every few
    // dozen T-states, a sample or two at a time, and those small reads are served from here.
    std::vector<int32_t> ahead;
    uint64_t ahead_pos = 0;
    size_t ahead_len = 0;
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
// Up to n samples from position pos into out; fewer at the end of the tape.
size_t tape_source_read(TapeSource& src, uint64_t pos, int32_t* out, size_t n);
// "WAV", "TZX" or the name libsndfile gives the file's format.
std::string tape_source_format(const TapeSource& src);
