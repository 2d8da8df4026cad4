// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of the desktop: one table row per menu entry, in menu order, with its text
// (an "_" before the mnemonic), its accelerator as shown in the menu and whether it carries a
// check mark; one handler per command in commands_run's table; the key table (the keys of the
// picture, in and out of the monitor) in commands_key; the state of each check mark and the
// label of each entry as data (commands_checked, commands_label). No toolkit in here: the menus
// that show the table are host/gtk/menubar.h, and what only a window has (its dialogs, its
// size, its message bar, the recent files) the front end installs in command_window.
//
// A new command is one row in command_rows, one id below and one handler in commands.cpp's
// command_handlers (and one case in commands_checked when it carries a check mark).
//
//     command_window.choose_file = my_file_dialog;            // the front end, once
//     if (commands_key(vk, alt, shift, ctrl)) return true;      // in the key-press handler
//     commands_run(IDM_RESET);                                  // what a menu entry does
#pragma once
#include <cstdint>
#include <string>

#include "host/host.h"

struct TapeDumpAddresses;

// Command ids: the menu's own numbers.
enum CommandId : int {
    IDM_EXIT = 102,
    IDM_ABOUT = 103,
    IDM_PAUSE = 104,
    IDM_RESET = 105,
    IDM_TIMER = 106,
    IDM_MONITOR = 108,
    IDM_RESTART = 109,
    IDM_LOAD_BAS = 111,
    IDM_SCREENSHOT = 112,
    IDM_SOUND = 118,
    IDM_CREATE_WAV = 120,
    IDM_CLOSE_WAV = 121,
    IDM_PLAY_RECORD = 122,
    IDM_ATTACH_CAS = 123,
    IDM_DETACH_CAS = 124,
    IDM_REWIND = 125,
    IDM_SCREENSHOT_AS = 126,
    IDM_SAVE_MEMORY_CAS = 127,
    IDM_LOAD_SNAPSHOT = 131,
    IDM_SAVE_SNAPSHOT = 132,
    IDM_DBLSCAN = 134,
    IDM_AUTOSTART = 135,
    IDM_CONFIG = 141,
    IDM_COPY = 145,
    IDM_FULLSCREEN = 40007,
    IDM_ATTACH_DISK0 = 40018, // ... 40021 for drive :3
    IDM_DETACH_DISK0 = 40022, // ... 40025 for drive :3
    IDM_DETACH_ALL = 40033,
    IDM_ATTACH_WAV = 40034,
    IDM_PASTE = 40040,
    IDM_TV_BLUR = 40052,
    IDM_SAVE_AVI = 40054,
    IDM_KEYMAPPING = 40057,
    IDM_GIANT = 40058,
    IDM_DISPLAY_SETUP = 40059,
    IDM_PRINTER = 40060,
    IDM_SAVE_SOUND_WAV = 40120,
    IDM_ADJUST_HEAD = 40121,
    IDM_SAVE_VIDEO_RAM = 40123,
    IDM_SAVE_TAPE_CAS = 40124,
    IDM_FAST_TAPE = 40125,
    IDM_RUN_IN_BACKGROUND = 40130,
    IDM_SIZE_1X = 40131, // ... 40134 for 4x
    IDM_INTEGER_SCALING = 40135,
    IDM_SMOOTH_SCALING = 40136,
    IDM_RECENT = 40137, // the File > Recent files submenu (host/gtk/recent.h)
    IDM_KEYBOARD_HELP = 40138,
    IDM_JOY_KEYPAD = 40139,
    IDM_JOY_CURSOR = 40140,
    IDM_JOY_WASD = 40141,
    IDM_STATES = 40142,     // the "Machine state slots" window
    IDM_STATE_SAVE = 40143, // quick save to the current slot
    IDM_STATE_LOAD = 40144, // quick load of the current slot
    IDM_REWIND_ON = 40145,  // Options > Rewind
    IDM_NEW_DISK = 40146,   // File > New disk image...
    IDM_DISK_FILES = 40147, // Disk > Files...: the directory of a drive's disk
    IDM_DISK_PUT = 40148,   // Disk > Put a program on the disk in drive 0...
    IDM_FIRMWARE_HELP = 40149, // Help > Where do ROM files go?
    IDM_TAPE_SPEED = 40160, // Tape > Tape speed correction
};

