// SPDX-License-Identifier: GPL-3.0-or-later
// Sound files libsndfile reads (FLAC, Ogg Vorbis, MP3, AIFF and the rest) of any content: the
// tape source opens what it accepts, chooses its channels and reads it through, and the deck
// plays it through the comparator at several distances and levels, with a rewind.
#include <cstdlib>

#include "core/cpu.h"
#include "fuzz_common.h"
#include "media/tape.h"
#include "media/tape_source.h"

// libvorbis keeps what vorbis_info_init allocated when libsndfile gives up on a damaged Ogg
// stream in its header; that is the library's, not this program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    if (!z80_state.clock) z80_state.clock = 2216750;
    // Not a WAV name, so the file goes to libsndfile unless it is a RIFF WAVE or a TZX tape.
    std::string path = fuzz::scratch_file(data, size, ".snd");
    if (path.empty()) return 0;
    TapeSource src;
    std::string why;
    const int opened = tape_source_open(src, path.c_str(), why);
    if (opened != 1 && why.empty()) std::abort(); // a refusal says why
    if (opened == 1) {
        if (src.rate == 0 || src.channels == 0 || src.channels > WAV_MAX_CHANNELS) std::abort();
        int32_t samples[4096];
        uint64_t pos = 0;
        for (int reads = 0; reads < 64 && pos < src.frames; ++reads) {
            const size_t got = tape_source_read(src, pos, samples, sizeof samples / sizeof samples[0]);
            if (got == 0) break;
            if (got > sizeof samples / sizeof samples[0]) std::abort();
            for (size_t i = 0; i < got; ++i)
                if (samples[i] < -32768 || samples[i] > 32767) std::abort();
            pos += got;
        }
        tape_source_close(src);
    }
    if (tape_open_wav(path.c_str())) {
        uint64_t cycle = z80_state.cycles;
        tape_set_motor(0, cycle);
        tape_set_motor(1, cycle);
        for (int i = 0; i < 48; ++i) {
            tape_set_compare_level((i * 53) % 240);
            cycle += static_cast<uint64_t>(1) << (i % 22);
            if (tape_load_wav(cycle) > 1) std::abort();
            if (i % 12 == 11) tape_update_counter(cycle);
            if (i == 30) tape_rewind(), tape_set_motor(1, cycle);
        }
        z80_state.cycles = cycle;
        tape_close_wav();
    }
    std::remove(path.c_str());
    return 0;
}
