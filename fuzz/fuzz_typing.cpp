// SPDX-License-Identifier: GPL-3.0-or-later
// Typing an arbitrary text (a BASIC listing or clipboard content) through the typing buffer:
// every byte is typed or folded into a line end, and the text always ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "input/kb_cgenie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!keyboard_open_from_bytes(data, size)) return 0;
    size_t typed = 0;
    uint32_t done = 0;
    while (true) {
        uint8_t c = keyboard_type_bas_file(&done);
        if (done) break;
        if (c == '\n' || c == '^' || c == '`') std::abort(); // these never reach the machine
        if (++typed > size) std::abort();
    }
    keyboard_type_reset();
    return 0;
}
