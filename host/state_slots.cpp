// The machine-state slots.
#include "host/state_slots.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// The program's name as a file name.
std::string program_file_name() {
    std::string name = autostart_program_name;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name[0] == '.') name = "Prismora" + name;
    return name;
}

// Eight hexadecimal digits of the program's absolute path (FNV-1a): programs of one name in
// different folders get slots of their own.
std::string path_mark(const std::string& path) {
    uint32_t h = 2166136261u;
    for (unsigned char c : path) h = (h ^ c) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

std::string slot_file(const std::string& name, int slot) {
    return state_slots_folder() + "/" + name + "-" + std::to_string(slot) + ".state";
}

// The slot's file as earlier versions named it, by the program's name alone.
std::string old_slot_path(int slot) { return slot_file(program_file_name(), slot); }

// Where the slot is read from: its file, or the file of the old name while it has none. The
// file's status, and errno, as stat left them (0 when found).
std::string slot_to_read(int slot, struct stat& st, int& error) {
    const std::string path = state_slot_path(slot);
    error = ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    if (error != ENOENT || autostart_program_path.empty()) return path;
    const std::string old = old_slot_path(slot);
    struct stat old_st {};
    if (::stat(old.c_str(), &old_st) != 0) return path;
    st = old_st;
    error = 0;
    return old;
}

} // namespace

std::string state_slot_path(int slot) {
    if (autostart_program_path.empty()) return old_slot_path(slot);
    return slot_file(program_file_name() + "-" + path_mark(autostart_program_path), slot);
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
    // Looked at without exceptions: a link in a circle or a folder that may not be searched
    // is a reason to tell, not a failure of the program.
    struct stat st {};
    int error = 0;
    const std::string path = slot_to_read(slot, st, error);
    if (error == ENOENT || error == ENOTDIR) {
        StatusBarText("Slot %d of %s holds no machine state.", slot, autostart_program_name.c_str());
        return 0;
    }
    if (error) {
        StatusBarText("Slot %d of %s cannot be read (%s: %s). The machine runs on as it was.",
                      slot, autostart_program_name.c_str(), path.c_str(), std::strerror(error));
        return 0;
    }
    if (!machine_state_load(path.c_str())) return 0;
    StatusBarText("Machine state loaded from slot %d of %s", slot, autostart_program_name.c_str());
    return 1;
}

StateSlotInfo state_slot_info(int slot) {
    StateSlotInfo info;
    struct stat st {};
    int error = 0;
    const std::string path = slot_to_read(slot, st, error);
    if (error || !S_ISREG(st.st_mode)) return info;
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
