// SPDX-License-Identifier: GPL-3.0-or-later
// The Options menu in a window, in this process: Run in background is a check entry that
// stops and starts the machine, the giant screen follows Alt+F2 and a double-click. The
// option entries' flags and check marks, the table's texts and TV blur are tested without a
// window (tests/commands_test.cpp).
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/screenshot.h"
#include "host/settings.h"
#include "host/view.h"
#include "input/joy_keys.h"
#include "input/vk.h"
#include "video/video_cgenie.h"

using namespace commands_test;

namespace {

class CommandsOptions : public CommandsTest {
protected:
    CommandsOptions() : CommandsTest("commands-options") {}
};

// Under Xvfb no window manager gives the window the focus: it runs only in the background.
TEST_F(CommandsOptions, RunInBackgroundIsACheckEntryThatStopsAndStartsTheMachine) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              EXPECT_TRUE(menubar_checked(IDM_RUN_IN_BACKGROUND));
                              EXPECT_EQ(g_bActive, 1u);
                              menubar_activate(IDM_RUN_IN_BACKGROUND);
                              EXPECT_EQ(g_bRunInBackground, 0u);
                              EXPECT_FALSE(menubar_checked(IDM_RUN_IN_BACKGROUND));
                              EXPECT_EQ(g_bActive, 0u) << "in the background the machine stops";
                              menubar_activate(IDM_RUN_IN_BACKGROUND);
                              EXPECT_EQ(g_bActive, 1u);
                              menubar_activate(IDM_RUN_IN_BACKGROUND);
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    std::ifstream ini(dir_ / "p.ini");
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("RunInBackground=0"), std::string::npos) << text;
}

// The giant screen is View > Size 2x: Alt+F2 goes there and back to 1x, as a double-click
// on the picture does.
TEST_F(CommandsOptions, GiantScreenByKeyAndByDoubleClick) {
    bool done = false;
    uint32_t width = 0;
    auto at_size = [](int n) {
        return [n] {
            if (gui_window_scale() != n) return false;
            menubar_sync_checks();
            EXPECT_TRUE(menubar_checked(IDM_SIZE_1X + n - 1)) << "Size " << n << "x";
            return true;
        };
    };
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             ASSERT_NE(canvas, nullptr);
             width = canvas->width;
             commands_key(VK_F1 + 1, true, false);
             EXPECT_TRUE(g_GiantScreen);
             EXPECT_EQ(canvas->width, 2 * width);
         }),
         at_size(2), act([&] {
             // A double-click on the picture: the same toggle.
             Gtk::Window* w = main_gtk_window();
             ASSERT_NE(w, nullptr);
             GdkEvent* event = gdk_event_new(GDK_2BUTTON_PRESS);
             event->button.button = 1;
             event->button.window = static_cast<GdkWindow*>(g_object_ref(w->get_window()->gobj()));
             Gtk::Widget* picture = nullptr;
             std::function<void(Gtk::Widget*)> find = [&](Gtk::Widget* widget) {
                 // The first drawing area is the picture (the status bar's LEDs come after it).
                 if (!picture && dynamic_cast<Gtk::DrawingArea*>(widget)) picture = widget;
                 if (auto* c = dynamic_cast<Gtk::Container*>(widget))
                     for (Gtk::Widget* child : c->get_children()) find(child);
             };
             find(w);
             ASSERT_NE(picture, nullptr);
             gtk_widget_event(picture->gobj(), event);
             gdk_event_free(event);
             EXPECT_FALSE(g_GiantScreen);
             EXPECT_EQ(canvas->width, width);
         }),
         at_size(1)},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
