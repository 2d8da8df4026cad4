// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop front end: the main window (title, icon, menu bar, picture, status bar), the
// loop over the GLib main context and the rules that decide whether the machine runs.
//
// The loop keeps this order of events: while the machine runs, each pass handles one waiting
// event, or when none waits, runs one frame step (host/gtk/timer.h); while it does not run,
// the loop blocks on the next event and re-synchronises pacing after it, so time spent
// waiting is never made up. Menus open, pausing, the monitor and (unless "RunInBackground")
// another window being active stop the machine.
//
// Commands run through gui_command(id): the sound pauses around them and pacing restarts
// after them. The menu bar (host/gtk/menubar.h) shows the table of commands (host/commands.h);
// gui_command runs the window's own (Exit, Pause, Monitor, Fullscreen) and hands the others
// to commands_run.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/commands.h"

struct CmdLine;

extern uint32_t g_bActive;      // frames run
extern uint32_t g_bPaused;      // the user paused the machine
extern uint32_t g_bFullScreen;  // 0 windowed, else full screen (1 + the previous g_bUseGDI)
extern uint32_t g_bUseGDI;      // 1: the picture drawn 1:1 in the window
extern int32_t cx, cy;          // the window's size for the current bitmap (calc_cxcy)


// Runs the desktop front end with a command line already parsed (early options applied);
// returns the exit status. Without a display it says so and returns 1.
int gui_run(const CmdLine& cl);

void gui_command(int id);
// Runs `action` as a GTK signal handler must: an exception it throws is caught and said on
// the status bar and in the message bar, and the machine runs on.
void gui_guarded(const std::function<void()>& action);
// After a machine state was put back: its picture shown at once (also while paused), pacing
// restarted.
void gui_show_restored();
// The rewind key let go (or the window lost the keys): the machine goes on from there.
void gui_rewind_release();
// "Prismora - (Suspended)" and the like come from ui_set_window_title (timer.h).
void gui_pause_toggle();
void gui_monitor_toggle();
void gui_fullscreen_toggle();
// The activation rule: runs when not paused, not in the monitor, no menu open, and the
// window is active or running in the background is allowed. Then reset_timer().
void gui_update_active();

// Messages that are seen (host/gtk/infobar.h): after an attempt to load or save, with the
// number of messages written before it (gui_status_count), a failure shows the message it
// wrote in the message bar; a success takes an earlier error away.
uint64_t gui_status_count();
void gui_report(int ok, uint64_t status_count_before);
// Starts a file as dropping it on the window does (emu_autostart_file), a failure shown in
// the message bar.
void gui_start_file(const std::string& path);
// The running configuration's missing firmware as one line of information in the message bar
// and on the status bar, with a button to "Where do ROM files go?"; when nothing is missing
// (a configuration that boots), what said otherwise goes.
void gui_show_firmware_notice();

// recreate_bitmap, the smallest picture area for it and, when the bitmap's size changed,
// the window's size for it.
void set_screen_params(uint32_t giant, uint32_t bits_per_pixel);
// The window sizes of the View menu: the picture area at n times the picture (1..4); size 2
// is the giant screen, the others are not. A size that does not fit the screen's work area
// becomes the largest that does.
void gui_set_window_scale(int n);
// The size n the picture area has now, or 0 (another size, maximised, full screen).
int gui_window_scale();
// The largest size n whose window fits the screen's work area (at least 1).
int gui_max_window_scale();
// The outer size for a bitmap of width x height: picture plus margins, status bar, menu bar.
void calc_cxcy(uint32_t width, uint32_t height);
