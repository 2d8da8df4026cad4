// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar of the desktop front end: the widgets that show the command table
// (host/commands.h) as menus, with check marks that follow the flags, and what the commands
// need from the window (its dialogs, its size, its message bar), installed in command_window.
//
// Every entry runs its command through gui_command(id) (host/gtk/gui.h), which pauses the
// sound around it and restarts pacing after it. Check marks are the visible copy of
// commands_checked: menubar_sync_checks() sets them, and greys what commands_enabled says
// cannot be chosen now (at start-up, after a command, whenever a menu opens), without running
// the commands again.
//
//     menubar_build(window.menubar, window, on_menu_show, on_menu_hide);
//     menubar_install(window);   // command_window, host.select_file, the encoder dialog
#pragma once
#include <functional>

namespace Gtk {
class MenuBar;
class Window;
}

// Builds the menu bar from the table under `menubar`; `on_show` and `on_hide` run when any
// menu opens and closes (the shell stops frames while one is open).
void menubar_build(Gtk::MenuBar& menubar, Gtk::Window& window, const std::function<void()>& on_show,
                   const std::function<void()>& on_hide);
// Installs the pieces of the desktop the commands and the machine call back into: the window's
// part of the commands (command_window), the file dialogs of the host seam, the encoder
// choice of the AVI recorder, the disk labels of the menu.
void menubar_install(Gtk::Window& window);
// Sets every check mark from commands_checked, every entry's sensitivity from
// commands_enabled.
void menubar_sync_checks();
// The state of an entry's check mark as the menu shows it (false for an unknown id or an
// entry without one), for tests.
bool menubar_checked(int id);
// Whether an entry can be chosen as the menu shows it (false for an unknown id), for tests.
bool menubar_enabled(int id);
// Activates an entry as a click on it does (its check mark toggles first); false for an
// unknown id.
bool menubar_activate(int id);
