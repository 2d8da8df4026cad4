// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshot files of any content and length: one that is short or lacks the magic changes
// nothing, a whole one is applied (its device block too when it carries the mark), a longer
// one is read up to its 49702nd byte.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "fuzz_common.h"
#include "machine/mem_cgenie.h"
#include "media/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    // Inputs are short. With bit 0 of the first byte set they become a file of about a
    // snapshot's length: the first half of the input at its start, the second half at the
    // device block, the rest the first byte; bit 1 puts the magic in place and bit 2 the
    // device block's mark, so every check is reached from both sides.
    std::vector<uint8_t> file(data, data + size);
    if (size > 0 && (data[0] & 1)) {
        file.assign(SNAPSHOT_SIZE - 1 + (data[0] >> 6), data[0]);
        const size_t head = size / 2;
        std::copy(data, data + head, file.begin());
        const size_t tail = std::min(size - head, file.size() - SNAPSHOT_DEVICE_OFFSET);
        std::copy(data + head, data + head + tail, file.begin() + SNAPSHOT_DEVICE_OFFSET);
        if (data[0] & 2) std::memcpy(file.data(), SNAPSHOT_MAGIC, 4);
        if (data[0] & 4) std::memcpy(file.data() + SNAPSHOT_DEVICE_OFFSET, SNAPSHOT_DEVICE_MARK, 4);
    }
    const bool is_snapshot =
        file.size() >= SNAPSHOT_SIZE && std::memcmp(file.data(), SNAPSHOT_MAGIC, 4) == 0;
    static std::vector<uint8_t> before(sizeof memory);
    std::memcpy(before.data(), memory, sizeof memory);
    Z80State regs = z80_state;
    // As a file is read: up to its SNAPSHOT_SIZE-th byte.
    const size_t read = std::min(file.size(), SNAPSHOT_SIZE);
    std::string why;
    const int ok = snapshot_check(file.data(), read, why) &&
                   snapshot_apply(file.data(), read, memory_get_ram());
    if (!ok && why.empty()) std::abort(); // a refusal says why
    if (ok != (is_snapshot ? 1 : 0)) std::abort();
    if (!ok && (std::memcmp(before.data(), memory, sizeof memory) != 0 ||
                std::memcmp(&regs, &z80_state, sizeof regs) != 0))
        std::abort();
    if (ok && std::memcmp(memory, before.data(), 0x4000) != 0) std::abort(); // ROM stays
    return 0;
}
