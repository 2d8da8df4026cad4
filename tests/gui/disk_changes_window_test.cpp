// SPDX-License-Identifier: GPL-3.0-or-later
// Disk changes in the window, in this process: a failed "Yes, save" at quitting keeps the
// window with the disk and its changes; a quit whose preferences cannot be saved says so with
// Retry and Quit anyway; a quick load that would drop a write not yet saved asks first, and
// each answer does what it says; an image another program wrote is not overwritten unasked.
#include <gtest/gtest.h>

#include <optional>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
#include "input/vk.h"
#include "media/disk_drives.h"
#include "media/wd1771.h"
#include "test_files.h"

using namespace commands_test;

namespace {

class DiskChangesWindow : public CommandsTest {
protected:
    DiskChangesWindow() : CommandsTest("disk-changes-window") {}

    void SetUp() override {
        CommandsTest::SetUp();
        if (dir_.empty()) return;
        disk_ = (dir_ / "d.dsk").string();
        write_file(disk_, blank);
    }

    // What a program writing track 0, sector 1 of drive 0 leaves in the image.
    static void write_sector(uint8_t value) {
        uint8_t sector[256];
        std::fill(std::begin(sector), std::end(sector), value);
        ASSERT_TRUE(disk_img_write_sector(wd1771.drive[0], 0, 0, 1, sector));
    }
    uint8_t in_file() { return read_file(disk_)[256]; }

    // Answers the next question titled `title` with the response `id` (an answer's index for
    // a question of several).
    static std::shared_ptr<bool> answer(const std::string& title, int id) {
        return dialog_test::when_shown(title, [id](Gtk::Window& w) {
            dynamic_cast<Gtk::Dialog&>(w).response(id);
        });
    }

