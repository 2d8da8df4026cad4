// SPDX-License-Identifier: GPL-3.0-or-later
// File > Recent files: the last ten files started or attached (programs, tapes, disks,
// snapshots, BASIC listings), newest first, kept by GTK's recent-files manager, so the
// desktop's own list of recent files shows them too (under the name Prismora, with the
// program's MIME types). Choosing one starts it as dropping it on the window does.
//
//     recent_add(path);                  // after a file was started or attached
//     item->set_submenu(recent_menu());  // rebuilt from the manager whenever it changes
#pragma once
#include <string>
#include <vector>

namespace Gtk {
class Menu;
}

constexpr int RECENT_FILES = 10;

void recent_add(const std::string& path);
// The submenu: one entry per file ("_1 name", the full path as its tooltip), or a greyed
// "No recent files".
Gtk::Menu& recent_menu();
// The paths the submenu lists, newest first.
std::vector<std::string> recent_files();
// Runs the main loop until additions made this run have reached the manager's file (at most
// a second); at exit.
void recent_flush();
