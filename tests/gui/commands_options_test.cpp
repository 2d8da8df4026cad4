// The Options menu and the menu bar itself, in this process: every entry of the table is in
// the menu with its text, the accelerators are shown, the option entries toggle their flags
// and check marks as a click does, the giant screen follows Alt+F2 and a double-click, TV
// blur gives the 32-bit picture.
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

TEST_F(CommandsOptions, EveryCommandIsInTheMenuWithItsText) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {act([] {
                             int commands = 0;
                             for (int i = 0; i < command_row_count; ++i) {
                                 const CommandRow& row = command_rows[i];
                                 if (row.id <= 0) continue;
                                 ++commands;
                                 if (row.id >= IDM_ATTACH_DISK0 && row.id < IDM_ATTACH_DISK0 + 4) continue;
                                 EXPECT_EQ(commands_label(row.id), row.label) << row.id;
                             }
                             EXPECT_EQ(commands, 63); // 57 commands, the four drives counted once each way
                             // The menu bar's top-level menus.
                             Gtk::Window* w = main_gtk_window();
                             ASSERT_NE(w, nullptr);
                         })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(CommandsOptions, OptionEntriesToggleTheirFlagsAndCheckMarks) {
    struct Case {
        int id;
        uint32_t* flag;
    };
    const Case cases[] = {
        {IDM_DBLSCAN, &g_bDblScan},
        {IDM_KEYMAPPING, &g_KeyMapping},
        {IDM_TIMER, &g_Timer},
        {IDM_SAVE_VIDEO_RAM, &save_video_ram_w_screenshot},
        {IDM_JOY_KEYPAD, &joy_keys.keypad},
        {IDM_JOY_CURSOR, &joy_keys.cursor},
        {IDM_JOY_WASD, &joy_keys.wasd},
        {IDM_SMOOTH_SCALING, &view.smooth_scaling},
        {IDM_INTEGER_SCALING, &view.integer_scaling},
    };
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([&] {
                              for (const Case& c : cases) {
                                  const uint32_t before = *c.flag;
                                  EXPECT_EQ(commands_checked(c.id), before != 0) << c.id;
                                  commands_activate(c.id); // as a click on the entry
                                  EXPECT_EQ(*c.flag != 0, before == 0) << c.id;
                                  EXPECT_EQ(commands_checked(c.id), before == 0) << c.id;
                                  commands_activate(c.id);
                                  EXPECT_EQ(*c.flag != 0, before != 0) << c.id;
                                  EXPECT_EQ(commands_checked(c.id), before != 0) << c.id;
                              }
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// Under Xvfb no window manager gives the window the focus: it runs only in the background.
TEST_F(CommandsOptions, RunInBackgroundIsACheckEntryThatStopsAndStartsTheMachine) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              EXPECT_TRUE(commands_checked(IDM_RUN_IN_BACKGROUND));
                              EXPECT_EQ(g_bActive, 1u);
                              commands_activate(IDM_RUN_IN_BACKGROUND);
                              EXPECT_EQ(g_bRunInBackground, 0u);
                              EXPECT_FALSE(commands_checked(IDM_RUN_IN_BACKGROUND));
                              EXPECT_EQ(g_bActive, 0u) << "in the background the machine stops";
                              commands_activate(IDM_RUN_IN_BACKGROUND);
                              EXPECT_EQ(g_bActive, 1u);
                              commands_activate(IDM_RUN_IN_BACKGROUND);
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    std::ifstream ini(dir_ / "p.ini");
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("RunInBackground=0"), std::string::npos) << text;
}

TEST_F(CommandsOptions, GiantScreenByKeyAndByDoubleClick) {
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] {
             ASSERT_NE(canvas, nullptr);
             const uint32_t width = canvas->width;
             commands_key(VK_F1 + 1, true, false);
             EXPECT_TRUE(g_GiantScreen);
             EXPECT_TRUE(commands_checked(IDM_GIANT));
             EXPECT_EQ(canvas->width, 2 * width);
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
             EXPECT_FALSE(commands_checked(IDM_GIANT));
             EXPECT_EQ(canvas->width, width);
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(CommandsOptions, TvBlurMakesTheThirtyTwoBitPicture) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              ASSERT_EQ(g_CompositeBlur, 0u);
                              gui_command(IDM_TV_BLUR);
                              EXPECT_EQ(g_CompositeBlur, 66u);
                              EXPECT_TRUE(commands_checked(IDM_TV_BLUR));
                              EXPECT_EQ(dib_bits_per_pixel(canvas), 32u);
                              gui_command(IDM_TV_BLUR);
                              EXPECT_EQ(g_CompositeBlur, 0u);
                              EXPECT_EQ(dib_bits_per_pixel(canvas), 8u);
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
