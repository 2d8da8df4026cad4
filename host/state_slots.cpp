// The machine-state slots.
#include "host/state_slots.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "host/host.h"
#include "machine/machine_state.h"
#include "media/autostart.h"
#include "video/video_cgenie.h"

int state_slot_current = 0;

std::string state_slots_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return (base / "prismora" / "states").string();
}

std::string state_slot_path(int slot) {
    std::string name = autostart_program_name;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name[0] == '.') name = "Prismora" + name;
    return state_slots_folder() + "/" + name + "-" + std::to_string(slot) + ".state";
}

int state_slot_save(int slot) {
    if (slot < 0 || slot >= STATE_SLOTS) return 0;
    std::error_code ec;
    std::filesystem::create_directories(state_slots_folder(), ec);
    state_slot_current = slot;
    if (!machine_state_save(state_slot_path(slot).c_str())) return 0;
    StatusBarText("Machine state saved to slot %d of %s", slot, autostart_program_name.c_str());
    return 1;
}

int state_slot_load(int slot) {
    if (slot < 0 || slot >= STATE_SLOTS) return 0;
    state_slot_current = slot;
    const std::string path = state_slot_path(slot);
    if (!std::filesystem::exists(path)) {
        StatusBarText("Slot %d of %s holds no machine state.", slot, autostart_program_name.c_str());
        return 0;
    }
    if (!machine_state_load(path.c_str())) return 0;
    StatusBarText("Machine state loaded from slot %d of %s", slot, autostart_program_name.c_str());
    return 1;
}

StateSlotInfo state_slot_info(int slot) {
    StateSlotInfo info;
    const std::string path = state_slot_path(slot);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return info;
    info.used = true;
    char when[32];
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    info.when = when;
    std::vector<uint8_t> data;
    std::string why;
    if (machine_state_read_file(path.c_str(), data, why)) {
        info.picture.resize(static_cast<size_t>(VIDEO_WIDTH) * VIDEO_HEIGHT);
        if (!machine_state_picture(data.data(), data.size(), info.picture.data()))
            info.picture.clear();
    }
    return info;
}
