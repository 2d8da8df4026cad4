// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files: RIFF WAVE. The sound recording and the tape deck write them (PCM, one channel, 8
// or 16 bits); the tape deck reads them: PCM of 8, 16, 24 or 32 bits or IEEE float of 32 or 64
// bits, up to WAV_MAX_CHANNELS channels.
//
// The file's bytes: "RIFF", the file's length - 8, "WAVE"; a "fmt " chunk of 16 bytes (format
// 1, channels, samples per second, bytes per second, bytes per sample frame, bits per
// sample); a "data" chunk, the samples, little-endian, 8-bit ones unsigned.
//
// A recording is a save of the whole file (media/user_file.h): it grows in a temporary file
// beside the target, starting with both sizes 0, gets its sizes when it is closed and only
// then replaces the target. A recording that fails (the disk full) leaves the target as it
// was.
//
//     WavWriter w;
//     if (!wav_create(w, path, 48000, 16)) refuse(w.error);
//     wav_append(w, samples, bytes);          // as often as samples come
//     if (!wav_close(w)) report(w.error);     // the sizes patched in, the file put in place
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "media/user_file.h"

constexpr uint32_t WAV_HEADER_SIZE = 44;

// ---- writing ----

struct WavWriter {
    FILE* file = nullptr;    // the temporary file; null while no recording is open
    uint32_t data_bytes = 0; // sample bytes from the start of the data to where the next go
    bool failed = false;     // an append could not be written whole
    UserFile out;            // the save the recording is
    std::string error;       // why the last create or close failed
};

// Starts a recording into `path` with the header of a mono recording at `rate` samples per
// second, `bits` 8 or 16, both sizes 0 (a writer still open is closed first). 1; 0 with
// w.error telling why (a target that is not a regular file is refused without being
// opened).
int wav_create(WavWriter& w, const char* path, uint32_t rate, uint32_t bits);
// Appends n bytes of samples; returns how many were written (fewer: the file is reported
// failed when it closes). An append that would take the file past the 4 GiB the RIFF sizes
// count is refused whole (0, errno EFBIG), and the file ends complete before it.
size_t wav_append(WavWriter& w, const void* bytes, size_t n);
// Starts the data again from its first byte (the later appends overwrite it).
int wav_rewind(WavWriter& w);
// Writes both sizes for the data up to where the next append would go and puts the file in
// place of the target. 1; 0 when any append, the sizes or the closing failed (w.error tells
// why; the target is as it was). 1 when no file was open.
int wav_close(WavWriter& w);
// The file the recording goes to (as named), empty while none is open.
const std::string& wav_path(const WavWriter& w);

// ---- reading ----

// No recording has more channels than this; a header that says more is refused.
constexpr uint32_t WAV_MAX_CHANNELS = 16;

// The layout of a WAV file's samples.
struct WavFormat {
    uint32_t rate;        // samples per second
    uint32_t channels;    // 1..WAV_MAX_CHANNELS
    uint32_t bits;        // 8, 16, 24 or 32 (PCM); 32 or 64 (float)
    uint32_t floating;    // 1: IEEE float samples, 0: PCM (8 bits unsigned, the others signed)
    uint32_t frame_bytes; // bytes of one sample of every channel
    uint64_t data_offset; // file offset of the first sample
    uint64_t frames;      // samples per channel in the file
};
// Reads the RIFF chunks of a WAV file from its bytes. With `needed` null the bytes are the
// whole file; otherwise they are its first `size` bytes of `file_size`, and WAV_MORE says that
// the chunks go on past them (*needed: how many of the file's first bytes it takes). Returns
// 1, or 0 with the reason in `error` (a sentence part: "it is not ...").
constexpr int WAV_MORE = -1;
int wav_parse(const uint8_t* bytes, size_t size, uint64_t file_size, WavFormat& format,
              std::string& error, uint64_t* needed = nullptr);
// The same from an open file, reading as much of its start as the chunks before the samples
// take (at most WAV_MAX_HEADER_BYTES).
constexpr uint64_t WAV_MAX_HEADER_BYTES = 64u << 20;
int wav_read_format(FILE* file, WavFormat& format, std::string& error);
