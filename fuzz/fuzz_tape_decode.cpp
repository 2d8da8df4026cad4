// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder on any signal: the input as the distances between changes of level straight
// into the decoder; as 8-bit samples of a WAV file read as the deck reads it (the comparator
// chosen, the speed measured) and decoded; or as the bytes of a CAS image. Whatever it finds
// must be a well-formed CAS image: a leader, the sync byte, bytes.
#include <cstdlib>

#include "fuzz_common.h"
#include "media/cas.h"
#include "media/tape_decode.h"

namespace {
void check(const TapeDecoding& found) {
    for (const TapeProgram& p : found.programs) {
        if (p.cas.size() < 2 || p.cas[0] != CAS_LEADER) std::abort();
        if (p.kind != CAS_KIND_BASIC && p.kind != CAS_KIND_SYSTEM) std::abort();
        if (p.bad_blocks > p.blocks) std::abort();
        (void)tape_program_summary(p);
    }
}

void put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz::quiet_host();
    const uint32_t rates[] = {2193, 8000, 11025, 22050, 44100, 48000, 2216750};
    const uint32_t rate = rates[data[0] % 7];
    TapeDecodeLimits limits;
    limits.header_only = (data[1] & 1) != 0;
    limits.programs = (data[1] >> 1) & 1;
    switch (data[0] >> 6) {
    case 0: {
        // two bytes a distance between changes, in cycles
        TapeDecoder d;
        tape_decoder_start(d, 2216750, limits);
        double t = 0;
        for (size_t i = 2; i + 1 < size; i += 2) {
            t += 1 + (data[i] | (data[i + 1] << 8));
            tape_decoder_edge(d, t);
        }
        tape_decoder_end(d, t + 1);
        check(d.out);
        return 0;
    }
    case 1: {
        TapeDecoding found;
        tape_decode_cas(data + 2, size - 2, found, limits);
        check(found);
        return 0;
    }
    default: {
        // the bytes as an 8-bit WAV file at the rate
        std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
        put(wav, static_cast<uint32_t>(36 + size - 2), 4);
        for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
        put(wav, 16, 4), put(wav, 1, 2), put(wav, 1, 2), put(wav, rate, 4), put(wav, rate, 4);
        put(wav, 1, 2), put(wav, 8, 2);
        for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
        put(wav, static_cast<uint32_t>(size - 2), 4);
        wav.insert(wav.end(), data + 2, data + size);
        const std::string path = fuzz::scratch_file(wav.data(), wav.size(), ".wav");
        if (path.empty()) return 0;
        TapeSource src;
        std::string why;
        if (tape_source_open(src, path.c_str(), why) == 1) {
            const TapeEdgeSetup setup = tape_decode_setup(src, (data[1] >> 2) % 240 < 200 ? 0 : data[1] % 240, true);
            if (!(setup.speed > 0.85 && setup.speed < 1.15)) std::abort();
            TapeDecoding found;
            tape_decode(src, setup, 2216750, found, limits);
            check(found);
            tape_source_close(src);
        }
        std::remove(path.c_str());
        return 0;
    }
    }
}
