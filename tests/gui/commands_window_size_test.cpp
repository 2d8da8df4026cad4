// SPDX-License-Identifier: GPL-3.0-or-later
// The window's size and the screen, in this process on the 1280 x 1024 display: View > Size 4x
// does not fit there, so it is greyed and asking for it gives the largest size that fits; a
// remembered size larger than the screen opens as the largest size that fits.
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
#include "host/view.h"

using namespace commands_test;

namespace {

class CommandsWindowSize : public CommandsTest {
protected:
    CommandsWindowSize() : CommandsTest("commands-window-size") {}
};

TEST_F(CommandsWindowSize, Size4xIsLimitedToWhatFitsTheScreen) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              infobar_hide();
                              EXPECT_EQ(gui_max_window_scale(), 3);
                              EXPECT_TRUE(commands_enabled(IDM_SIZE_1X + 2));
                              EXPECT_FALSE(commands_enabled(IDM_SIZE_1X + 3));
                              menubar_sync_checks();
                              EXPECT_FALSE(menubar_enabled(IDM_SIZE_1X + 3));
                              EXPECT_TRUE(menubar_enabled(IDM_SIZE_1X + 2));
                              gui_set_window_scale(4);
                              EXPECT_EQ(status_message(), "Size 4x does not fit the screen: the window is at Size 3x");
                          }),
                          wait_for([] { return gui_window_scale() == 3; })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(CommandsWindowSize, ARememberedSizeLargerThanTheScreenOpensAsTheLargestThatFits) {
    std::ofstream(dir_ / "p.ini") << "[Prismora]\nRunInBackground=1\nPictureWidth=" << view_area_width(4)
                                  << "\nPictureHeight=" << view_area_height(4) << "\n";
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] { infobar_hide(); }),
                          wait_for([] { return gui_window_scale() == 3; })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << "the window is not at 3x";
}

} // namespace
