// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/gtk/dialog_disk.h"

#include <gtkmm.h>

#include <string>
#include <vector>

#include "host/disk_tools.h"
#include "host/gtk/dialog_files.h"
#include "host/gtk/gui.h"
#include "host/host.h"
#include "media/disk_dos.h"
#include "media/disk_drives.h"
#include "media/drive_files.h"
#include "media/user_file.h"
#include "media/wd1771.h"

namespace {

// Builds and runs two modal dialogs, one that creates a disk image and one that works on the files
// of the disk in a drive. The first gathers choices, asks for a path, writes the image and may
// then attach it. The second works straight on `wd1771.drive[]`: its refresh step reads the
// directory into a list store and sets which buttons can be pressed, at the start, on a change of
// drive and after a file is put or deleted. The row texts are also the names handed to the DOS
// calls.
Gtk::Label* left_label(const char* text) {
    auto* l = Gtk::make_managed<Gtk::Label>(text, true);
    l->set_xalign(0.0f);
    return l;
}

// Row numbers equal drive numbers, since drives 0 to 3 are appended in order, and both dialogs
// read the active row back as the drive. The paths are read once here, so the texts show what was
// attached when the dialog opened. The combo is managed: the container it is packed into frees it.
Gtk::ComboBoxText* drive_choice(const char* name, int drive) {
    auto* combo = Gtk::make_managed<Gtk::ComboBoxText>();
    combo->set_name(name);
    for (uint32_t d = 0; d < 4; ++d) {
        std::string path = main_disk_image_path(d);
        combo->append(":" + std::to_string(d) + (path.empty() ? "  <no disk>" : "  " + path));
    }
    combo->set_active(drive);
    return combo;
}

// The file a row of the files list names, as the DOS spells it.
std::string row_name(const DosFile& f) {
    // A file GAME with extension BAS becomes GAME/BAS; without an extension it stays GAME. The
    // files list shows this text and later hands it back as the key for copying and deleting.
    return f.ext.empty() ? f.name : f.name + "/" + f.ext;
}

// The columns must be added before a store is created from the record, because adding gives each
// its number and type in the model.
struct FileColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<unsigned> sectors;
    Gtk::TreeModelColumn<unsigned> bytes;
    FileColumns() { add(name), add(sectors), add(bytes); }
};

} // namespace

