// SPDX-License-Identifier: GPL-3.0-or-later
// TZX tapes of any content: the block reader, then every stretch of signal the tape makes
// (and its stops), which must add up to the tape's length; and the tape as the deck plays it.
#include <cstdlib>

#include "core/cpu.h"
#include "fuzz_common.h"
#include "media/tape.h"
#include "media/tzx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    TzxTape tape;
    std::string why;
    if (!tzx_parse(data, size, tape, why)) {
        if (why.empty() || !tape.segments.empty()) std::abort();
        return 0;
    }
    TzxCursor at{};
    TzxRun run;
    uint64_t total = 0, runs = 0;
    while (runs < (1u << 20) && tzx_next_run(tape, at, run)) {
        if ((run.length == 0) != (run.stop != 0) || run.level > 1 || run.stop > 1) std::abort();
        total += run.length;
        ++runs;
    }
    if (runs < (1u << 20) && total != tape.length) std::abort();

    std::string path = fuzz::scratch_file(data, size, ".tzx");
    if (path.empty()) return 0;
    if (!z80_state.clock) z80_state.clock = 2216750;
    if (tape_open_wav(path.c_str())) {
        uint64_t cycle = z80_state.cycles;
        tape_set_motor(1, cycle);
        for (int i = 0; i < 32; ++i) {
            cycle += static_cast<uint64_t>(1) << (i % 22);
            if (tape_load_wav(cycle) > 1) std::abort();
            if (i % 8 == 7) tape_update_counter(cycle);
        }
        z80_state.cycles = cycle;
        tape_close_wav();
    }
    std::remove(path.c_str());
    return 0;
}
