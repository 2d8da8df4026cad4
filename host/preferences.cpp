// The preferences store in a GLib key file.
// video/palette.h comes before GLib, which defines a CLAMP macro of its own.
#include "host/settings.h"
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

int prefs_try_flush(std::string& why) {
    if (!prefs.file) return 1;
    gchar* folder = g_path_get_dirname(prefs.path.c_str());
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
    // Saved whole through a temporary file; a link is followed to the file it names.
    gsize size = 0;
    gchar* text = g_key_file_to_data(prefs.file, &size, nullptr);
    const int ok = user_file_save(prefs.path.c_str(), text, size, why);
    g_free(text);
    if (ok) prefs.write_failure_reported = false;
    return ok;
}

int prefs_flush() {
    if (!prefs.file) return 0;
    std::string why;
    if (!prefs_try_flush(why)) {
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

// When start-up reads a value (host/emu.cpp calls the phases in this order).
enum class Phase : uint8_t { Sound, Settings, Late };

enum : uint8_t {
    // Set for one run by the command line or the front end (/h /d /w /g /m, --cycle-based,
    // --realtime, headless pacing): at exit it keeps the value the store gave, unless the user
    // changed it while running. (The disks in the drives are not settings: the drives are
    // remembered as they are left, whoever put the disks there.)
    one_run = 1,
    // Part of the machine configuration, written at once by OK in the configuration dialog.
    configuration = 2,
    // Away from the desktop the stored value is kept but not taken (headless pacing stays as
    // the front end set it).
    desktop_only = 4,
    // Written at exit by prefs_write_tape, after the tape is detached.
    written_with_tape = 8,
};

// One value of the store. A number lives in `variable`, or in a module reached through
// `get`/`set`; a string through `get_text`/`set_text` (a missing one is created empty). A
// missing number is created with the value it has, which is its default at start-up; one the
// check refuses becomes `fallback`, in the file at once.
struct Pref {
    const char* name;
    Phase phase;
    uint8_t flags;
    uint32_t* variable;
    uint32_t (*get)();
    void (*set)(uint32_t);
    uint32_t fallback;
    bool (*check)(uint32_t);
    std::string (*get_text)();
    void (*set_text)(const std::string&);
    // one_run: the value the store gave (or the default), the value after the command line,
    // and whether the user changed it in the window
    uint32_t read = 0;
    uint32_t after = 0;
    bool chosen = false;
};

Pref number(const char* name, Phase phase, uint32_t& variable, uint32_t fallback,
            bool (*check)(uint32_t) = nullptr, uint8_t flags = 0) {
    return {name, phase, flags, &variable, nullptr, nullptr, fallback, check, nullptr, nullptr};
}
Pref kept(const char* name, Phase phase, uint32_t (*get)(), void (*set)(uint32_t),
          uint32_t fallback, bool (*check)(uint32_t) = nullptr, uint8_t flags = 0) {
    return {name, phase, flags, nullptr, get, set, fallback, check, nullptr, nullptr};
}
Pref text(const char* name, Phase phase, std::string (*get)(), void (*set)(const std::string&),
          uint8_t flags = 0) {
    return {name, phase, flags, nullptr, nullptr, nullptr, 0, nullptr, get, set};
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
template <int32_t DisplayParams::*Member>
Pref picture(const char* name, uint32_t fallback) {
    return kept(name, Phase::Settings, picture_get<Member>, picture_set<Member>, fallback,
                at_most<100>);
}

template <uint32_t Drive> Pref disk(const char* name) {
    return text(
        name, Phase::Settings, [] { return main_disk_image_path(Drive); },
        [](const std::string& path) {
            if (!path.empty()) emu_attach_remembered_disk(Drive, path.c_str());
        });
}

// The rows in the order start-up reads them, which is the order of a new file.
Pref prefs_table[] = {
    number("Sound", Phase::Sound, g_bSound, 1, nullptr, one_run),
    number("DoubleScan", Phase::Settings, g_bDblScan, 1, nullptr, one_run),
    number("HiResLowe", Phase::Settings, cmdline_options.lowe_enabled, 0, nullptr, one_run),
    // 1 selects the black-and-white display; there is no "slow machine" on this platform, so
    // the default is always 8.
    kept("BitDepth", Phase::Settings, [] { return g_1bitDisplay ? 1u : 8u; },
         [](uint32_t v) { g_1bitDisplay = v == 1 ? 1 : 0; }, 8),
    number("SyncSpeed", Phase::Settings, g_Timer, 1, nullptr, one_run | desktop_only),
    number("RunInBackground", Phase::Settings, g_bRunInBackground, 0),
    number("CompositeBlur", Phase::Settings, g_CompositeBlur, 0, at_most<99>),
    number("ActiveConfig", Phase::Settings, active_machine_cfg, 0, model_slot,
           one_run | configuration),
    number("CustomRomBASIC", Phase::Settings, custom.basic_rom, 2, nullptr, configuration),
    number("CustomRomChar", Phase::Settings, custom.char_rom, 0, nullptr, configuration),
    number("CustomRomExpansion", Phase::Settings, custom.expansion_rom, 1, nullptr, configuration),
    number("CustomRamSize", Phase::Settings, custom.ram, 2, nullptr, configuration),
    number("CustomCpuClockFreq", Phase::Settings, custom.cpu_clock, 2216750, nullptr,
           configuration),
    number("CustomScreenFreq", Phase::Settings, custom.screen_freq, 50, between<5, 150>,
           configuration),
    kept("CustomRamStartupPattern", Phase::Settings, memory_get_startup_pattern,
         memory_set_startup_pattern, 0, nullptr, configuration),
    number("VideoCut", Phase::Settings, video_cut, 0),
    number("VideoPage", Phase::Settings, video_page, 0),
    number("KeyMapping", Phase::Settings, g_KeyMapping, 0),
    number("GiantScreen", Phase::Settings, g_GiantScreen, 0),
    number("EnablePrinter", Phase::Settings, printer_enabled, 0),
    // 1: a changed disk is saved at a detach and at the end without asking (--save-disks for
    // one run).
    number("SaveDisks", Phase::Settings, g_bSaveDisks, 0, nullptr, one_run),
    // Another printer output file than $XDG_DATA_HOME/prismora/printer.txt; empty: that one.
    text("PrinterFile", Phase::Settings, [] { return prefs_printer_file; },
         [](const std::string& path) {
             prefs_printer_file = path;
             if (!path.empty()) printer_set_path(path.c_str());
         }),
    disk<0>("Disk0"),
    disk<1>("Disk1"),
    disk<2>("Disk2"),
    disk<3>("Disk3"),
    number("SaveVideoRamWithScreenShots", Phase::Settings, save_video_ram_w_screenshot, 0),
    // Only bit 0 counts.
    kept("CustomPalette", Phase::Settings, [] { return custom.palette; },
         [](uint32_t v) { custom.palette = v & 1; }, 0, nullptr, configuration),
    // The picture in the window (host/view.h): a fitted picture 0 nearest, 1 smooth; whole
    // multiples; the picture area (0: the picture's own size); maximised.
    number("SmoothScaling", Phase::Settings, view.smooth_scaling, 0),
    number("IntegerScaling", Phase::Settings, view.integer_scaling, 1),
    number("PictureWidth", Phase::Settings, view.area_width, 0),
    number("PictureHeight", Phase::Settings, view.area_height, 0),
    number("WindowMaximized", Phase::Settings, view.maximized, 0),
    // The joysticks on the keyboard (input/joy_keys.h).
    number("JoystickKeypad", Phase::Settings, joy_keys.keypad, 0),
    number("JoystickCursorKeys", Phase::Settings, joy_keys.cursor, 0),
    number("Joystick1Keys", Phase::Settings, joy_keys.wasd, 0),
    // The Display settings dialog, 0..100 each.
    picture<&DisplayParams::saturation>("VideoSaturation", 75),
    picture<&DisplayParams::brightness>("VideoBrightness", 50),
    picture<&DisplayParams::contrast>("VideoContrast", 50),
    picture<&DisplayParams::gamma>("VideoGamma", 50),
    picture<&DisplayParams::interlaced_line>("VideoInterlacedLine", 80),
    kept("FastTapeLoading", Phase::Settings, tape_get_fast_loading, tape_set_fast_loading, 1),
    kept("Rewind", Phase::Settings, rewind_enabled, rewind_set_enabled, 1),
    // The custom ROM files, read before the configuration is applied.
    text("BasicROMPath", Phase::Settings, [] { return memory_get_basic_rom_path(); },
         memory_set_basic_rom_path, configuration),
    text("ExpansionROMPath", Phase::Settings, [] { return memory_get_eprom_path(); },
         memory_set_eprom_path, configuration),
    text("CharROMPath", Phase::Settings, [] { return video_get_custom_charset_path(); },
         [](const std::string& path) { video_set_custom_charset_path(path.c_str()); },
         configuration),
    // The tape deck's file-name buffer takes the stored name; no tape is attached by it.
    text("Tape", Phase::Late, [] { return std::string(tape_get_cas_name()); },
         [](const std::string& path) { tape_set_cas_name(path.c_str()); }, written_with_tape),
    number("CycleBasedEmulation", Phase::Late, g_bCycleBasedEngine, 0, nullptr,
           one_run | configuration),
};

uint32_t value_of(const Pref& p) { return p.variable ? *p.variable : p.get(); }

void take(const Pref& p, uint32_t v) {
    if (p.variable)
        *p.variable = v;
    else
        p.set(v);
}

void read(Pref& p) {
    if (p.get_text) {
        std::string v;
        if (!GetValueStr(p.name, v)) SetValueStr(p.name, "");
        p.set_text(v);
        return;
    }
    const bool kept_only = (p.flags & desktop_only) && !prefs_desktop_store;
    uint32_t v = kept_only ? p.fallback : value_of(p);
    GetValueDword(p.name, v);
    if (p.check && !p.check(v)) {
        v = p.fallback;
        SetValueDword(p.name, v);
    }
    if (!kept_only) take(p, v);
    p.read = v;
}

void read_phase(Phase phase) {
    for (Pref& p : prefs_table)
        if (p.phase == phase) read(p);
}

void write(const Pref& p) {
    if (p.get_text) {
        SetValueStr(p.name, p.get_text().c_str());
        return;
    }
    uint32_t v = value_of(p);
    // What the command line changed and the user did not is written as the store gave it.
    if ((p.flags & one_run) && !p.chosen && v == p.after) v = p.read;
    SetValueDword(p.name, v);
}

struct RegisteredString {
    const char* name;
    std::string* value;
};
std::vector<RegisteredString> registered_strings;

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
    g_1bitDisplay = 0; // "BitDepth" 8 unless the store says 1
    if (!prefs_desktop_store && cmdline_options.config_file.empty()) return;
    prefs_init(cmdline_options.config_file);
}

void prefs_read_sound() { read_phase(Phase::Sound); }

void prefs_read_settings() { read_phase(Phase::Settings); }

void prefs_read_late() {
    read_phase(Phase::Late);
    keyboard_change_mapping(g_KeyMapping);
    for (const RegisteredString& r : registered_strings) {
        r.value->clear();
        if (!GetValueStr(r.name, *r.value)) SetValueStr(r.name, "");
    }
}

void prefs_note_command_line() {
    for (Pref& p : prefs_table)
        if (p.flags & one_run) {
            p.after = value_of(p);
            p.chosen = false;
        }
}

void prefs_note_user_changes() {
    for (Pref& p : prefs_table)
        if ((p.flags & one_run) && value_of(p) != p.after) p.chosen = true;
}

void prefs_save_configuration() {
    // OK in the dialog is the user's choice, whatever the command line said.
    for (Pref& p : prefs_table)
        if (p.flags & configuration) {
            if (p.flags & one_run) p.chosen = true;
            write(p);
        }
    prefs_flush();
}

void prefs_write_settings() {
    for (const Pref& p : prefs_table)
        if (!(p.flags & written_with_tape)) write(p);
    for (const RegisteredString& r : registered_strings) SetValueStr(r.name, r.value->c_str());
}

void prefs_write_tape() {
    for (const Pref& p : prefs_table)
        if (p.flags & written_with_tape) write(p);
}
