// SPDX-License-Identifier: GPL-3.0-or-later
// Preferences files of any content: read as start-up reads them, every value the program
// then holds is one its checks allow, and the file written back at exit is one the next
// start reads.
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "host/display.h"
#include "host/preferences.h"
#include "machine/machine.h"
#include "media/disk_drives.h"
#include "video/video_cgenie.h"

namespace {
void read_all() {
    prefs_read_sound();
    prefs_read_settings();
    prefs_read_late();
    prefs_note_command_line();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    static bool started = [] {
        machine_init();
        return true;
    }();
    (void)started;
    const std::string path = fuzz::scratch_file(data, size, ".ini");
    if (path.empty()) return 0;
    const bool readable = prefs_init(path) == 1;
    read_all();
    const MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];
    if (g_CompositeBlur > 99 || custom.screen_freq < 5 || custom.screen_freq > 150 ||
        (active_machine_cfg != 0 && active_machine_cfg != 1 && active_machine_cfg != 2 &&
         active_machine_cfg != CUSTOM_CONFIG))
        std::abort();
    if (readable) {
        prefs_write_settings();
        prefs_write_tape();
        if (!prefs_flush()) std::abort();
        prefs_done();
        // What was written reads again, whatever the input held.
        if (prefs_init(path) != 1) std::abort();
        read_all();
    }
    prefs_done();
    main_disk_image_detach_all();
    return 0;
}
