// SPDX-License-Identifier: GPL-3.0-or-later
// The settings table and where each setting lives.
#include "host/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/cmdline.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/preferences.h"
#include "host/rewind.h"
#include "host/screenshot.h"
#include "host/view.h"
#include "input/joy_keys.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "media/disk_drives.h"
#include "media/printer.h"
#include "media/tape.h"
#include "video/palette.h"
#include "video/video_cgenie.h"

uint32_t g_bSound = 1;
uint32_t g_Timer = 1;
uint32_t g_KeyMapping = 0;
uint32_t g_bRunInBackground = 0;

Settings settings;

namespace {

using enum CmdValue;
using enum CmdPhase;

// A row being written: the kind of value and its place, then what the row adds to it.
struct Row : Setting {
    Row& read_at(SettingRead when) {
        read = when;
        return *this;
    }
    Row& with(uint8_t more) {
        flags |= more;
        return *this;
    }
    Row& checked(bool (*refuses_not)(uint32_t)) {
        check = refuses_not;
        return *this;
    }
    // A switch or long option that sets the flag to `value` (in the Late phase, after the
    // preferences, so that the command line wins).
    Row& flag_switch(char letter, const char* name, uint32_t value, const char* help) {
        switches.push_back({letter, name, None, nullptr, Late, nullptr, help, nullptr, nullptr,
                            value});
        return *this;
    }
    Row& option(CmdOption o) {
        switches.push_back(o);
        return *this;
    }
};

Row blank(const char* name, SettingType type, uint64_t default_value, uint8_t flags) {
    Row r{};
    r.name = name;
    r.type = type;
    r.default_value = default_value;
    r.flags = flags;
    r.read = SettingRead::Settings;
    return r;
}

// Kept in the file, in a variable of a module.
Row number(const char* name, uint32_t& variable, uint32_t default_value) {
    Row r = blank(name, SettingType::Number, default_value, kept);
    r.number = &variable;
    return r;
}
// Kept, reached through the module's functions.
Row number(const char* name, uint32_t (*get)(), void (*set)(uint32_t), uint32_t default_value) {
    Row r = blank(name, SettingType::Number, default_value, kept);
    r.get_number = get;
    r.set_number = set;
    return r;
}
// A kept text through the module's functions (a missing one is created empty).
Row text(const char* name, std::string (*get)(), void (*set)(const std::string&)) {
    Row r = blank(name, SettingType::Text, 0, kept);
    r.get_text = get;
    r.set_text = set;
    return r;
}
// A kept text of the desktop front end, bound by settings_bind_text.
Row front_end_text(const char* name) {
    Row r = blank(name, SettingType::Text, 0, kept | front_end);
    r.read = SettingRead::Late;
    return r;
}
// For the run only, set by the command line.
Row run_flag(const char* name, uint32_t& variable) {
    Row r = blank(name, SettingType::Number, 0, one_run);
    r.number = &variable;
    return r;
}
Row run_count(const char* name, uint64_t& variable, uint64_t default_value) {
    Row r = blank(name, SettingType::Count, default_value, one_run);
    r.count = &variable;
    return r;
}
Row run_text(const char* name, std::string& variable) {
    Row r = blank(name, SettingType::Text, 0, one_run);
    r.text = &variable;
    return r;
}

template <uint32_t High> bool at_most(uint32_t v) { return v <= High; }
template <uint32_t Low, uint32_t High> bool between(uint32_t v) { return v >= Low && v <= High; }
bool model_slot(uint32_t v) { return v == 0 || v == 1 || v == 2 || v == CUSTOM_CONFIG; }

MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];

