// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files of any content: the chunk reader, then playing whatever it accepts through the
// comparator at several distances and levels, with rewinds.
#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "fuzz_common.h"
#include "media/tape.h"
#include "media/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    if (!z80_state.clock) z80_state.clock = 2216750;
    WavFormat format{};
    std::string why;
    int ok = wav_parse(data, size, size, format, why);
    if (!ok && why.empty()) std::abort(); // a refusal says why
    // Given the file's start in two parts, the reader asks for the rest and then agrees.
    uint64_t needed = 0;
    WavFormat partial{};
    std::string partial_why;
    int first = wav_parse(data, size / 2, size, partial, partial_why, &needed);
    if (first == WAV_MORE) {
        if (needed <= size / 2 || needed > size) std::abort();
        first = wav_parse(data, size, size, partial, partial_why, &needed);
    }
    if (first != ok || (ok && std::memcmp(&partial, &format, sizeof format) != 0)) std::abort();
    const bool bits_read = format.floating ? (format.bits == 32 || format.bits == 64)
                                           : (format.bits == 8 || format.bits == 16 || format.bits == 24 ||
                                              format.bits == 32);
    if (ok && (format.rate == 0 || !bits_read || format.channels == 0 ||
               format.channels > WAV_MAX_CHANNELS ||
               format.frame_bytes != format.channels * format.bits / 8 ||
               format.data_offset + format.frames * format.frame_bytes > size))
        std::abort();
    if (!ok) return 0;

    std::string path = fuzz::scratch_file(data, size, ".wav");
    if (path.empty()) return 0;
    if (tape_open_wav(path.c_str())) {
        uint64_t cycle = z80_state.cycles;
        tape_set_motor(0, cycle);
        tape_set_motor(1, cycle);
        for (int i = 0; i < 64; ++i) {
            tape_set_compare_level((i * 37) % 240);
            cycle += static_cast<uint64_t>(1) << (i % 20);
            uint32_t bit = tape_load_wav(cycle);
            if (bit > 1) std::abort();
            if (i % 16 == 15) tape_update_counter(cycle);
            if (i == 40) tape_rewind(), tape_set_motor(1, cycle);
        }
        z80_state.cycles = cycle;
        tape_close_wav();
    }
    std::remove(path.c_str());
    return 0;
}
