// SPDX-License-Identifier: GPL-3.0-or-later
// The settings: one table in settings.cpp, one row a setting. A row gives the setting's name,
// its type and default, the check a stored value must pass, the switches that set it on the
// command line (with their help texts), whether the preferences file keeps it, and whether
// what the command line sets holds for the one run only. The command line (host/cmdline.h),
// the preferences file (host/preferences.h), --help, README.md's list of values and the tests
// read that table; nothing else lists the settings.
//
// A run's settings are the values the modules start with, then the preferences file's (read
// at start-up, in three steps), then the command line's, in its order. A kept setting the
// command line sets holds for that run only: the file keeps its own value, unless the user
// changes the setting in the window while running.
//
// To add a setting: one row in the table (and, where it lives nowhere else, a field in
// Settings).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern uint32_t g_bSound;           // sound output on (1 at start; /h turns it off)
extern uint32_t g_Timer;            // pace frames to real time (1 at start; /w turns it off)
extern uint32_t g_KeyMapping;       // 1: symbolic key mapping ("KeyMapping")
extern uint32_t g_bRunInBackground; // keep running while another window is active

// The settings that live nowhere else: the command line's for the run, and the Lowe board's
// flag. Their defaults are the table's.
struct Settings {
    uint32_t headless;           // --headless
    std::string config_file;     // --config: the preferences file
    uint64_t frames;             // --frames: end after this many frames (no end by default)
    uint64_t pause_after;        // --pause-after: the desktop pauses after this many; 0 never
    uint32_t print_screen;       // --print-screen
    std::string screenshot_file; // --screenshot
    std::string avi_file;        // /v: the recording started at the end of start-up
    std::string load_state_file; // --load-state: applied after start-up, before the first frame
    std::string save_state_file; // --save-state: written at exit
    uint32_t lowe_enabled;       // "HiResLowe", /g: the Lowe board's flag (no effect on the picture)
};
extern Settings settings;

// ---------------------------------------------------------------------------------------------
// The command line's vocabulary: a setting's switches are options of the command line.

enum class CmdPhase {
    Early, // before the machine is built: front end, firmware folder, preferences file
    Late,  // after start-up, in command-line order, as the machine's own switches are
};

enum class CmdValue {
    None,     // a flag
    Text,     // any text (a file name, a word)
    Number,   // a decimal number 0..2^64-1
    Attached, // the digits written right after the letter (/m2)
    Pair,     // two texts (IN OUT); the action gets the first, the second follows its zero
    List,     // one text per word of value_name ("IMAGE FILE [NAME]"; a word in brackets may
              // be left out); the action gets each followed by its zero, and one zero more
};

// Returns CMDLINE_CONTINUE, or an exit status when the run must end (the message printed).
using CmdApply = int (*)(const char* value);
// Checks a value while the command line is parsed: empty when it is good, else the usage
// error's text.
using CmdCheck = std::string (*)(const std::string& value);

struct Setting;

struct CmdOption {
    char letter;       // "/x" and "-x"; 0 for a long option only
    const char* name;  // "--name" without the dashes; nullptr for a switch only
    CmdValue value;
    const char* value_name; // for the help text: "FILE", "N", "SECONDS"
    CmdPhase phase;
    CmdApply apply;         // a setting's switch without one sets the setting
    const char* help;
    CmdCheck check = nullptr;
    const Setting* setting = nullptr; // the setting whose switch this is
    uint32_t sets = 0;                // what a flag (CmdValue::None) sets the setting to
};

// ---------------------------------------------------------------------------------------------
// The table.

enum class SettingType : uint8_t {
    Number, // an unsigned 32-bit number (a flag is 0 or 1)
    Count,  // an unsigned 64-bit number, for the run only
    Text,   // a path or a word
};

// When start-up reads a kept setting from the file (host/emu.cpp reads in this order).
enum class SettingRead : uint8_t { Sound, Settings, Late };

enum SettingFlag : uint8_t {
    kept = 1,          // in the preferences file
    one_run = 2,       // what the command line (or the front end) sets is not written back
    configuration = 4, // part of the machine configuration: OK in its dialog writes it at once
    desktop_only = 8,  // away from the desktop the stored value is kept but not taken
    with_tape = 16,    // written at exit after the tape is detached
    front_end = 32,    // lives in the desktop front end, which names its place at start-up
};

struct Setting {
    const char* name;
    SettingType type;
    uint64_t default_value; // a Text's default is empty
    bool (*check)(uint32_t); // a stored number it refuses becomes the default
    uint8_t flags;
    SettingRead read;
    std::vector<CmdOption> switches;
    // Where the value lives: a variable, or a module's get and set.
    uint32_t* number;
    uint64_t* count;
    std::string* text;
    uint32_t (*get_number)();
    void (*set_number)(uint32_t);
    std::string (*get_text)();
    void (*set_text)(const std::string&);
};

// Every setting, the kept ones in the order a new preferences file lists them.
const std::vector<Setting>& settings_table();
// The row named `name`, or null.
const Setting* setting_named(const char* name);

uint64_t setting_number(const Setting& s); // Number and Count
std::string setting_text(const Setting& s);
void setting_set_number(const Setting& s, uint64_t v);
void setting_set_text(const Setting& s, const std::string& v);
// Whether the value has a place: a front end's setting has none until the front end names it.
bool setting_is_bound(const Setting& s);
// The desktop front end's own text settings (the file dialogs' folders): where each lives,
// for as long as `value` lives.
void settings_bind_text(const char* name, std::string* value);

// Every setting the file does not keep back to its default; the command line starts so.
void settings_reset_run();
