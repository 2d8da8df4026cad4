// The commands of the desktop front end: one table row per menu entry, in menu order, with
// its text (an "_" before the mnemonic), its accelerator as shown in the menu, whether it
// carries a check mark, and one case per command in commands_run. The key table (the keys
// of the picture, in and out of the monitor) is commands_key.
//
// Every command runs through gui_command(id) (host/gtk/gui.h), which pauses the sound around
// it and restarts pacing after it; gui_command hands the ids it does not handle itself here.
// Check marks are the visible copy of the option flags: commands_sync_checks() sets them
// from the flags (at start-up, after a command, after a recording ended) without running the
// commands again.
//
//     commands_build_menubar(window.menubar, window, on_menu_show, on_menu_hide);
//     commands_install(window);       // host.select_file, the encoder dialog, the disk labels
//     if (commands_key(vk, alt, shift, ctrl)) return true;   // in the key-press handler
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace Gtk {
class MenuBar;
class Window;
}

// Command ids: the menu's own numbers (IDM_EXIT, IDM_PAUSE, IDM_MONITOR and IDM_FULLSCREEN
// are in host/gtk/gui.h).
enum CommandId : int {
    IDM_ABOUT = 103,
    IDM_RESET = 105,
    IDM_TIMER = 106,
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
    IDM_STATES = 40142,     // the "Machine states" window
    IDM_STATE_SAVE = 40143, // quick save to the current slot
    IDM_STATE_LOAD = 40144, // quick load of the current slot
    IDM_REWIND_ON = 40145,  // Options > Rewind
};

// One row of the menu table. A row with id 0 and no parent opens a top-level menu, a row
// with id -1 opens a submenu of the current menu (closed by a row with id -2), a row with
// id -3 is a separator.
struct CommandRow {
    int id;
    const char* label;   // "_" before the mnemonic
    const char* accel;   // gtk_accelerator_parse form, shown in the menu only; may be null
    bool check;          // a check menu item following a flag
};
extern const CommandRow command_rows[];
extern const int command_row_count;

// Builds the menu bar from the table under `menubar`; `on_show` and `on_hide` run when any
// menu opens and closes (the shell stops frames while one is open).
void commands_build_menubar(Gtk::MenuBar& menubar, Gtk::Window& window,
                            const std::function<void()>& on_show,
                            const std::function<void()>& on_hide);
// Installs the pieces of the desktop the machine calls back into: the file dialogs of the
// host seam, the encoder choice of the AVI recorder, the disk labels of the menu.
void commands_install(Gtk::Window& window);
// Runs a command of the table; false for an id it does not know.
bool commands_run(int id);
// The key table: handles a key-down (code from input/vk.h) with the state of Alt, Shift and
// Ctrl; true when the key was a command key and must not reach the machine as well (F4
// outside the monitor switches the video page and still reaches it: it is the machine's F4
// key).
bool commands_key(int vk, bool alt, bool shift, bool ctrl = false);
// Sets every check mark from its flag.
void commands_sync_checks();
// The state of a check mark and the label of an entry, as the menu shows them (for tests and
// the screenshots of the documentation); false / empty for an unknown id.
bool commands_checked(int id);
std::string commands_label(int id);
// Activates an entry as a click on it does (its check mark toggles first); false for an
// unknown id.
bool commands_activate(int id);

// The 40 x 25 text screen as text, each line ended by carriage return and line feed, onto
// the clipboard.
void ui_copy_to_clipboard();
