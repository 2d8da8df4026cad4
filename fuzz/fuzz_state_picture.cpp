// SPDX-License-Identifier: GPL-3.0-or-later
// The slot window's pictures: a slot file of any content gives a slot that is empty or holds
// a date and a picture of the machine's size, each pixel a colour the window can look up.
// Most inputs are laid over a real state with its check value made right again, so that the
// picture's part is reached and not only the header's checks.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "host/state_slots.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "machine/state_io.h"
#include "video/palette.h"
#include "video/video_cgenie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    static std::vector<uint8_t> seed;
    if (seed.empty()) {
        setenv("XDG_DATA_HOME", fuzz::scratch_folder("slots").c_str(), 1);
        std::system(("mkdir -p '" + state_slots_folder() + "'").c_str());
        machine_init();
        for (int i = 0; i < 5; ++i) machine_run();
        machine_state_take(seed);
    }
    const std::vector<uint8_t> file = fuzz::machine_state_input(seed, data, size);
    const std::string slot = state_slot_path(0);
    std::FILE* f = std::fopen(slot.c_str(), "wb");
    if (!f) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    const StateSlotInfo info = state_slot_info(0);
    if (!info.used || info.when.empty()) std::abort();
    if (!info.picture.empty()) {
        if (info.picture.size() != static_cast<size_t>(VIDEO_WIDTH) * VIDEO_HEIGHT) std::abort();
        uint32_t sum = 0;
        for (uint8_t c : info.picture)
            for (uint32_t k = 0; k < 3; ++k) sum += palette_shown_value(c, k);
        if (sum > 255u * 3 * info.picture.size()) std::abort();
    }
    return 0;
}
