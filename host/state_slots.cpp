// SPDX-License-Identifier: GPL-3.0-or-later
// The machine-state slots.
#include "host/state_slots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "host/host.h"
#include "machine/machine_state.h"
#include "machine/autostart.h"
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

// The stem chosen in the window, and the program started when it was chosen: starting
// another program ends the choice.
std::string chosen_stem;
std::string chosen_while;

bool stem_chosen() { return !chosen_stem.empty() && chosen_while == autostart_program_path; }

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

// A stem as shown: without the path's mark.
std::string stem_name(const std::string& stem) {
    const size_t n = stem.size();
    if (n > 9 && stem[n - 9] == '-' &&
        std::all_of(stem.end() - 8, stem.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return stem.substr(0, n - 9);
    return stem;
}

// Whose slots the messages name.
std::string owner() { return stem_chosen() ? stem_name(chosen_stem) : autostart_program_name; }

std::string slot_file(const std::string& stem, int slot) {
    return state_slots_folder() + "/" + stem + "-" + std::to_string(slot) + ".state";
}

// The slot's file as earlier versions named it, by the program's name alone.
std::string old_slot_path(int slot) { return slot_file(program_file_name(), slot); }

// Where the slot is read from: its file, or the file of the old name while it has none. The
// file's status, and errno, as stat left them (0 when found).
std::string slot_to_read(int slot, struct stat& st, int& error) {
    const std::string path = state_slot_path(slot);
    error = ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    if (error != ENOENT || stem_chosen() || autostart_program_path.empty()) return path;
    const std::string old = old_slot_path(slot);
    struct stat old_st {};
    if (::stat(old.c_str(), &old_st) != 0) return path;
    st = old_st;
    error = 0;
    return old;
}

// "0, 3" or "0".
std::string slot_list(const std::vector<int>& slots) {
    std::string text;
    for (int s : slots) text += (text.empty() ? "" : ", ") + std::to_string(s);
    return text;
}

// Which slots there are, for a load from an empty one.
std::string slots_there_are() {
    const std::vector<StateSlotProgram> programs = state_slot_programs();
    if (state_slot_no_program()) {
        if (programs.empty()) return "; no program has slots yet.";
        std::string text = ", and no program has been started: there are slots of ";
        for (size_t i = 0; i < programs.size(); ++i) {
            if (i) text += i + 1 == programs.size() ? " and " : ", ";
            text += programs[i].name + " (" + slot_list(programs[i].slots) + ")";
        }
        return text + ", in Machine state slots (F12).";
    }
    const std::string stem = state_slot_program();
    for (const StateSlotProgram& p : programs)
        if (p.stem == stem) return " (it has " + slot_list(p.slots) + ").";
    return "; it has no slots yet.";
}

} // namespace

std::string state_slot_program() {
    if (stem_chosen()) return chosen_stem;
    if (autostart_program_path.empty()) return program_file_name();
    return program_file_name() + "-" + path_mark(autostart_program_path);
}

void state_slot_set_program(const std::string& stem) {
    chosen_stem = stem;
    chosen_while = autostart_program_path;
}

bool state_slot_no_program() { return !stem_chosen() && autostart_program_path.empty(); }

std::string state_slot_path(int slot) { return slot_file(state_slot_program(), slot); }

int state_slot_save(int slot) {
    if (slot < 0 || slot >= STATE_SLOTS) return 0;
    std::error_code ec;
    std::filesystem::create_directories(state_slots_folder(), ec);
    state_slot_current = slot;
    if (!machine_state_save(state_slot_path(slot).c_str())) return 0;
    StatusBarText("Machine state saved to slot %d of %s", slot, owner().c_str());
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
        StatusBarText("Slot %d of %s holds no machine state%s", slot, owner().c_str(),
                      slots_there_are().c_str());
        return 0;
    }
    if (error) {
        StatusBarText("Slot %d of %s cannot be read (%s: %s). The machine runs on as it was.",
                      slot, owner().c_str(), path.c_str(), std::strerror(error));
        return 0;
    }
    if (!machine_state_load(path.c_str())) return 0;
    StatusBarText("Machine state loaded from slot %d of %s", slot, owner().c_str());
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

std::vector<StateSlotProgram> state_slot_programs() {
    std::map<std::string, StateSlotProgram> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(state_slots_folder(), ec)) {
        // "STEM-N.state", N one digit.
        const std::string file = entry.path().filename().string();
        const size_t n = file.size();
        if (n < 9 || file.compare(n - 6, 6, ".state") != 0 || file[n - 8] != '-' ||
            file[n - 7] < '0' || file[n - 7] > '9' || !entry.is_regular_file(ec))
            continue;
        const std::string stem = file.substr(0, n - 8);
        StateSlotProgram& p = found[stem];
        p.stem = stem;
        p.name = stem_name(stem);
        p.slots.push_back(file[n - 7] - '0');
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) p.newest = std::max<int64_t>(p.newest, st.st_mtime);
    }
    std::vector<StateSlotProgram> programs;
    for (auto& [stem, p] : found) {
        std::sort(p.slots.begin(), p.slots.end());
        programs.push_back(std::move(p));
    }
    std::stable_sort(programs.begin(), programs.end(),
                     [](const StateSlotProgram& a, const StateSlotProgram& b) { return a.newest > b.newest; });
    return programs;
}