// A picture setting of the Display settings dialog (saturation -1 stands for its default).
template <int32_t DisplayParams::*Member> uint32_t picture_get() {
    const int32_t v = display_params.*Member;
    if (Member == &DisplayParams::saturation && v == -1) return palette_get_default_saturation();
    return static_cast<uint32_t>(std::clamp(v, 0, 100));
}
template <int32_t DisplayParams::*Member> void picture_set(uint32_t v) {
    display_params.*Member = static_cast<int32_t>(v);
}
template <int32_t DisplayParams::*Member> Row picture(const char* name, uint32_t default_value) {
    return number(name, picture_get<Member>, picture_set<Member>, default_value)
        .checked(at_most<100>);
}

template <uint32_t Drive> Row disk(const char* name) {
    return text(
        name, [] { return main_disk_image_path(Drive); },
        [](const std::string& path) {
            if (!path.empty()) emu_attach_remembered_disk(Drive, path.c_str());
        });
}

// /m<n>: standard configuration n (record n - 1) with a restart (parsing lets only 1-3
// through). It becomes the running configuration (its name on the status bar, its frame
// rate), for this run only: the stored "ActiveConfig" stays as it was.
int restart_as_model(const char* digits) {
    const uint32_t index = static_cast<uint32_t>(std::strtoul(digits, nullptr, 10) - 1);
    active_machine_cfg = index;
    machine_change_cfg(&machine_cfg[index], 1);
    return CMDLINE_CONTINUE;
}

std::string check_model(const std::string& digits) {
    if (digits == "1" || digits == "2" || digits == "3") return {};
    return (digits.empty() ? std::string("switch '/m' needs a model number")
                           : "model " + digits + " does not exist") +
           " (/m1 CG NZ1, /m2 CG NZ2, /m3 CG EUR)";
}

// Known before the run starts, so that a long run does not end without its picture.
std::string check_screenshot(const std::string& file) {
    if (screenshot_format_known(file.c_str())) return {};
    return "option '--screenshot' saves .gif, .bmp or .png files, not '" + file + "'";
}

