// SPDX-License-Identifier: GPL-3.0-or-later
// CMD files of any content: a file is either loaded whole or refused with memory untouched.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "machine/mem_cgenie.h"
#include "media/cmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    static std::vector<uint8_t> before(sizeof memory);
    // Taken afresh for each input, because a program that loaded in an earlier run stays in
    // memory.
    std::memcpy(before.data(), memory, sizeof memory);
    // An empty input gets an empty temporary file, since fmemopen may refuse a length of zero.
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!f) return 0;
    uint32_t entry = 0, has_entry = 0;
    uint32_t ok = load_cmd_file(f, &entry, &has_entry);
    std::fclose(f);
    if (!ok && (entry != 0 || std::memcmp(before.data(), memory, sizeof memory) != 0))
        std::abort();
    if (entry > 0xFFFF) std::abort();
    CmdProgram program;
    std::string why;
    // The parser must reach the same verdict as the loader on the same bytes.
    if (cmd_parse(data, size, program, why) != static_cast<int>(ok)) std::abort();
    return 0;
}
