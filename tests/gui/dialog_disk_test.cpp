// SPDX-License-Identifier: GPL-3.0-or-later
// The disk dialogs in a real GTK window: a new disk written where the person says and
// attached, and the files of a drive's disk listed, copied out, in and deleted, the changes
// going to the attached image.
#include "dialog_test_util.h"

#include <filesystem>

#include "host/gtk/dialog_disk.h"
#include "host/host.h"
#include "media/disk_dos.h"
#include "media/disk_drives.h"
#include "media/wd1771.h"
#include "test_files.h"

namespace fs = std::filesystem;
using dialog_test::find;
using dialog_test::when_shown;

namespace {

// Filled by the status_text hook that SetUp installs; printed when the new disk is not attached,
// as the program's own reason for it.
std::string last_status;

// Types `name` into the save chooser in `dir` and saves.
void save_as(Gtk::Window& w, const fs::path& dir, const std::string& name) {
    auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
    chooser.set_current_folder(dir.string());
    chooser.set_current_name(name);
    // The folder is loaded in the background, so an immediate response could still answer for the
    // old one.
    dialog_test::wait_for([&] { return chooser.get_current_folder() == dir.string(); });
    chooser.response(Gtk::RESPONSE_ACCEPT);
}

// Picks an existing file, so the whole path is set at once. The chooser reports it only after its
// folder is loaded, hence the wait before the response.
void open_file(Gtk::Window& w, const std::string& file) {
    auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
    chooser.set_filename(file);
    dialog_test::wait_for([&] { return chooser.get_filename() == file; });
    chooser.response(Gtk::RESPONSE_ACCEPT);
}

// The drives and the host seam are globals shared with other tests, so both are put back before
// and after each test here.
class DiskDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a display this returns from SetUp and skips the test body; TearDown still runs,
        // so it must work on drives that SetUp never touched.
        REQUIRE_GTK();
        host = HostSeam{};
        host.status_text = [](const char* text) { last_status = text; };
        diskimg_verbose = 0;
        for (DiskImage& d : wd1771.drive) diskimg_detach(d, 0);
    }
    void TearDown() override {
        for (DiskImage& d : wd1771.drive) diskimg_detach(d, 0);
        // Set back after the detaching, so that the drives are emptied with it still 0.
        diskimg_verbose = 1;
        host = HostSeam{};
    }
    // The rows of the files list: "NAME sectors bytes".
    static std::vector<std::string> rows(Gtk::Window& w) {
        // The column numbers and value types must match the list's model. "PROG 3 600" is a file
        // of 600 bytes in 3 sectors: a partly used sector counts whole.
        std::vector<std::string> out;
        auto model = find<Gtk::TreeView>(w, "files")->get_model();
        for (const auto& row : model->children()) {
            Glib::ustring name;
            unsigned sectors = 0, bytes = 0;
            row.get_value(0, name);
            row.get_value(1, sectors);
            row.get_value(2, bytes);
            out.push_back(name + " " + std::to_string(sectors) + " " + std::to_string(bytes));
        }
        return out;
    }
    static void select_row(Gtk::Window& w, int n) {
        auto* view = find<Gtk::TreeView>(w, "files");
        view->get_selection()->select(view->get_model()->children()[static_cast<unsigned>(n)]);
    }
    TempDir tmp_;
};

TEST_F(DiskDialogs, ANewDiskIsWrittenWithItsNameAndAttached) {
    Gtk::Window parent;
    // Only arms a timer; the handler runs inside the loop of ui_new_disk, which blocks. It must
    // therefore be armed before that call.
    when_shown("New disk image", [&](Gtk::Window& w) {
        find<Gtk::Entry>(w, "disk-name")->set_text("GAMES");
        find<Gtk::Entry>(w, "disk-date")->set_text("1985");
        find<Gtk::ComboBoxText>(w, "drive")->set_active(2);
        // Armed before OK is clicked, because the click opens the chooser and does not return
        // until it is answered. "games" is typed without an extension and comes back as games.dsk.
        when_shown("Save the new disk image as...", [&](Gtk::Window& c) { save_as(c, tmp_.path(), "games"); });
        find<Gtk::Button>(w, "ok")->clicked();
    });
    ui_new_disk(parent);
    const std::string path = tmp_.file("games.dsk");
    // Stops here if drive 2 is empty, since the directory is read from that drive next.
    ASSERT_EQ(main_disk_image_path(2), path) << last_status;
    DosDirectory dir;
    std::string why;
    ASSERT_TRUE(dos_read_directory(wd1771.drive[2], dir, why)) << why;
    EXPECT_EQ(dir.name + " " + dir.date, "GAMES 1985");
    EXPECT_EQ(fs::file_size(path), 193536u);

    // A plain one, not attached.
    when_shown("New disk image", [&](Gtk::Window& w) {
        find<Gtk::RadioButton>(w, "plain")->set_active(true);
        find<Gtk::SpinButton>(w, "tracks")->set_value(35);
        find<Gtk::CheckButton>(w, "attach")->set_active(false);
        when_shown("Save the new disk image as...", [&](Gtk::Window& c) { save_as(c, tmp_.path(), "plain.dsk"); });
        find<Gtk::Button>(w, "ok")->clicked();
    });
    ui_new_disk(parent);
    // 35 tracks of 2560 bytes make 89600, all zero: a plain image gets no directory.
    EXPECT_EQ(read_file(tmp_.file("plain.dsk")), std::vector<uint8_t>(89600, 0));
    EXPECT_EQ(main_disk_image_path(0), "");
}

