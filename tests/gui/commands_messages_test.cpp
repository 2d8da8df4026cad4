// Messages that are seen, in this process: the open firmware's start-up information in the
// message bar until a key is pressed or its time has passed; a file that cannot be loaded
// (from the command line or dropped) and a failed save as errors that stay until closed,
// with the status bar's text; a later success takes an error away.
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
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

// A key press in the main window, as the X server sends it.
void press_shift() {
    Gtk::Window* w = main_gtk_window();
    ASSERT_NE(w, nullptr);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = static_cast<GdkWindow*>(g_object_ref(w->get_window()->gobj()));
    event->key.keyval = GDK_KEY_Shift_L;
    event->key.hardware_keycode = 50; // left Shift
    gtk_widget_event(GTK_WIDGET(w->gobj()), event);
    gdk_event_free(event);
}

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
