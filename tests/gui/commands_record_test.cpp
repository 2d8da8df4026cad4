// SPDX-License-Identifier: GPL-3.0-or-later
// Alt+I in this process, with the real dialogs: the file dialog names the recording, the
// encoder dialog offers the encoders with the default one highlighted; OK records with the
// entry checked and the status texts, Alt+I again finishes the file; Cancel in the encoder
// dialog starts nothing.
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/avi.h"
#include "input/vk.h"

using namespace commands_test;

namespace {

// Drives video recording through the running front end: each test registers answers for the file
// dialog and then the encoder dialog before it triggers the command that opens them. The steps
// share locals by reference, so these are declared before run_gui and read again after it returns.
// Checks on live state sit inside the steps, while checks on texts and files follow the run.
class CommandsRecord : public CommandsTest {
protected:
    CommandsRecord() : CommandsTest("commands-record") {}
};

// Answers the encoder dialog: notes the highlighted encoder, then OK or Cancel.
std::shared_ptr<bool> answer_encoder_dialog(bool ok, std::string& highlighted) {
    return dialog_test::when_shown("Video encoder", [ok, &highlighted](Gtk::Window& w) {
        auto& dialog = dynamic_cast<Gtk::Dialog&>(w);
        // Walks the widget tree from the dialog down, since the list has no direct handle here.
        // With no row selected, highlighted keeps its old value, so a missing default shows up as
        // an empty name.
        std::function<void(Gtk::Widget*)> find = [&](Gtk::Widget* widget) {
            if (auto* view = dynamic_cast<Gtk::TreeView*>(widget)) {
                auto row = view->get_selection()->get_selected();
                if (row) row->get_value(1, highlighted);
            }
            if (auto* c = dynamic_cast<Gtk::Container*>(widget))
                for (Gtk::Widget* child : c->get_children()) find(child);
        };
        find(&dialog);
        dialog.response(ok ? Gtk::RESPONSE_OK : Gtk::RESPONSE_CANCEL);
    });
}

TEST_F(CommandsRecord, AltIRecordsWithTheChosenEncoderAndAltIAgainFinishes) {
    bool done = false;
    std::string highlighted;
    std::shared_ptr<bool> asked;
    std::string started, closed;
    const fs::path avi = dir_ / "rec.avi";
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(),
         act([&] {
             // Both answers must be registered before the key: the command opens its dialogs
             // inside this step, and no other step runs until it returns.
             answer_file_dialog("Save to video", dir_, "rec.avi", true);
             asked = answer_encoder_dialog(true, highlighted);
             // 'I' - 'A' is 8, so this is the eighth key code after VK_A, sent with Alt.
             commands_key(VK_A + ('I' - 'A'), true, false);
             started = status_message();
         }),
         [&] {
             EXPECT_TRUE(*asked);
             EXPECT_TRUE(g_bRecordingVideo);
             EXPECT_TRUE(menubar_checked(IDM_SAVE_AVI));
             return true;
         },
         wait_for([] { return avi_frames_written() >= 5; }),
         act([&] {
             commands_key(VK_A + ('I' - 'A'), true, false);
             closed = status_message();
             EXPECT_FALSE(g_bRecordingVideo);
             EXPECT_FALSE(menubar_checked(IDM_SAVE_AVI));
         })},
        done);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(done);
    const auto& offered = avi_encoders();
    // A negative index cast to size_t would read far outside the list, so the test stops here.
    ASSERT_GE(avi_default_encoder(), 0);
    EXPECT_EQ(highlighted, offered[static_cast<size_t>(avi_default_encoder())].name);
    EXPECT_EQ(started, "Streaming video to file: " + avi.string() + "...");
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(closed.rfind("Video stream closed. ", 0), 0u) << closed;
    // file_size throws on a missing file, hence the assert first.
    ASSERT_TRUE(fs::exists(avi));
    EXPECT_GT(fs::file_size(avi), 0u);
}

TEST_F(CommandsRecord, CancellingTheEncoderDialogStartsNothing) {
    bool done = false;
    std::string highlighted;
    std::shared_ptr<bool> asked;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([&] {
                              answer_file_dialog("Save to video", dir_, "none.avi", true);
                              asked = answer_encoder_dialog(false, highlighted);
                              gui_command(IDM_SAVE_AVI);
                              // Without this, the checks below would also pass if the encoder
                              // dialog had never opened.
                              EXPECT_TRUE(*asked);
                              EXPECT_FALSE(g_bRecordingVideo);
                              EXPECT_FALSE(menubar_checked(IDM_SAVE_AVI));
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_FALSE(fs::exists(dir_ / "none.avi"));
}

} // namespace
