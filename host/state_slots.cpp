// The machine-state slots.
#include "host/state_slots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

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

namespace {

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
    for (const StateSlotProgram& p : programs)
        if (p.name == state_slot_program()) return " (it has " + slot_list(p.slots) + ").";
    return "; it has no slots yet.";
}

} // namespace

int state_slot_load(int slot) {
    if (slot < 0 || slot >= STATE_SLOTS) return 0;
    state_slot_current = slot;
    const std::string path = state_slot_path(slot);
    if (!std::filesystem::exists(path)) {
        StatusBarText("Slot %d of %s holds no machine state%s", slot, autostart_program_name.c_str(),
                      slots_there_are().c_str());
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

std::vector<StateSlotProgram> state_slot_programs() {
    std::map<std::string, StateSlotProgram> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(state_slots_folder(), ec)) {
        // "NAME-N.state", N one digit.
        const std::string file = entry.path().filename().string();
        const size_t n = file.size();
        if (n < 9 || file.compare(n - 6, 6, ".state") != 0 || file[n - 8] != '-' ||
            file[n - 7] < '0' || file[n - 7] > '9' || !entry.is_regular_file(ec))
            continue;
        StateSlotProgram& p = found[file.substr(0, n - 8)];
        p.name = file.substr(0, n - 8);
        p.slots.push_back(file[n - 7] - '0');
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) p.newest = std::max<int64_t>(p.newest, st.st_mtime);
    }
    std::vector<StateSlotProgram> programs;
    for (auto& [name, p] : found) {
        std::sort(p.slots.begin(), p.slots.end());
        programs.push_back(std::move(p));
    }
    std::stable_sort(programs.begin(), programs.end(),
                     [](const StateSlotProgram& a, const StateSlotProgram& b) { return a.newest > b.newest; });
    return programs;
}

const std::string& state_slot_program() { return autostart_program_name; }

void state_slot_set_program(const std::string& name) {
    autostart_program_name = name.empty() ? "Prismora" : name;
}

bool state_slot_no_program() { return autostart_program_name == "Prismora"; }
