// Snapshot files of any content and length: a short one changes nothing, a whole one is
// applied, a longer one is read up to its 49702nd byte.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "fuzz_common.h"
#include "machine/mem_cgenie.h"
#include "media/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    // Inputs are short; the first byte stretches them to about a snapshot's length, so both
    // sides of the length check are reached.
    std::vector<uint8_t> file(data, data + size);
    if (size > 0 && (data[0] & 1)) file.resize(SNAPSHOT_SIZE - 1 + (data[0] >> 6), data[0]);
    static std::vector<uint8_t> before(sizeof memory);
    std::memcpy(before.data(), memory, sizeof memory);
    Z80State regs = z80_state;
    std::string path = fuzz::scratch_file(file.data(), file.size(), ".vzs");
    if (path.empty()) return 0;
    int ok = snapshot_load(path.c_str(), memory_get_ram());
    std::remove(path.c_str());
    if (ok != (file.size() >= SNAPSHOT_SIZE)) std::abort();
    if (!ok && (std::memcmp(before.data(), memory, sizeof memory) != 0 ||
                std::memcmp(&regs, &z80_state, sizeof regs) != 0))
        std::abort();
    if (ok && std::memcmp(memory, before.data(), 0x4000) != 0) std::abort(); // ROM stays
    return 0;
}