std::vector<Setting> build_table() {
    std::vector<Setting> rows = {
        // Kept in the file, in the order a new file lists them.
        number("Sound", g_bSound, 1).read_at(SettingRead::Sound).with(one_run)
            .flag_switch('h', nullptr, 0, "sound off"),
        number("DoubleScan", g_bDblScan, 1).with(one_run)
            .flag_switch('d', nullptr, 0, "double scan off (scan-line gaps at double size)"),
        number("HiResLowe", settings.lowe_enabled, 0).with(one_run)
            .flag_switch('g', nullptr, 1, "enable the Lowe high-resolution board"),
        // 1 selects the black-and-white display; there is no "slow machine" on this platform,
        // so the default is always 8.
        number("BitDepth", [] { return g_1bitDisplay ? 1u : 8u; },
               [](uint32_t v) { g_1bitDisplay = v == 1 ? 1 : 0; }, 8),
        // The headless front end runs unpaced whatever the file says.
        number("SyncSpeed", g_Timer, 1).with(one_run | desktop_only)
            .flag_switch('w', nullptr, 0, "run as fast as possible (no 50 Hz pacing)")
            .flag_switch(0, "realtime", 1, "pace headless frames to real time (unpaced by default)"),
        number("RunInBackground", g_bRunInBackground, 0),
        number("CompositeBlur", g_CompositeBlur, 0).checked(at_most<99>),
        number("ActiveConfig", active_machine_cfg, 0).checked(model_slot)
            .with(one_run | configuration)
            .option({'m', nullptr, Attached, "<n>", Late, restart_as_model,
                     "restart as model n: 1 CG NZ1, 2 CG NZ2, 3 CG EUR", check_model}),
        number("CustomRomBASIC", custom.basic_rom, 2).with(configuration),
        number("CustomRomChar", custom.char_rom, 0).with(configuration),
        number("CustomRomExpansion", custom.expansion_rom, 1).with(configuration),
        number("CustomRamSize", custom.ram, 2).with(configuration),
        number("CustomCpuClockFreq", custom.cpu_clock, 2216750).with(configuration),
        number("CustomScreenFreq", custom.screen_freq, 50).checked(between<5, 150>)
            .with(configuration),
        number("CustomRamStartupPattern", memory_get_startup_pattern, memory_set_startup_pattern,
               0).with(configuration),
        number("VideoCut", video_cut, 0),
        number("VideoPage", video_page, 0),
        number("KeyMapping", g_KeyMapping, 0),
        number("GiantScreen", g_GiantScreen, 0),
        number("EnablePrinter", printer_enabled, 0),
        // 1: a changed disk is saved at a detach and at the end without asking.
        number("SaveDisks", g_bSaveDisks, 0).with(one_run)
            .flag_switch(0, "save-disks", 1,
                         "save changed disk images at exit without asking (headless: otherwise "
                         "not saved)"),
        // Another printer output file than $XDG_DATA_HOME/prismora/printer.txt; empty: that one.
        text("PrinterFile", [] { return prefs_printer_file; },
             [](const std::string& path) {
                 prefs_printer_file = path;
                 if (!path.empty()) printer_set_path(path.c_str());
             }),
        disk<0>("Disk0"),
        disk<1>("Disk1"),
        disk<2>("Disk2"),
        disk<3>("Disk3"),
        number("SaveVideoRamWithScreenShots", save_video_ram_w_screenshot, 0),
        // Only bit 0 counts.
        number("CustomPalette", [] { return custom.palette; },
               [](uint32_t v) { custom.palette = v & 1; }, 0).with(configuration),
        // The picture in the window (host/view.h): a fitted picture 0 nearest, 1 smooth; whole
        // multiples; the picture area (0: the picture's own size); maximised.
        number("SmoothScaling", view.smooth_scaling, 0),
        number("IntegerScaling", view.integer_scaling, 1),
        number("PictureWidth", view.area_width, 0),
        number("PictureHeight", view.area_height, 0),
        number("WindowMaximized", view.maximized, 0),
        // The joysticks on the keyboard (input/joy_keys.h).
        number("JoystickKeypad", joy_keys.keypad, 0),
        number("JoystickCursorKeys", joy_keys.cursor, 0),
        number("Joystick1Keys", joy_keys.wasd, 0),
        // The Display settings dialog, 0..100 each.
        picture<&DisplayParams::saturation>("VideoSaturation", 75),
        picture<&DisplayParams::brightness>("VideoBrightness", 50),
        picture<&DisplayParams::contrast>("VideoContrast", 50),
        picture<&DisplayParams::gamma>("VideoGamma", 50),
        picture<&DisplayParams::interlaced_line>("VideoInterlacedLine", 80),
        number("FastTapeLoading", tape_get_fast_loading, tape_set_fast_loading, 1),
        number("TapeSpeedCorrection", tape_get_speed_correction, tape_set_speed_correction, 1),
        number("Rewind", rewind_enabled, rewind_set_enabled, 1),
        // The custom ROM files, read before the configuration is applied.
        text("BasicROMPath", [] { return memory_get_basic_rom_path(); },
             memory_set_basic_rom_path).with(configuration),
        text("ExpansionROMPath", [] { return memory_get_eprom_path(); }, memory_set_eprom_path)
            .with(configuration),
        text("CharROMPath", [] { return video_get_custom_charset_path(); },
             [](const std::string& path) { video_set_custom_charset_path(path.c_str()); })
            .with(configuration),
        // The tape deck's file-name buffer takes the stored name; no tape is attached by it.
        text("Tape", [] { return std::string(tape_get_cas_name()); },
             [](const std::string& path) { tape_set_cas_name(path.c_str()); })
            .read_at(SettingRead::Late).with(with_tape),
        number("CycleBasedEmulation", g_bCycleBasedEngine, 0).read_at(SettingRead::Late)
            .with(one_run | configuration)
            .flag_switch(0, "cycle-based", 1, "use the cycle-based video engine for this run"),
        // The file dialogs' folders, one for each kind of file.
        front_end_text("FolderPrograms"),
        front_end_text("FolderTapes"),
        front_end_text("FolderDisks"),
        front_end_text("FolderSnapshots"),
        front_end_text("FolderRoms"),
        front_end_text("FolderPictures"),
        front_end_text("FolderVideos"),
        front_end_text("FolderSound"),

        // For the run only.
        run_flag("Headless", settings.headless)
            .option({0, "headless", None, nullptr, Early, nullptr,
                     "run without window and audio device", nullptr, nullptr, 1}),
        run_text("Config", settings.config_file)
            .option({0, "config", Text, "FILE", Early, nullptr,
                     "read and write the preferences in FILE"}),
        run_count("Frames", settings.frames, std::numeric_limits<uint64_t>::max())
            .option({0, "frames", Number, "N", Early, nullptr, "end after N emulated frames"}),
        run_count("PauseAfter", settings.pause_after, 0)
            .option({0, "pause-after", Number, "N", Early, nullptr,
                     "window: pause the machine after N frames (the picture stays; Pause "
                     "resumes)"}),
        run_flag("PrintScreen", settings.print_screen)
            .option({0, "print-screen", None, nullptr, Early, nullptr,
                     "at exit, print the text screen to standard output", nullptr, nullptr, 1}),
        run_text("Screenshot", settings.screenshot_file)
            .option({0, "screenshot", Text, "FILE", Early, nullptr,
                     "at exit, save the picture to FILE (.gif, .bmp or .png)",
                     check_screenshot}),
        run_text("Video", settings.avi_file)
            .option({'v', nullptr, Text, "FILE", Late, nullptr,
                     "record video to the AVI file FILE"}),
        run_text("LoadState", settings.load_state_file)
            .option({0, "load-state", Text, "FILE", Early, nullptr,
                     "put the machine state FILE back after start-up, before the first frame"}),
        run_text("SaveState", settings.save_state_file)
            .option({0, "save-state", Text, "FILE", Early, nullptr,
                     "at exit, save the machine state to FILE"}),
    };
    return rows;
}

