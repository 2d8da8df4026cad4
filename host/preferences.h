// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences store: named values in a GLib key file, group [Prismora], by default
// $XDG_CONFIG_HOME/prismora/prismora.ini (~/.config/prismora/prismora.ini when the variable
// is unset). Numbers are unsigned 32-bit decimal values, paths are strings.
//
// The file is read once when the store is opened and written when start-up has read every
// value (so a first start leaves a file holding every default) and again at exit. A value
// that is missing or not a number is created with the variable's current value, which is its
// default at start-up.
//
// A file that exists but cannot be read or parsed is left exactly as it is: the run uses the
// defaults and writes nothing (the status bar says so once).
//
//     prefs_init("");                       // or the --config file
//     GetValueDword("Sound", g_bSound);     // reads, or creates the default
//     ...
//     SetValueDword("Sound", g_bSound);     // at exit
//     prefs_done();                          // writes the file, closes the store
#pragma once
#include <cstdint>
#include <string>

constexpr const char* PREFS_GROUP = "Prismora";

// The default file: $XDG_CONFIG_HOME/prismora/prismora.ini, or ~/.config/... .
std::string prefs_default_path();
// Opens the store at `path` (empty: the default file). Returns 1 when the values can be kept
// (the file was read, or does not exist yet), 0 when it cannot be used; the value functions
// then leave the variables as they are and write nothing.
int prefs_init(const std::string& path);
// 1 while a store is open and will be written.
int prefs_is_open();
const std::string& prefs_path();

// Reads `name` into `variable` and returns 1; when it is missing or not a whole number from
// 0 to 4294967295 stores the variable's current value under the name and returns 0.
int GetValueDword(const char* name, uint32_t& variable);
int SetValueDword(const char* name, uint32_t value);
// Reads a string value into `buffer` and returns 1; a missing value is not created and
// `buffer` keeps what it held.
int GetValueStr(const char* name, std::string& buffer);
// Stores `text` (null: an empty string); returns 1, or 0 when the text was null or cannot be
// kept in the file (not UTF-8), an empty string being stored instead.
int SetValueStr(const char* name, const char* text);

// Writes the file now (creating its folder); 1 on success. A failure is reported once.
int prefs_flush();
// The same without a word: 1 (also when no store is open), or 0 with the reason.
int prefs_try_flush(std::string& why);
// Writes the file and closes the store.
void prefs_done();

// ---------------------------------------------------------------------------------------------
// The program's own values, read at start-up and written at exit (host/emu.cpp calls these in
// the start-up order). They are the kept rows of the settings table (host/settings.h), whose
// names, defaults and checks drive reading, correcting and writing. A stored value the check
// refuses (CompositeBlur above 99, ActiveConfig not 0, 1, 2 or 4, CustomScreenFreq outside
// 5..150, a picture setting above 100) becomes the default, in the file at once.
//
// What the command line or the front end sets is for the one run: /h /d /w /g /m<n>,
// --cycle-based, --realtime, --save-disks and the headless front end's own pacing. At exit
// such a setting keeps the value the file has, unless the user changed it in the window (a
// menu, a key, a dialog) while running. The drives are remembered as they are left.

extern std::string prefs_printer_file; // the "PrinterFile" value; empty for the default file

// Set by the desktop front end before start-up: the default file is used when --config names
// none. Otherwise (headless, tests) only a --config file is read and written.
extern uint32_t prefs_desktop_store;

// A text setting of the front end's own (the file dialogs' folders, rows of the settings
// table): read with the others (created empty when missing) and written at exit, for as long
// as `value` lives.
void prefs_register_string(const char* name, std::string* value);

// Opens the store for this run: the --config file, else the default file on the desktop.
void prefs_open_for_run();
void prefs_read_sound();          // "Sound"
void prefs_read_settings();       // the flags, the configurations, the disks, the checks
void prefs_read_late();           // "Tape", "CycleBasedEmulation", the key mapping
void prefs_note_command_line();   // after the command line: what it changed is for one run
// After each command of the window: a one-run setting that now differs from what the run last
// saw is the user's choice, and goes into the file.
void prefs_note_user_changes();
// OK in the configuration dialog: the configuration, the custom ROM files, the clock and the
// engine are the user's and are written at once.
void prefs_save_configuration();
void prefs_write_settings();      // at exit: every value but "Tape"
void prefs_write_tape();          // at exit, after the tape is detached
