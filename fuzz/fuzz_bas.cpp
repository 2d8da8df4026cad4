// SPDX-License-Identifier: GPL-3.0-or-later
// BASIC files of any content, as "Load or type BAS/TXT" and autostart take them: a tokenized
// one becomes a temporary tape whose every byte can be read, a text is typed to its end.
#include <cstdlib>

#include "fuzz_common.h"
#include "input/kb_cgenie.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "media/tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    const bool tokenized = size > 0 && data[0] == 0xFF;
    autostart_load_basic(data, size, "fuzz.bas");
    if (tokenized) {
        uint8_t b;
        size_t n = 0;
        while (tape_cas_next_byte(&b)) ++n;
        if (n != 256 + 2 + size) std::abort(); // leader, sync, name, program after FFh, end mark
    }
    uint32_t done = 0;
    for (size_t i = 0; i <= size + 16; ++i) {
        keyboard_type_bas_file(&done);
        if (done) break;
    }
    if (!done) std::abort();
    keyboard_type_reset();
    tape_close_all();
    return 0;
}