std::vector<Setting>& table() {
    static std::vector<Setting> rows = [] {
        std::vector<Setting> built = build_table();
        for (Setting& s : built)
            for (CmdOption& o : s.switches) o.setting = &s;
        return built;
    }();
    return rows;
}

// The run's settings start at their defaults before anything reads them.
[[maybe_unused]] const bool run_settings_ready = (settings_reset_run(), true);

} // namespace

const std::vector<Setting>& settings_table() { return table(); }

const Setting* setting_named(const char* name) {
    for (const Setting& s : table())
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

bool setting_is_bound(const Setting& s) {
    return s.number || s.count || s.text || s.get_number || s.get_text;
}

uint64_t setting_number(const Setting& s) {
    if (s.count) return *s.count;
    if (s.number) return *s.number;
    return s.get_number ? s.get_number() : 0;
}

void setting_set_number(const Setting& s, uint64_t v) {
    if (s.count)
        *s.count = v;
    else if (s.number)
        *s.number = static_cast<uint32_t>(v);
    else if (s.set_number)
        s.set_number(static_cast<uint32_t>(v));
}

std::string setting_text(const Setting& s) {
    if (s.text) return *s.text;
    return s.get_text ? s.get_text() : std::string();
}

void setting_set_text(const Setting& s, const std::string& v) {
    if (s.text)
        *s.text = v;
    else if (s.set_text)
        s.set_text(v);
}

void settings_bind_text(const char* name, std::string* value) {
    for (Setting& s : table())
        if ((s.flags & front_end) && std::strcmp(s.name, name) == 0) s.text = value;
}

void settings_reset_run() {
    for (const Setting& s : table()) {
        if (s.flags & kept) continue;
        if (s.type == SettingType::Text)
            setting_set_text(s, {});
        else
            setting_set_number(s, s.default_value);
    }
}
