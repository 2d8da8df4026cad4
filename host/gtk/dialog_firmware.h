// SPDX-License-Identifier: GPL-3.0-or-later
// "Where do ROM files go?": the machine's ROM files by role (file name, size, what uses it,
// where it was found or that it is not installed), the folders they are looked for in with the
// user's own one marked, and the problems found with files that are there but not used. Opened
// from the missing-firmware notice and from the Help menu.
#pragma once

namespace Gtk {
class Window;
}

// The title of the window, of the Help menu's entry and of the notice's button.
extern const char* const FIRMWARE_HELP_TITLE;

// Runs the window modally over `parent` until it is closed. "Open the folder" makes the
// user's firmware folder (when it is not there yet) and shows it in the file manager.
void ui_firmware_help(Gtk::Window& parent);
