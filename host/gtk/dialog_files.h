// SPDX-License-Identifier: GPL-3.0-or-later
// File dialogs of the desktop front end: one kind per purpose, each with its title, filters,
// default extension and overwrite question, and the filter the user last chose for that kind
// remembered for the next time (for the run; none is remembered at start). Each dialog opens
// in the folder of the last file of its kind (programs, tapes, disks, snapshots, ROMs,
// pictures, videos, sound), chosen in a dialog or started otherwise; the folders are kept in
// the preferences ("FolderPrograms", "FolderTapes", ...).
//
// Each kind (FileDialogKind, host/host.h) opens an existing file or names one to save; a save
// name with no "." in its file name gets the kind's default extension. "Save memory as CAS
// file" carries three address fields under the file list: their texts, as they were when the
// dialog closed, are kept for the cassette writer (ui_get_casdata).
//
//     std::string path;
//     if (ui_select_file_kind(&window, FileDialogKind::SaveScreenshot, path)) save(path);
//     host.select_file = gtk_select_file;   // the machine's own questions
#pragma once
#include <string>

#include "host/host.h"
#include "media/cas.h"

namespace Gtk {
class Window;
}

// One filter of a dialog: the text shown and the patterns, separated by ";".
struct FileFilterSpec {
    const char* name;
    const char* patterns;
};

// What a kind's dialog looks like.
struct FileKindSpec {
    const char* title;
    FileFilterSpec filters[3];
    int filter_count;
    const char* default_ext;   // for saves, appended to a name without "."; null for none
    const char* second_ext;    // screenshots: the extension when any filter but the first is chosen
    bool save; // names a file to save: a Save button, the question before replacing a file
};
// Null for a value that is no kind.
const FileKindSpec* file_kind_spec(FileDialogKind kind);

// Runs the dialog of `kind` over `parent` (may be null). On a chosen name: `path` gets it,
// the chosen filter is remembered for the kind, the status bar says "Image attached: %s." for
// the kinds that attach a tape or a disk, and the result is 1. Cancelled or empty: 0, and
// nothing changes.
int ui_select_file_kind(Gtk::Window* parent, FileDialogKind kind, std::string& path);
// The remembered filter position of a kind (0 at start).
int file_dialog_filter_index(FileDialogKind kind);

// A file started or attached without a dialog (dropped, recent, the command line): the
// dialogs of its kind, and the autostart dialog, open in its folder from now on.
void file_dialogs_note_file(const std::string& path);
// Keeps the folders in the preferences: read at start-up, written at exit (before start-up).
void file_dialogs_keep_folders();
// The folder a dialog of `kind` opens in; empty before any file of its kind.
std::string file_dialog_folder(FileDialogKind kind);

// The window file dialogs asked for by the machine (host.select_file) are placed over.
void gtk_dialogs_set_parent(Gtk::Window* parent);
Gtk::Window* gtk_dialogs_parent();
// For HostSeam::select_file: the dialog of `kind` over the main window.
int gtk_select_file(FileDialogKind kind, std::string& path);

// The default extension rule: `name` with "." and `ext` appended when its file name (the part
// after the last "/") holds no "."; otherwise unchanged.
std::string file_name_with_extension(const std::string& name, const char* ext);

// The CAS save dialog's address fields: from, end and start address at offsets 0, 6 and 12,
// each at most 5 characters and NUL-terminated (defaults: 4-digit upper-case hexadecimal of the
// words at 40A4h and 40F9h, and 0066h). ui_get_casdata copies the whole 28-byte block.
constexpr int CAS_DATA_SIZE = 28;
void ui_get_casdata(char* dst);
// The same three fields as tape_dump_cas takes them.
void ui_get_casdata(TapeDumpAddresses* dst);
// Sets the three fields to their defaults from memory now, as the dialog does when it opens.
void cas_data_set_defaults();
