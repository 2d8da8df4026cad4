// The preferences store in a GLib key file.
// video/palette.h comes before GLib, which defines a CLAMP macro of its own.
#include "video/palette.h"

#include "host/preferences.h"

#include "host/rewind.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "media/user_file.h"

namespace {

struct Preferences {
    GKeyFile* file;     // null while closed
    std::string path;
    bool write_failure_reported;
};

Preferences prefs{};

// Far more than every value ever takes; a larger file is not a preferences file.
constexpr size_t max_prefs_bytes = 1 << 20;

// A whole decimal number 0..4294967295, spaces around it allowed.
bool parse_dword(const char* text, uint32_t& out) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

std::string prefs_default_path() {
    gchar* path = g_build_filename(g_get_user_config_dir(), "prismora", "prismora.ini", nullptr);
    std::string out = path;
    g_free(path);
    return out;
}

int prefs_init(const std::string& path) {
    prefs_done();
    prefs.path = path.empty() ? prefs_default_path() : path;
    prefs.write_failure_reported = false;
    GKeyFile* file = g_key_file_new();
    // Read as any file the user names: a regular file only, so that a FIFO cannot block.
    struct stat st {};
    const bool missing = ::stat(prefs.path.c_str(), &st) != 0 && errno == ENOENT;
    std::vector<uint8_t> bytes;
    std::string why;
    GError* error = nullptr;
    if (!missing && (!user_file_read_all(prefs.path.c_str(), max_prefs_bytes, bytes, why) ||
                     !g_key_file_load_from_data(file, reinterpret_cast<const gchar*>(bytes.data()),
                                                bytes.size(), G_KEY_FILE_KEEP_COMMENTS, &error))) {
        if (error) why = error->message;
        StatusBarText("Preferences file %s cannot be read (%s); using the defaults and "
                      "leaving the file as it is",
                      prefs.path.c_str(), why.c_str());
        if (error) g_error_free(error);
        g_key_file_free(file);
        return 0;
    }
    prefs.file = file;
    return 1;
}

int prefs_is_open() { return prefs.file != nullptr; }

const std::string& prefs_path() { return prefs.path; }

int GetValueDword(const char* name, uint32_t& variable) {
    if (!prefs.file) return 0;
    gchar* text = g_key_file_get_value(prefs.file, PREFS_GROUP, name, nullptr);
    uint32_t v = 0;
    bool ok = parse_dword(text, v);
    g_free(text);
    if (ok) {
        variable = v;
        return 1;
    }
    SetValueDword(name, variable);
    return 0;
}

int SetValueDword(const char* name, uint32_t value) {
    if (!prefs.file) return 0;
    gchar text[16];
    g_snprintf(text, sizeof text, "%u", value);
    g_key_file_set_value(prefs.file, PREFS_GROUP, name, text);
    return 1;
}

int GetValueStr(const char* name, std::string& buffer) {
    if (!prefs.file) return 0;
    gchar* text = g_key_file_get_string(prefs.file, PREFS_GROUP, name, nullptr);
    if (!text) return 0;
    buffer = text;
    g_free(text);
    return 1;
}

int SetValueStr(const char* name, const char* text) {
    if (!prefs.file) return 0;
    // The key file must stay valid UTF-8, or the next start could not read any of it.
    bool ok = text && g_utf8_validate(text, -1, nullptr);
    g_key_file_set_string(prefs.file, PREFS_GROUP, name, ok ? text : "");
    if (text && !ok)
        std::fprintf(stderr, "prismora: %s is not stored (the name is not UTF-8)\n", name);
    return ok ? 1 : 0;
}

int prefs_flush() {
    if (!prefs.file) return 0;
    gchar* folder = g_path_get_dirname(prefs.path.c_str());
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
    // Saved whole through a temporary file; a link is followed to the file it names.
    gsize size = 0;
    gchar* text = g_key_file_to_data(prefs.file, &size, nullptr);
    std::string why;
    const int ok = user_file_save(prefs.path.c_str(), text, size, why);
    g_free(text);
    if (!ok) {
        if (!prefs.write_failure_reported)
            StatusBarFailure("Preferences cannot be saved to %s: %s", prefs.path.c_str(),
                             why.c_str());
        prefs.write_failure_reported = true;
        return 0;
    }
    return 1;
}

void prefs_done() {
    if (!prefs.file) return;
    prefs_flush();
    g_key_file_free(prefs.file);
    prefs.file = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The program's values.

#include "host/cmdline.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/screenshot.h"
#include "host/view.h"
#include "input/joy_keys.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "media/disk_drives.h"
#include "media/printer.h"
#include "media/tape.h"
#include "video/video_cgenie.h"

uint32_t prefs_desktop_store = 0;
std::string prefs_printer_file;

namespace {

// "BitDepth": 1 selects the black-and-white display. There is no "slow machine" on this
// platform, so the default is always 8.
uint32_t bit_depth = 8;

// Settings the command line or the front end may change for one run (/h /d /w /g /m,
// --cycle-based, --realtime, headless pacing). At exit each keeps the value the store gave,
// unless the user changed it while running. (The disks in the drives are not settings: the
// drives are remembered as they are left, whoever put the disks there.)
struct OneRunSetting {
    const char* name;
    uint32_t* variable;
    uint32_t read;  // the value the store gave (or the default)
    uint32_t after; // the variable after the command line
    bool chosen;    // the user changed it in the window
};

OneRunSetting one_run[] = {
    {"Sound", &g_bSound, 0, 0, false},
    {"DoubleScan", &g_bDblScan, 0, 0, false},
    {"SyncSpeed", &g_Timer, 0, 0, false},
    {"HiResLowe", &cmdline_options.lowe_enabled, 0, 0, false},
    {"ActiveConfig", &active_machine_cfg, 0, 0, false},
    {"CycleBasedEmulation", &g_bCycleBasedEngine, 0, 0, false},
};

OneRunSetting* one_run_setting(const char* name) {
    for (OneRunSetting& s : one_run)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

void remember_read(const char* name, uint32_t value) {
    if (OneRunSetting* s = one_run_setting(name)) s->read = value;
}

void read_dword(const char* name, uint32_t& variable) {
    GetValueDword(name, variable);
    remember_read(name, variable);
}

// The value to write for a setting the command line may have changed.
uint32_t value_to_write(const char* name, uint32_t current) {
    const OneRunSetting* s = one_run_setting(name);
    if (!s || s->chosen || current != s->after) return current;
    return s->read;
}

void write_dword(const char* name, uint32_t value) { SetValueDword(name, value_to_write(name, value)); }

// The picture settings of the Video setup dialog, 0..100 each; a stored value above 100 is
// not taken.
struct PictureSetting {
    const char* name;
    int32_t DisplayParams::*value;
};
constexpr PictureSetting picture_settings[] = {
    {"VideoSaturation", &DisplayParams::saturation}, {"VideoBrightness", &DisplayParams::brightness},
    {"VideoContrast", &DisplayParams::contrast},     {"VideoGamma", &DisplayParams::gamma},
    {"VideoInterlacedLine", &DisplayParams::interlaced_line},
};

struct RegisteredString {
    const char* name;
    std::string* value;
};
std::vector<RegisteredString> registered_strings;

uint32_t picture_setting_value(const PictureSetting& s) {
    const int32_t v = display_params.*s.value;
    if (s.value == &DisplayParams::saturation && v == -1) return palette_get_default_saturation();
    return static_cast<uint32_t>(std::clamp(v, 0, 100));
}

// The custom ROM files, read before the configuration is applied.
void read_rom_paths() {
    std::string basic, expansion, charset;
    if (!GetValueStr("BasicROMPath", basic)) SetValueStr("BasicROMPath", "");
    if (!GetValueStr("ExpansionROMPath", expansion)) SetValueStr("ExpansionROMPath", "");
    if (!GetValueStr("CharROMPath", charset)) SetValueStr("CharROMPath", "");
    memory_set_basic_rom_path(basic);
    memory_set_eprom_path(expansion);
    video_set_custom_charset_path(charset.c_str());
}

void write_rom_paths() {
    SetValueStr("BasicROMPath", memory_get_basic_rom_path().c_str());
    SetValueStr("ExpansionROMPath", memory_get_eprom_path().c_str());
    SetValueStr("CharROMPath", video_get_custom_charset_path().c_str());
}

// The machine configuration: the active one, the custom record, the RAM pattern and the engine.
void write_configuration() {
    const MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];
    write_dword("ActiveConfig", active_machine_cfg);
    SetValueDword("CustomRomBASIC", custom.basic_rom);
    SetValueDword("CustomRomChar", custom.char_rom);
    SetValueDword("CustomRomExpansion", custom.expansion_rom);
    SetValueDword("CustomRamSize", custom.ram);
    SetValueDword("CustomCpuClockFreq", custom.cpu_clock);
    SetValueDword("CustomScreenFreq", custom.screen_freq);
    SetValueDword("CustomPalette", custom.palette);
    SetValueDword("CustomRamStartupPattern", memory_get_startup_pattern());
    write_dword("CycleBasedEmulation", g_bCycleBasedEngine);
    write_rom_paths();
}

} // namespace

void prefs_register_string(const char* name, std::string* value) {
    for (RegisteredString& r : registered_strings)
        if (std::strcmp(r.name, name) == 0) {
            r.value = value;
            return;
        }
    registered_strings.push_back({name, value});
}

void prefs_open_for_run() {
    bit_depth = 8;
    if (!prefs_desktop_store && cmdline_options.config_file.empty()) return;
    prefs_init(cmdline_options.config_file);
}

void prefs_read_sound() { read_dword("Sound", g_bSound); }

void prefs_read_settings() {
    MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];
    read_dword("DoubleScan", g_bDblScan);
    read_dword("HiResLowe", cmdline_options.lowe_enabled);
    GetValueDword("BitDepth", bit_depth);
    // Away from the desktop, pacing stays as the front end set it (headless: unpaced unless
    // --realtime); the stored value, or the default, is kept for the desktop.
    uint32_t sync_speed = prefs_desktop_store ? g_Timer : 1;
    read_dword("SyncSpeed", sync_speed);
    if (prefs_desktop_store) g_Timer = sync_speed;
    GetValueDword("RunInBackground", g_bRunInBackground);
    GetValueDword("CompositeBlur", g_CompositeBlur);
    GetValueDword("ActiveConfig", active_machine_cfg);
    GetValueDword("CustomRomBASIC", custom.basic_rom);
    GetValueDword("CustomRomChar", custom.char_rom);
    GetValueDword("CustomRomExpansion", custom.expansion_rom);
    GetValueDword("CustomRamSize", custom.ram);
    GetValueDword("CustomCpuClockFreq", custom.cpu_clock);
    GetValueDword("CustomScreenFreq", custom.screen_freq);
    if (custom.screen_freq > 150 || custom.screen_freq < 5) custom.screen_freq = 50;
    uint32_t pattern = memory_get_startup_pattern();
    GetValueDword("CustomRamStartupPattern", pattern);
    memory_set_startup_pattern(pattern);
    GetValueDword("VideoCut", video_cut);
    GetValueDword("VideoPage", video_page);
    GetValueDword("KeyMapping", g_KeyMapping);
    GetValueDword("GiantScreen", g_GiantScreen);
    GetValueDword("EnablePrinter", printer_enabled);
    // Another printer output file than $XDG_DATA_HOME/prismora/printer.txt; empty: that one.
    prefs_printer_file.clear();
    if (!GetValueStr("PrinterFile", prefs_printer_file)) SetValueStr("PrinterFile", "");
    if (!prefs_printer_file.empty()) printer_set_path(prefs_printer_file.c_str());

    for (uint32_t drive = 0; drive < 4; ++drive) {
        char name[8];
        std::snprintf(name, sizeof name, "Disk%u", drive);
        std::string path;
        // A missing string is created empty, so that the file names every value.
        if (!GetValueStr(name, path)) SetValueStr(name, "");
        if (!path.empty()) emu_attach_remembered_disk(drive, path.c_str());
    }

    if (g_CompositeBlur > 99) {
        g_CompositeBlur = 0;
        SetValueDword("CompositeBlur", g_CompositeBlur);
    }
    GetValueDword("SaveVideoRamWithScreenShots", save_video_ram_w_screenshot);
    g_1bitDisplay = bit_depth == 1 ? 1 : 0;
    GetValueDword("CustomPalette", custom.palette);
    custom.palette &= 1;
    if (active_machine_cfg != 0 && active_machine_cfg != 1 && active_machine_cfg != 2 &&
        active_machine_cfg != CUSTOM_CONFIG)
        active_machine_cfg = 0;
    remember_read("ActiveConfig", active_machine_cfg);
    GetValueDword("SmoothScaling", view.smooth_scaling);
    GetValueDword("IntegerScaling", view.integer_scaling);
    GetValueDword("PictureWidth", view.area_width);
    GetValueDword("PictureHeight", view.area_height);
    GetValueDword("WindowMaximized", view.maximized);
    GetValueDword("JoystickKeypad", joy_keys.keypad);
    GetValueDword("JoystickCursorKeys", joy_keys.cursor);
    GetValueDword("Joystick1Keys", joy_keys.wasd);
    for (const PictureSetting& setting : picture_settings) {
        uint32_t v = picture_setting_value(setting);
        if (GetValueDword(setting.name, v) && v <= 100) display_params.*setting.value = static_cast<int32_t>(v);
    }
    uint32_t fast_tape = tape_get_fast_loading();
    GetValueDword("FastTapeLoading", fast_tape);
    tape_set_fast_loading(fast_tape);
    uint32_t rewind = rewind_enabled();
    GetValueDword("Rewind", rewind);
    rewind_set_enabled(rewind);
    read_rom_paths();
}

void prefs_read_late() {
    // The tape deck's file-name buffer takes the stored name; no tape is attached by it.
    std::string tape;
    if (!GetValueStr("Tape", tape)) SetValueStr("Tape", "");
    tape_set_cas_name(tape.c_str());
    read_dword("CycleBasedEmulation", g_bCycleBasedEngine);
    keyboard_change_mapping(g_KeyMapping);
    for (const RegisteredString& r : registered_strings) {
        r.value->clear();
        if (!GetValueStr(r.name, *r.value)) SetValueStr(r.name, "");
    }
}

void prefs_note_command_line() {
    for (OneRunSetting& s : one_run) {
        s.after = *s.variable;
        s.chosen = false;
    }
}

void prefs_note_user_changes() {
    for (OneRunSetting& s : one_run)
        if (*s.variable != s.after) s.chosen = true;
}

void prefs_save_configuration() {
    // OK in the dialog is the user's choice, whatever the command line said.
    one_run_setting("ActiveConfig")->chosen = true;
    one_run_setting("CycleBasedEmulation")->chosen = true;
    write_configuration();
    prefs_flush();
}

void prefs_write_settings() {
    write_dword("Sound", g_bSound);
    write_dword("DoubleScan", g_bDblScan);
    write_dword("HiResLowe", cmdline_options.lowe_enabled);
    SetValueDword("BitDepth", g_1bitDisplay ? 1 : 8);
    write_dword("SyncSpeed", g_Timer);
    SetValueDword("RunInBackground", g_bRunInBackground);
    SetValueDword("CompositeBlur", g_CompositeBlur);
    write_configuration();
    SetValueDword("VideoCut", video_cut);
    SetValueDword("VideoPage", video_page);
    SetValueDword("KeyMapping", g_KeyMapping);
    SetValueDword("GiantScreen", g_GiantScreen);
    SetValueDword("EnablePrinter", printer_enabled);
    SetValueStr("PrinterFile", prefs_printer_file.c_str());
    SetValueDword("SaveVideoRamWithScreenShots", save_video_ram_w_screenshot);
    SetValueDword("SmoothScaling", view.smooth_scaling);
    SetValueDword("IntegerScaling", view.integer_scaling);
    SetValueDword("PictureWidth", view.area_width);
    SetValueDword("PictureHeight", view.area_height);
    SetValueDword("WindowMaximized", view.maximized);
    SetValueDword("JoystickKeypad", joy_keys.keypad);
    SetValueDword("JoystickCursorKeys", joy_keys.cursor);
    SetValueDword("Joystick1Keys", joy_keys.wasd);
    for (const PictureSetting& setting : picture_settings)
        SetValueDword(setting.name, picture_setting_value(setting));
    for (const RegisteredString& r : registered_strings) SetValueStr(r.name, r.value->c_str());
    SetValueDword("FastTapeLoading", tape_get_fast_loading());
    SetValueDword("Rewind", rewind_enabled());
    for (uint32_t drive = 0; drive < 4; ++drive) {
        char name[8];
        std::snprintf(name, sizeof name, "Disk%u", drive);
        SetValueStr(name, main_disk_image_path(drive).c_str());
    }
}

void prefs_write_tape() { SetValueStr("Tape", tape_get_cas_name()); }