    const std::vector<uint8_t> blank = std::vector<uint8_t>(89600, 0);
    std::string disk_;
};

bool window_open() { return main_gtk_window() != nullptr && main_gtk_window()->get_visible(); }

TEST_F(DiskChangesWindow, AFailedSaveAtQuittingKeepsTheWindowTheDiskAndItsChanges) {
    bool done = false;
    std::optional<FileSizeLimit> full;
    std::shared_ptr<bool> asked;
    int status = run_gui(
        dir_, {"/h", "/i", disk_},
        {firmware_ready(), act([&] {
             write_sector(0x77);
             full.emplace(50000); // the image does not fit on the disk any more
             asked = answer("Warning", Gtk::RESPONSE_YES);
             gui_command(IDM_EXIT);
         }),
         wait_for([&] { return *asked && infobar_visible(); }),
         act([&] {
             // The quit came back: the window, the disk and its changes are there, and why.
             EXPECT_TRUE(window_open());
             EXPECT_TRUE(diskimg_inserted(wd1771.drive[0]));
             EXPECT_TRUE(wd1771.drive[0].modified);
             EXPECT_EQ(wd1771.drive[0].data[256], 0x77);
             EXPECT_EQ(infobar_kind(), InfoKind::Error);
             EXPECT_EQ(infobar_text().rfind("Could not save the disk in drive #0 to " + disk_ +
                                                ": File too large. The disk stays attached.",
                                            0),
                       0u)
                 << infobar_text();
             EXPECT_EQ(in_file(), 0x00);
             EXPECT_EQ(file_names_in(dir_).size(), 5u) << "a temporary file was left";
             // Room again: the quit at the end saves it.
             full.reset();
             asked = answer("Warning", Gtk::RESPONSE_YES);
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(*asked);
    EXPECT_EQ(in_file(), 0x77);
}

TEST_F(DiskChangesWindow, PreferencesThatCannotBeSavedAreSaidBeforeTheWindowGoes) {
    for (int final_answer : {0, 1}) { // Retry once there is room, or Quit anyway
        SCOPED_TRACE(final_answer);
        const fs::path ini = dir_ / "p.ini";
        fs::remove(ini);
        bool done = false;
        std::optional<FileSizeLimit> full;
        int questions = 0;
        std::string at_start;
        int status = run_gui(
            dir_, {"/h"},
            {firmware_ready(), act([&] {
                 at_start = read_text(ini);   // as start-up wrote it
                 gui_command(IDM_KEYMAPPING); // a setting of this run, for the file at exit
                 full.emplace(64);            // the configuration folder full
                 // Retry while it is full; then the final answer, with room for Retry.
                 dialog_test::when_shown("Preferences not saved", [&](Gtk::Window& w) {
                     ++questions;
                     dialog_test::when_shown("Preferences not saved", [&](Gtk::Window& again) {
                         ++questions;
                         if (final_answer == 0) full.reset();
                         dynamic_cast<Gtk::Dialog&>(again).response(final_answer);
                     });
                     dynamic_cast<Gtk::Dialog&>(w).response(0);
                 });
             })},
            done);
        full.reset();
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(done);
        EXPECT_EQ(questions, 2);
        const std::string text = read_text(ini);
        EXPECT_NE(text.find("[Prismora]"), std::string::npos);
        if (final_answer == 0) {
            EXPECT_NE(text, at_start) << "the run's settings were not saved";
        } else {
            EXPECT_EQ(text, at_start) << "the file was not left as it was";
        }
    }
}

TEST_F(DiskChangesWindow, QuickLoadAfterAnUnsavedWriteAsksAndEachAnswerDoesWhatItSays) {
    bool done = false;
    std::shared_ptr<bool> asked;
    const auto quick_load = [] { commands_key(VK_A + ('L' - 'A'), true, false, false); };
    int status = run_gui(
        dir_, {"/h", "/i", disk_},
        {firmware_ready(), act([&] {
             gui_command(IDM_PAUSE);
             gui_command(IDM_STATE_SAVE); // the disk as it is in its file
             write_sector(0x77);
             asked = answer("Unsaved disk changes", 2); // Cancel
             quick_load();
             EXPECT_TRUE(*asked);
             EXPECT_TRUE(wd1771.drive[0].modified);
             EXPECT_EQ(wd1771.drive[0].data[256], 0x77);
             EXPECT_NE(status_message().find("not loaded: the changes to the disk that are not "
                                             "saved yet were kept"),
                       std::string::npos)
                 << status_message();

             asked = answer("Unsaved disk changes", 1); // Drop them
             quick_load();
             EXPECT_TRUE(*asked);
             EXPECT_FALSE(wd1771.drive[0].modified);
             EXPECT_EQ(wd1771.drive[0].data[256], 0x00);
             EXPECT_EQ(in_file(), 0x00);

             write_sector(0x55);
             asked = answer("Unsaved disk changes", 0); // Save them to the image
             quick_load();
             EXPECT_TRUE(*asked);
             EXPECT_EQ(in_file(), 0x55);
             // The machine is back before the write; its disk differs from the file now.
             EXPECT_EQ(wd1771.drive[0].data[256], 0x00);
             EXPECT_TRUE(wd1771.drive[0].modified);
             asked = answer("Warning", Gtk::RESPONSE_NO);
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(*asked);
    EXPECT_EQ(in_file(), 0x55);
}

TEST_F(DiskChangesWindow, AnImageAnotherProgramWroteIsOverwrittenOnlyWhenTheUserSaysSo) {
    bool done = false;
    std::shared_ptr<bool> warned, asked;
    const std::vector<uint8_t> theirs(89600, 0x33);
    int status = run_gui(
        dir_, {"/h", "/i", disk_},
        {firmware_ready(), act([&] {
             write_sector(0x77);
             write_file(dir_ / "other.dsk", theirs);
             fs::rename(dir_ / "other.dsk", disk_);
             warned = answer("Warning", Gtk::RESPONSE_YES);
             asked = answer("Disk image changed", 1); // Save a copy
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_TRUE(*warned && *asked);
    EXPECT_EQ(read_file(disk_), theirs);
    EXPECT_EQ(read_file(dir_ / "d.prismora-1.dsk")[256], 0x77);
}

} // namespace