// Nothing is written until both this dialog and the file chooser are accepted. The outcome goes to
// the status bar and gui_report, as the caller gets no result.
void ui_new_disk(Gtk::Window& parent) {
    Gtk::Dialog dialog("New disk image", parent, true);
    dialog.set_name("new-disk");
    dialog.set_resizable(false);
    dialog.set_border_width(6);

    Gtk::RadioButton formatted("_Formatted for the disk ROM's DOS (42 tracks of 18 sectors)", true);
    formatted.set_name("formatted");
    Gtk::RadioButton plain("_Plain and unformatted, for other disk software", true);
    plain.set_name("plain");
    // Joining the group makes the two choices exclusive and leaves `formatted` the active one, so
    // the DOS format is the default.
    plain.join_group(formatted);
    Gtk::Entry name, date;
    name.set_name("disk-name");
    date.set_name("disk-date");
    for (Gtk::Entry* e : {&name, &date}) {
        e->set_max_length(8);
        e->set_width_chars(9);
    }
    // Starts at 40 and allows 1 to 80, in steps of 1 and pages of 10. The last argument is the
    // page size; with anything above 0 the top value could not be reached.
    Gtk::SpinButton tracks(Gtk::Adjustment::create(40, 1, 80, 1, 10, 0));
    tracks.set_name("tracks");
    Gtk::ComboBoxText sectors;
    sectors.set_name("sectors");
    sectors.append("10");
    sectors.append("18");
    sectors.set_active(0);
    Gtk::CheckButton attach("_Attach it to drive", true);
    attach.set_name("attach");
    attach.set_active(true);
    Gtk::ComboBoxText* drive = drive_choice("drive", 0);

    Gtk::Grid grid;
    grid.set_border_width(8);
    grid.set_row_spacing(6);
    grid.set_column_spacing(8);
    grid.attach(formatted, 0, 0, 4, 1);
    grid.attach(*left_label("Disk _name:"), 1, 1);
    grid.attach(name, 2, 1);
    grid.attach(*left_label("_Date:"), 1, 2);
    grid.attach(date, 2, 2);
    grid.attach(plain, 0, 3, 4, 1);
    grid.attach(*left_label("_Tracks:"), 1, 4);
    grid.attach(tracks, 2, 4);
    grid.attach(*left_label("_Sectors a track:"), 1, 5);
    grid.attach(sectors, 2, 5);
    grid.attach(attach, 0, 6, 2, 1);
    grid.attach(*drive, 2, 6, 2, 1);
    // Greys out what does not count for the current choice: name and date belong to the DOS
    // format, tracks and sectors to the plain disk, the drive list to the attach box.
    auto follow = [&] {
        const bool dos = formatted.get_active();
        name.set_sensitive(dos);
        date.set_sensitive(dos);
        tracks.set_sensitive(!dos);
        sectors.set_sensitive(!dos);
        drive->set_sensitive(attach.get_active());
    };
    // Watching one radio button is enough, because choosing the other switches this one off and
    // that emits the signal too.
    formatted.signal_toggled().connect(follow);
    attach.signal_toggled().connect(follow);
    // The signals fire on changes, so the starting state has to be applied by hand.
    follow();
    dialog.get_content_area()->pack_start(grid, Gtk::PACK_SHRINK);
    dialog.add_button("_Cancel", Gtk::RESPONSE_CANCEL)->set_name("cancel");
    dialog.add_button("_Create...", Gtk::RESPONSE_OK)->set_name("ok");
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.show_all_children();

    while (dialog.run() == Gtk::RESPONSE_OK) {
        std::string path;
        if (!ui_select_file_kind(&dialog, FileDialogKind::NewDisk, path)) continue; // back to the choices
        dialog.hide();
        const bool dos = formatted.get_active();
        // The DOS format passes 0 tracks, whatever the greyed-out field shows; a plain disk passes
        // the field's number, 40 if untouched.
        const unsigned t = dos ? 0 : static_cast<unsigned>(tracks.get_value_as_int());
        // Row 1 is the 18 entry; row 0, or no active row (-1), gives 10.
        const unsigned s = sectors.get_active_row_number() == 1 ? 18 : 10;
        std::string why;
        // Read before the work, because gui_report is given the count as it stood before this
        // operation put any message in the status bar.
        const uint64_t before = gui_status_count();
        int ok = disk_image_create(path, dos ? name.get_text() : "", dos ? date.get_text() : "", t,
                                   s, why);
        if (!ok) {
            StatusBarFailure("The new disk image %s was not written: %s", path.c_str(), why.c_str());
        } else {
            StatusBarText("New disk image %s written.", path.c_str());
            // The result of attaching replaces `ok`, so gui_report then judges the attach and not
            // the writing, which has already succeeded.
            if (attach.get_active())
                ok = main_disk_image_attach(static_cast<uint32_t>(drive->get_active_row_number()),
                                            path.c_str());
        }
        gui_report(ok, before);
        return;
    }
}

