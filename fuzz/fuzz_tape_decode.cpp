// The decoder on any signal: the input read as 8-bit samples through the comparator, or as
// the distances between changes of level straight into the decoder. Whatever it finds must
// be a well-formed CAS image: a leader, the sync byte, bytes.
#include <cstdlib>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t rates[] = {2193, 8000, 11025, 22050, 44100, 48000, 2216750};
    const uint32_t rate = rates[data[0] % 7];
    TapeDecodeLimits limits;
    limits.header_only = (data[1] & 1) != 0;
    if (data[0] & 0x80) {
        // two bytes a distance between changes, in ticks of the rate
        TapeDecoder d;
        tape_decoder_start(d, rate, limits);
        uint64_t t = 0;
        for (size_t i = 2; i + 1 < size; i += 2) {
            t += 1 + (data[i] | (data[i + 1] << 8));
            tape_decoder_edge(d, t);
        }
        tape_decoder_end(d, t + 1);
        check(d.out);
        return 0;
    }
    std::vector<int32_t> samples;
    samples.reserve(size);
    for (size_t i = 2; i < size; ++i) samples.push_back((data[i] - 128) * 256);
    TapeDecoding found;
    tape_decode_samples(samples.data(), samples.size(), rate, data[1] >> 1 & 0x7F, found, limits);
    check(found);
    return 0;
}
