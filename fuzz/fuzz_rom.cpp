// SPDX-License-Identifier: GPL-3.0-or-later
// ROM files of any content and size: as the custom BASIC ROM, expansion ROM and character
// set the machine starts and runs a few frames on them (in either video engine), and as
// firmware files in the look-up folder a file of the wrong size is refused while one of the
// right size is taken byte for byte.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "fuzz_common.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "video/video_cgenie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_host();
    static const std::string folder = [] {
        std::string f = fuzz::scratch_folder("rom");
        firmware_set_override_dir(f);
        machine_init();
        return f;
    }();
    const std::string path = fuzz::scratch_file(data, size, ".rom");
    if (path.empty()) return 0;

    MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];
    custom.basic_rom = 3;
    custom.expansion_rom = 2;
    custom.char_rom = 3;
    memory_set_basic_rom_path(path);
    memory_set_eprom_path(path);
    video_set_custom_charset_path(path.c_str());
    g_bCycleBasedEngine = size > 0 && (data[0] & 1);
    machine_change_cfg(&custom, 1);
    for (int i = 0; i < 3; ++i) machine_run();

    // The same bytes as the first BASIC ROM and the first character generator.
    for (FirmwareRole role : {FirmwareRole::BasicV1, FirmwareRole::Charset}) {
        const std::string file = folder + "/" + firmware_file_names(role).front();
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return 0;
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::vector<uint8_t> got(firmware_role_size(role), 0x55);
        const int own = firmware_get(role, got.data(), got.size());
        if (own != (size == got.size() ? 1 : 0)) std::abort();
        if (own && std::memcmp(got.data(), data, size) != 0) std::abort();
        std::remove(file.c_str());
    }
    firmware_forget_reports();
    return 0;
}
