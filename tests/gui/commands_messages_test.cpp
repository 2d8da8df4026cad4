// SPDX-License-Identifier: GPL-3.0-or-later
// Messages that are seen, in this process: the open firmware's start-up information in the
// message bar until a key is pressed or its time has passed; a file that cannot be loaded
// (from the command line or dropped) and a failed save as errors that stay until closed,
// with the status bar's text; a later success takes an error away.
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
#include "host/gtk/picture.h"
#include "host/view.h"
#include "input/vk.h"
#include "machine/machine.h"

using namespace commands_test;

namespace {

class CommandsMessages : public CommandsTest {
protected:
    CommandsMessages() : CommandsTest("commands-messages") {}
    void TearDown() override {
        infobar_info_seconds = 10;
        CommandsTest::TearDown();
    }
};

void press_shift() { send_key(GDK_KEY_PRESS, GDK_KEY_Shift_L, 50); }

TEST_F(CommandsMessages, TheOpenFirmwareIsInformationThatAKeyOrTimeTakesAway) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              ASSERT_TRUE(infobar_visible());
                              EXPECT_EQ(infobar_kind(), InfoKind::Info);
                              EXPECT_NE(infobar_text().find("the Prismora open firmware runs instead"),
                                        std::string::npos)
                                  << infobar_text();
                              EXPECT_NE(infobar_text().find("cgromv1.rom"), std::string::npos);
                              press_shift();
                              EXPECT_FALSE(infobar_visible());
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);

    infobar_info_seconds = 1;
    status = run_gui(dir_, {"/h"},
                     {firmware_ready(), wait_for([] { return infobar_visible(); }),
                      wait_for([] { return !infobar_visible(); })},
                     done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << "the information did not close itself";
}

TEST_F(CommandsMessages, AFileThatCannotBeLoadedIsAnErrorUntilClosedOrALaterSuccess) {
    const fs::path bad = dir_ / "short.vzs", good = dir_ / "hello.bas";
    std::ofstream(bad, std::ios::binary) << "not a snapshot";
    std::ofstream(good) << "10 PRINT 1\n";
    bool done = false;
    int status = run_gui(
        dir_, {"/h", bad.string()},
        {firmware_ready(), act([&] {
             // The command line's file.
             ASSERT_TRUE(infobar_visible());
             EXPECT_EQ(infobar_kind(), InfoKind::Error);
             EXPECT_NE(infobar_text().find(bad.string()), std::string::npos) << infobar_text();
             EXPECT_EQ(infobar_text(), status_message());
             press_shift();
             EXPECT_TRUE(infobar_visible()) << "an error stays";
             Gtk::Widget& bar = infobar_widget();
             dialog_test::find<Gtk::Button>(bar, "message-close")->clicked();
             EXPECT_FALSE(infobar_visible());

             // Dropped: the same, and a good file after it takes the error away.
             gui_start_file(bad.string());
             EXPECT_TRUE(infobar_visible());
             EXPECT_EQ(infobar_kind(), InfoKind::Error);
             gui_start_file(good.string());
             EXPECT_FALSE(infobar_visible());
         })},
        done);
    EXPECT_EQ(status, 0) << "the window opens all the same";
    EXPECT_TRUE(done);
}

// The widget's rectangle in the main window's coordinates.
Gdk::Rectangle in_window(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*main_gtk_window(), 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
}