// The lambdas capture the widgets and the store by reference, which holds because dialog.run()
// returns before these locals go away.
void ui_disk_files(Gtk::Window& parent) {
    Gtk::Dialog dialog("Disk files", parent, true);
    dialog.set_name("disk-files");
    dialog.set_border_width(6);
    dialog.set_default_size(420, 360);

    // Preselects the lowest drive with a disk: with one in drive 2 alone the loop stops at 2. It
    // ends at 3 without testing that drive, so with four empty drives the choice is still a valid
    // row.
    int first = 0;
    while (first < 3 && main_disk_image_path(static_cast<uint32_t>(first)).empty()) ++first;
    Gtk::ComboBoxText* drive = drive_choice("drive", first);
    Gtk::Label summary;
    summary.set_name("summary");
    summary.set_xalign(0.0f);
    summary.set_line_wrap(true);
    FileColumns columns;
    auto store = Gtk::ListStore::create(columns);
    Gtk::TreeView list(store);
    list.set_name("files");
    list.append_column("Name", columns.name);
    list.append_column("Sectors", columns.sectors);
    list.append_column("Bytes", columns.bytes);
    Gtk::ScrolledWindow scroll;
    scroll.add(list);
    scroll.set_vexpand(true);
    Gtk::Button copy_out("Copy _out...", true), copy_in("Copy _in...", true), remove("_Delete", true);
    copy_out.set_name("copy-out");
    copy_in.set_name("copy-in");
    remove.set_name("delete");
    Gtk::Box buttons(Gtk::ORIENTATION_HORIZONTAL, 6);
    buttons.pack_start(copy_out, Gtk::PACK_SHRINK);
    buttons.pack_start(copy_in, Gtk::PACK_SHRINK);
    buttons.pack_start(remove, Gtk::PACK_SHRINK);

    // With no active row GTK gives -1; raising that to 0 keeps the cast from producing a huge
    // index into `wd1771.drive`.
    auto drive_number = [&] { return static_cast<uint32_t>(std::max(0, drive->get_active_row_number())); };
    // Rebuilds the list from the disk itself instead of patching rows, so it shows what the DOS
    // calls really left there. Clearing the store also drops the selection.
    auto refresh = [&] {
        store->clear();
        DiskImage& disk = wd1771.drive[drive_number()];
        DosDirectory dir;
        std::string why;
        const bool inserted = diskimg_inserted(disk) != 0;
        // The directory is read only when a disk is inserted; on failure `why` supplies the reason
        // shown in the summary.
        const bool readable = inserted && dos_read_directory(disk, dir, why);
        if (!inserted) {
            summary.set_text("No disk in this drive.");
        } else if (!readable) {
            summary.set_text("No directory of the disk ROM's DOS on this disk: " + why + ".");
        } else {
            unsigned files = 0;
            for (const DosFile& f : dir.files) {
                // System files are neither listed nor counted, so they cannot be picked for
                // copying or deleting here.
                if (f.system) continue;
                auto row = *store->append();
                row[columns.name] = row_name(f);
                row[columns.sectors] = f.sectors;
                row[columns.bytes] = f.bytes;
                ++files;
            }
            const unsigned free_bytes = dir.free_granules * DOS_GRANULE_SECTORS * DOS_SECTOR_BYTES;
            // A disk GAMES dated 01/02/84 is labelled "GAMES 01/02/84", and one without a date
            // just "GAMES", with no trailing space.
            const std::string label = dir.date.empty() ? dir.name : dir.name + " " + dir.date;
            summary.set_text(label + ": " + std::to_string(files) +
                             (files == 1 ? " file" : " files") + ", " + std::to_string(free_bytes) +
                             " bytes free" + (disk.modified ? " (changed, not saved yet)" : ""));
        }
        copy_out.set_sensitive(readable);
        remove.set_sensitive(readable);
        // Copying in writes to the disk, so a readable directory is not enough: the disk must not
        // be write-protected either.
        copy_in.set_sensitive(readable && !disk.write_protected);
    };
    // Returns an empty string when no row is selected; the copy-out and delete handlers take that
    // as nothing to do.
    auto selected = [&]() -> std::string {
        auto it = list.get_selection()->get_selected();
        if (!it) return std::string();
        const Glib::ustring name = (*it)[columns.name];
        return std::string(name);
    };
    drive->signal_changed().connect(refresh);
    copy_out.signal_clicked().connect([&] {
        const std::string name = selected();
        std::string path, why;
        std::vector<uint8_t> bytes;
        // The name is tested first, so the file chooser does not open when no row is selected.
        if (name.empty() || !ui_select_file_kind(&dialog, FileDialogKind::SaveDiskFile, path)) return;
        const uint64_t before = gui_status_count();
        // The host file is written only if the read from the disk worked, and `why` holds the
        // reason of whichever step failed.
        int ok = dos_file_get(wd1771.drive[drive_number()], name, bytes, why) &&
                 user_file_save(path.c_str(), bytes.data(), bytes.size(), why);
        if (ok)
            StatusBarText("%s copied from the disk in drive :%u to %s.", name.c_str(),
                          drive_number(), path.c_str());
        else
            StatusBarFailure("%s was not copied to %s: %s", name.c_str(), path.c_str(), why.c_str());
        gui_report(ok, before);
    });
    copy_in.signal_clicked().connect([&] {
        std::string path;
        if (!ui_select_file_kind(&dialog, FileDialogKind::PutOnDisk, path)) return;
        const uint64_t before = gui_status_count();
        gui_report(drive_put_file(drive_number(), path.c_str()), before);
        // Runs whether or not the file went in, so the list and the free space match the disk
        // again.
        refresh();
    });
    remove.signal_clicked().connect([&] {
        const std::string name = selected();
        std::string why;
        if (name.empty()) return;
        if (dos_file_delete(wd1771.drive[drive_number()], name, why))
            StatusBarText("%s deleted from the disk in drive :%u (saved when the disk is detached).",
                          name.c_str(), drive_number());
        else
            StatusBarText("%s was not deleted: %s", name.c_str(), why.c_str());
        refresh();
    });

    Gtk::Box inside(Gtk::ORIENTATION_VERTICAL, 6);
    inside.set_border_width(6);
    inside.pack_start(*drive, Gtk::PACK_SHRINK);
    inside.pack_start(summary, Gtk::PACK_SHRINK);
    inside.pack_start(scroll, Gtk::PACK_EXPAND_WIDGET);
    inside.pack_start(buttons, Gtk::PACK_SHRINK);
    dialog.get_content_area()->pack_start(inside, Gtk::PACK_EXPAND_WIDGET);
    dialog.add_button("_Close", Gtk::RESPONSE_CLOSE)->set_name("close");
    // Fills the list for the preselected drive, since the changed signal was connected after that
    // row was set.
    refresh();
    dialog.show_all_children();
    // One run is enough: the copy and delete buttons sit in the content area and give no dialog
    // response, so they leave the dialog open.
    dialog.run();
    dialog.hide();
}
