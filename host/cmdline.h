// The command line, shared by both front ends: the machine's own switches (/a /b /d /g /h /i
// /m<n> /r /s /t /v /w, also written with "-"), GNU-style long options and a file to start.
//
// An argument is a switch only when it is "/" followed by exactly one lower-case letter, or
// "/m" followed by digits; anything else beginning with "/" is a path. A switch that takes a
// value takes the next argument as it is. "--name=value" and "--name value" both work; "--"
// ends the options. The last file argument is the file to autostart.
//
// Parsing checks everything first (unknown options and bad values are usage errors, status
// 2; an empty file name ends the run with status 1); then the early options run before the machine
// is built (firmware folder, front end), and the late ones, in command-line order, after start-up,
// followed by the file.
//
//     CmdLine cl;
//     int status = cmdline_parse(argc, argv, cl);  // prints help, version or the usage error
//     if (status != CMDLINE_CONTINUE) return status;
//     cmdline_apply(cl, CmdPhase::Early);
//     ... machine_init() and the rest of start-up ...
//     status = cmdline_apply(cl, CmdPhase::Late);  // switches in order, then the file
//
// To add an option: one row in the table in cmdline.cpp and, where it needs one, a field in
// CmdLineOptions for the front ends to read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int CMDLINE_CONTINUE = -1;
constexpr int EXIT_USAGE = 2;      // unknown option or bad value
constexpr int EXIT_LOAD_FAILED = 1; // a file named on the command line could not be loaded,
                                    // or an output it asked for could not be written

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

// The texts a List option's action was given.
std::vector<std::string> cmdline_list_values(const char* joined);

// Returns CMDLINE_CONTINUE, or an exit status when the run must end (the message printed).
using CmdApply = int (*)(const char* value);
// Checks a value while the command line is parsed: empty when it is good, else the usage
// error's text.
using CmdCheck = std::string (*)(const std::string& value);

struct CmdOption {
    char letter;       // "/x" and "-x"; 0 for a long option only
    const char* name;  // "--name" without the dashes; nullptr for a switch only
    CmdValue value;
    const char* value_name; // for the help text: "FILE", "N", "SECONDS"
    CmdPhase phase;
    CmdApply apply;
    const char* help;
    CmdCheck check = nullptr;
};

struct CmdAction {
    const CmdOption* option;
    std::string value;
};

struct CmdLine {
    std::vector<CmdAction> actions; // in command-line order
    std::string file;               // to autostart; empty for none
    bool has_file = false;
};

// What the options leave for the front ends to act on.
struct CmdLineOptions {
    bool headless = false;
    std::string config_file;     // --config: the preferences file (read by the desktop start-up)
    bool frames_set = false;
    uint64_t frames = 0;         // --frames: end after this many frames
    uint64_t pause_after = 0;    // --pause-after: the desktop pauses after this many frames
    bool print_screen = false;   // --print-screen
    std::string screenshot_file; // --screenshot
    std::string avi_name;        // /v: recording to start at the end of start-up
    uint32_t lowe_enabled = 0;   // /g: the Lowe board's flag (no effect on the picture)
    uint32_t autostart_suspended = 0; // /a: files are loaded but not started
    std::string disk_image[4];   // /i: drive 0
    std::string load_state_file; // --load-state: applied after start-up, before the first frame
    std::string save_state_file; // --save-state: written at exit
    std::string new_disk_file;   // --new-disk: written once the other early options are read
    std::string disk_label;      // --disk-name
    std::string disk_geometry;   // --disk-geometry
};

extern CmdLineOptions cmdline_options;

bool cmdline_is_switch(const char* arg);
int cmdline_parse(int argc, const char* const* argv, CmdLine& out);
int cmdline_apply(const CmdLine& cl, CmdPhase phase);
void cmdline_usage(std::FILE* out);
// Where parsing writes help and version (default standard output) and usage errors and
// warnings (default standard error); null restores the default.
void cmdline_set_streams(std::FILE* out, std::FILE* err);
const std::vector<CmdOption>& cmdline_table();