// The message bar lies above the picture, never over it: the window grows by the bar while
// it is shown and shrinks back after, the picture area keeping its size; in the monitor too,
// whose register lines are the area's top rows. The notice's button opens "Where do ROM
// files go?", which names each file, says which are not installed and the folder they go in.
TEST_F(CommandsMessages, TheBarSitsAboveThePictureWhichKeepsItsSize) {
    Gdk::Rectangle picture_before;
    int menu_height = 0;
    std::string folder_shown, v1_state, v2sn_state;
    std::shared_ptr<bool> help_shown;
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), wait_for([] { return picture_widget().get_allocated_height() > 1; }),
         act([&] {
             ASSERT_TRUE(infobar_visible()) << "the start-up's notice";
             EXPECT_EQ(infobar_text().find('\n'), std::string::npos) << infobar_text();
             picture_before = in_window(picture_widget());
             EXPECT_EQ(picture_before.get_width(), view_area_width(1));
             EXPECT_EQ(picture_before.get_height(), view_area_height(1));
             const Gdk::Rectangle bar = in_window(infobar_widget());
             EXPECT_LE(bar.get_y() + bar.get_height(), picture_before.get_y());
             menu_height = bar.get_y(); // the bar sits under the menu bar
             // The monitor with an error shown: its text starts below the bar.
             commands_key(VK_ESCAPE, false, false);
             infobar_show(InfoKind::Error, "Cannot open gone.cas: No such file or directory");
         }),
         wait_for([&] {
             const Gdk::Rectangle bar = in_window(infobar_widget()), area = in_window(picture_widget());
             return picture_monitor_layout().rows > 3 && area.get_height() == view_area_height(1) &&
                    bar.get_y() + bar.get_height() <= area.get_y();
         }),
         act([&] {
             commands_key(VK_ESCAPE, false, false);
             infobar_hide();
         }),
         // Gone: the window loses the bar's height, the picture keeps its size.
         wait_for([&] {
             int w = 0, h = 0;
             main_gtk_window()->get_size(w, h);
             return h == menu_height + view_area_height(1) + 24 &&
                    picture_widget().get_allocated_height() == view_area_height(1);
         }),
         act([&] {
             gui_show_firmware_notice(); // nothing new: no notice again
             EXPECT_FALSE(infobar_visible());
             help_shown = dialog_test::when_shown("Where do ROM files go?", [&](Gtk::Window& w) {
                 auto* folder = dialog_test::find<Gtk::Label>(w, "firmware-folder");
                 if (folder) folder_shown = folder->get_text();
                 if (auto* grid = dialog_test::find<Gtk::Grid>(w, "firmware-files")) {
                     auto text = [&](int column, int row) {
                         auto* l = dynamic_cast<Gtk::Label*>(grid->get_child_at(column, row));
                         return l ? std::string(l->get_text()) : std::string();
                     };
                     EXPECT_EQ(text(0, 1), "cgromv1.rom (or cgenie.rom)");
                     EXPECT_EQ(text(1, 1), "16384");
                     EXPECT_EQ(text(2, 1), "DAZU CG MS BASIC v1 (CG NZ1)");
                     v1_state = text(3, 1);
                     v2sn_state = text(2, 3);
                 }
                 dynamic_cast<Gtk::Dialog&>(w).response(Gtk::RESPONSE_CLOSE);
             });
             // The notice again, as at the start, and its button.
             infobar_show(InfoKind::Info, "Not installed: cgromv1.rom", "_Where do ROM files go?",
                          [] { gui_command(IDM_FIRMWARE_HELP); });
             dialog_test::find<Gtk::Button>(infobar_widget(), "message-action")->clicked();
         }),
         wait_for([&] { return *help_shown; })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(folder_shown, (dir_ / "data" / "prismora" / "firmware").string());
    EXPECT_EQ(v1_state, "not installed");
    EXPECT_EQ(v2sn_state, "DAZU CG MS BASIC v2.0 s/n (CG NZ2)");
    EXPECT_FALSE(infobar_visible()) << "the notice has done its work";
}

// F6 saves next to the last file loaded; that folder is gone.
TEST_F(CommandsMessages, AFailedSaveIsAnError) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([&] {
                              infobar_hide();
                              last_file_name = (dir_ / "gone" / "game").string();
                              gui_command(IDM_SCREENSHOT);
                              ASSERT_TRUE(infobar_visible());
                              EXPECT_EQ(infobar_kind(), InfoKind::Error);
                              EXPECT_NE(infobar_text().find("Could not save the screenshot"),
                                        std::string::npos)
                                  << infobar_text();
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
