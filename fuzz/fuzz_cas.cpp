// SPDX-License-Identifier: GPL-3.0-or-later
// Cassette files of any content: the text header, the kind of tape, the deck's byte reads
// and header skip as the ROM traps drive them, and the temporary tape of a BASIC file.
#include <cstdlib>
#include <vector>

#include "fuzz_common.h"
#include "media/cas.h"
#include "media/tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    uint32_t header = cas_header_size_of(data, size);
    if (header > size) std::abort();
    uint8_t name = 0;
    int kind = cas_kind_of(data, size, &name);
    if (kind < CAS_KIND_NONE || kind > CAS_KIND_SYSTEM) std::abort();

    // The deck reads the bytes as it reads a cassette file, from a stream over them.
    FILE* stream = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!stream || !tape_attach_stream(stream)) return 0;
    if (tape_get_cas_header_size() != header) std::abort();
    uint8_t tape_name = 0;
    if (tape_cas_type(&tape_name) != kind) std::abort();
    // as CLOAD reads: trap 0 first, then bytes until past the end
    tape_read_one_byte();
    tape_cas_skip_header();
    for (size_t i = 0; i <= size + 1; ++i) tape_read_one_byte();
    if (tape_read_one_byte() != 0xFF) std::abort();
    tape_detach_cas();

    FILE* tmp = std::tmpfile();
    if (tmp) {
        bas_to_cas_write(data, size, 'A', tmp);
        std::fclose(tmp);
    }
    return 0;
}