TEST_F(DiskDialogs, FilesAreListedCopiedOutInAndDeletedOnTheAttachedDisk) {
    std::vector<uint8_t> blank;
    std::string why;
    ASSERT_TRUE(dos_format_image("WORK", "", blank, why));
    DiskImage& disk = wd1771.drive[1];
    // The image lives in memory under a path that the test never writes.
    ASSERT_TRUE(diskimg_attach_bytes(disk, blank.data(), blank.size(), tmp_.file("w.dsk").c_str(), 0));
    std::vector<uint8_t> program(600, 0x42);
    program[0] = 0xFF;
    ASSERT_TRUE(dos_file_put(disk, "PROG", program, why));
    // dos_file_put above may have marked the disk; cleared, so that the mark found at the end
    // comes from the dialog's own changes.
    disk.modified = 0;
    const std::string incoming = tmp_.write("second.cmd", std::vector<uint8_t>(300, 7));

    Gtk::Window parent;
    std::vector<std::string> before, after_in, after_delete;
    std::string summary;
    when_shown("Disk files", [&](Gtk::Window& w) {
        summary = find<Gtk::Label>(w, "summary")->get_text();
        before = rows(w);
        when_shown("Put a file on the disk", [&](Gtk::Window& c) { open_file(c, incoming); });
        // Returns after the chooser has closed and the file is in, so the rows can be read at
        // once.
        find<Gtk::Button>(w, "copy-in")->clicked();
        after_in = rows(w);
        // Row 0 is PROG. Copying out and deleting both work on this selection, so it has to
        // outlast the first of them.
        select_row(w, 0);
        when_shown("Save the disk's file as...", [&](Gtk::Window& c) { save_as(c, tmp_.path(), "out.bas"); });
        find<Gtk::Button>(w, "copy-out")->clicked();
        find<Gtk::Button>(w, "delete")->clicked();
        after_delete = rows(w);
        dynamic_cast<Gtk::Dialog&>(w).response(Gtk::RESPONSE_CLOSE);
    });
    ui_disk_files(parent);
    // The summary was read before the copy in, so it counts PROG alone.
    EXPECT_NE(summary.find("WORK: 1 file"), std::string::npos) << summary;
    EXPECT_EQ(before, std::vector<std::string>{"PROG 3 600"});
    EXPECT_EQ(after_in, (std::vector<std::string>{"PROG 3 600", "SECOND 2 300"}));
    EXPECT_EQ(read_file(tmp_.file("out.bas")), program);
    EXPECT_EQ(after_delete, std::vector<std::string>{"SECOND 2 300"});
    // In the attached image, to be saved (with the question) when it is detached.
    EXPECT_EQ(disk.modified, 1);
    std::vector<uint8_t> got;
    // Asks the image itself: a row gone from the list would not prove that the file is gone from
    // the disk.
    EXPECT_FALSE(dos_file_get(disk, "PROG", got, why));
    ASSERT_TRUE(dos_file_get(disk, "SECOND", got, why)) << why;
    EXPECT_EQ(got, std::vector<uint8_t>(300, 7));
}

TEST_F(DiskDialogs, ADiskWithoutTheDosDirectorySaysWhy) {
    // Zeros are enough to attach; only the listing needs a directory.
    const std::string path = tmp_.write("other.dsk", std::vector<uint8_t>(102400, 0));
    ASSERT_TRUE(main_disk_image_attach(0, path.c_str()));
    Gtk::Window parent;
    std::string summary;
    // Starts as true, so that the check below fails if the handler never ran.
    bool can_copy = true;
    when_shown("Disk files", [&](Gtk::Window& w) {
        summary = find<Gtk::Label>(w, "summary")->get_text();
        can_copy = find<Gtk::Button>(w, "copy-in")->get_sensitive();
        // Changing the drive refreshes the summary within this call, so the next line already
        // reads the text for drive 3, which SetUp left empty.
        find<Gtk::ComboBoxText>(w, "drive")->set_active(3);
        summary += " | " + find<Gtk::Label>(w, "summary")->get_text();
        dynamic_cast<Gtk::Dialog&>(w).response(Gtk::RESPONSE_CLOSE);
    });
    ui_disk_files(parent);
    EXPECT_NE(summary.find("not formatted"), std::string::npos) << summary;
    EXPECT_NE(summary.find("| No disk in this drive."), std::string::npos) << summary;
    EXPECT_FALSE(can_copy);
}

} // namespace