// Rows that are not commands: MENU_TOP opens a top-level menu, MENU_SUB a submenu of the
// current menu (closed by MENU_END), MENU_SEPARATOR is a separator.
constexpr int MENU_TOP = 0;
constexpr int MENU_SUB = -1;
constexpr int MENU_END = -2;
constexpr int MENU_SEPARATOR = -3;

// One row of the menu table.
struct CommandRow {
    int id;
    const char* label;   // "_" before the mnemonic
    const char* accel;   // gtk_accelerator_parse form, shown in the menu only; may be null
    bool check;          // a check menu item following a flag
};
extern const CommandRow command_rows[];
extern const int command_row_count;

// What the commands need from the window they run in. The desktop front end fills it
// (host/gtk/menubar.cpp); each pointer may stay null, and the command then does what a
// front end without a window does: no dialog (a file dialog is cancelled), a new output
// bitmap without a window around it, messages only to the status text, the machine running
// and not paused.
struct CommandWindow {
    // Runs a command as the menu does (the desktop: gui_command, which pauses the sound
    // around it); the key table runs its commands through it. Null: commands_run.
    void (*run)(int id);
    // The file dialog `kind`: 1 and the chosen path, or 0 when cancelled.
    int (*choose_file)(FileDialogKind kind, std::string& path);
    // The address fields of the "Save memory as CAS" dialog as it closed.
    void (*cas_addresses)(TapeDumpAddresses* addresses);
    // The dialog of command `id` (Configuration, Adjust head, Display settings, Keyboard,
    // About, New disk image, Disk files), run to its end with what its confirmation does; the Machine states window.
    void (*dialog)(int id);
    void (*states_saved)();   // a slot was written: the Machine states window shows it
    void (*state_restored)(); // a state was put back: its picture shown at once
    // Messages that are seen: the number written so far, and after an attempt to load or
    // save a failure shown in the message bar (host/gtk/gui.h, gui_report).
    uint64_t (*message_count)();
    void (*report)(int ok, uint64_t message_count_before);
    void (*recent_add)(const std::string& path); // a file loaded from a dialog
    void (*pacing_restart)();                    // after host time went by (reset_timer)
    void (*sound_open)();                        // the host's audio device, for the sound
    void (*update_active)();                     // the rule whether the machine runs
    void (*screen_params)(uint32_t giant, uint32_t bits_per_pixel);
    void (*set_scale)(int n);                    // the View menu's sizes, 1..4
    int (*scale)();                              // the size now, or 0
    int (*max_scale)();                          // the largest size that fits the screen
    void (*redraw)();                            // the picture drawn anew
    int (*running)();                            // frames run now
    int (*paused)();                             // the user paused the machine
};
extern CommandWindow command_window;

// Runs a command of the table; false for an id it does not know (the window's own: Exit,
// Pause, Monitor, Fullscreen).
bool commands_run(int id);
// The key table: handles a key-down (code from input/vk.h) with the state of Alt, Shift and
// Ctrl; true when the key was a command key and must not reach the machine as well (F4
// outside the monitor switches the video page and still reaches it: it is the machine's F4
// key).
bool commands_key(int vk, bool alt, bool shift, bool ctrl = false);
// The state of a check mark as its flag has it (false for an entry without one and for an
// unknown id), and the label of an entry as the menu shows it (the drives' entries name
// their disks; empty for an unknown id).
bool commands_checked(int id);
std::string commands_label(int id);
// Whether the entry can be chosen now: the View menu's sizes that do not fit the screen
// cannot; every other entry can.
bool commands_enabled(int id);

// The text screen onto the clipboard as text_screen_copy has it (each line without its
// trailing spaces, ended by a line feed).
void ui_copy_to_clipboard();
