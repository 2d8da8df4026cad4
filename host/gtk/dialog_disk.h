// SPDX-License-Identifier: GPL-3.0-or-later
// The disk dialogs: "New disk image" (a disk formatted for the disk ROM's DOS with its name
// and date, or a plain unformatted one of a chosen geometry, written where the person says
// and attached to a drive at once if asked), and "Disk files" (the directory of the disk in a
// drive, with files copied out and in and deleted; the changes go to the attached image as a
// program's writes do, and are saved, with the question, when the disk is detached).
//
//     ui_new_disk(window);    // File > New disk image...
//     ui_disk_files(window);  // Disk > Files...
#pragma once

namespace Gtk {
class Window;
}

void ui_new_disk(Gtk::Window& parent);
void ui_disk_files(Gtk::Window& parent);
