// SPDX-License-Identifier: GPL-3.0-or-later
// Rewind: a ring of machine states in memory.
#include "host/rewind.h"

#include <deque>
#include <string>
#include <vector>

#include "host/avi.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "media/tape.h"
#include "sound/sound.h"

namespace {
struct Rewind {
    uint32_t enabled = 1;
    std::deque<std::vector<uint8_t>> states; // oldest first
    size_t bytes = 0;
    uint32_t frames = 0;              // since the last state kept
    std::vector<uint8_t> spare;       // a dropped state's buffer, taken again
};
Rewind rw;

uint32_t frames_per_state() {
    const uint32_t hz = machine_cfg[active_machine_cfg].screen_freq;
    return hz >= 2 ? hz / 2 : 1;
}

void drop_oldest() {
    rw.bytes -= rw.states.front().size();
    rw.spare = std::move(rw.states.front());
    rw.states.pop_front();
}
} // namespace

void rewind_set_enabled(uint32_t on) {
    rw.enabled = on ? 1 : 0;
    if (!rw.enabled) rewind_clear();
}

uint32_t rewind_enabled() { return rw.enabled; }

uint32_t rewind_active() {
    return rw.enabled && !g_bRecordingVideo && !avi_is_recording() && !sound_is_saving(nullptr) &&
                   !tape_is_recording()
               ? 1
               : 0;
}

void rewind_frame() {
    if (!rewind_active()) {
        // What was kept before a recording would go back past it.
        if (!rw.states.empty()) rewind_clear();
        return;
    }
    if (++rw.frames < frames_per_state() && !rw.states.empty()) return;
    rw.frames = 0;
    std::vector<uint8_t> s = std::move(rw.spare);
    rw.spare.clear();
    machine_state_take(s);
    const size_t most = 2 * REWIND_SECONDS;
    while (!rw.states.empty() && (rw.states.size() >= most || rw.bytes + s.size() > REWIND_MAX_BYTES))
        drop_oldest();
    if (s.size() > REWIND_MAX_BYTES) return;
    rw.bytes += s.size();
    rw.states.push_back(std::move(s));
}

int rewind_step_back() {
    while (!rw.states.empty()) {
        std::vector<uint8_t>& s = rw.states.back();
        std::string why;
        bool cancelled = false;
        const bool ok = machine_state_restore(s.data(), s.size(), why, &cancelled) == 1;
        if (cancelled) return -1; // the disk's changes are kept, and so is the state
        rw.bytes -= s.size();
        rw.spare = std::move(s);
        rw.states.pop_back();
        rw.frames = 0;
        if (ok) return 1;
        // A state the machine no longer takes (its tape was changed meanwhile): the older
        // ones are as far off.
        rewind_clear();
    }
    return 0;
}

void rewind_clear() {
    rw.states.clear();
    rw.bytes = 0;
    rw.frames = 0;
}

size_t rewind_count() { return rw.states.size(); }
size_t rewind_bytes() { return rw.bytes; }
