// SPDX-License-Identifier: GPL-3.0-or-later
// Machine states of any content: one that is refused leaves the machine exactly as it was.
// Most inputs are laid over a real state at an offset the input chooses, with its check value
// made right again, so that every part's parser is reached and not only the header's checks.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "machine/state_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    static std::vector<uint8_t> seed;
    if (seed.empty()) {
        // A state is put back over disk changes without a question, so that every input is
        // tried against the seed's machine.
        machine_state_drop_question = nullptr;
        machine_init();
        for (int i = 0; i < 5; ++i) machine_run();
        machine_state_take(seed);
    }
    const std::vector<uint8_t> file = fuzz::machine_state_input(seed, data, size);
    std::vector<uint8_t> before, after;
    machine_state_take(before);
    std::string why;
    if (!machine_state_restore(file.data(), file.size(), why)) {
        machine_state_take(after);
        if (after != before || why.empty()) std::abort();
    } else {
        machine_run(); // a state accepted runs
        std::string unused;
        machine_state_restore(seed.data(), seed.size(), unused);
    }
    return 0;
}
