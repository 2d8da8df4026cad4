// SPDX-License-Identifier: GPL-3.0-or-later
// The key table and the mouse wheel in the monitor, in this process: F2 and F1 switch the
// pages, Page Down and Down move the listing, Enter executes one instruction, the wheel moves
// the listing back and on; F4 outside the monitor switches the video page instead; G and an
// address typed on the keyboard go there. F9's dump is tested without a window
// (tests/commands_test.cpp).
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "core/cpu.h"
#include "host/display.h"
#include "input/vk.h"
#include "monitor/monitor.h"
#include "monitor/ui-monitor.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"
#include "host/gtk/gui.h"
#include "host/gtk/picture.h"

using namespace commands_test;

namespace {

class CommandsMonitor : public CommandsTest {
protected:
    CommandsMonitor() : CommandsTest("commands-monitor") {}
};

// Sends a wheel turn to the main window as the X server would.
void scroll(GdkScrollDirection direction) {
    Gtk::Window* w = main_gtk_window();
    ASSERT_NE(w, nullptr);
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.direction = direction;
    event->scroll.window = static_cast<GdkWindow*>(g_object_ref(w->get_window()->gobj()));
    gtk_widget_event(GTK_WIDGET(w->gobj()), event);
    gdk_event_free(event);
}

TEST_F(CommandsMonitor, KeysAndWheelMoveTheViewAndStep) {
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {wait_for([] { return screen_text().find(">") != std::string::npos; }),
         act([] {
             // Outside the monitor F4 is the video page.
             const uint32_t page = video_page;
             commands_key(VK_F1 + 3, false, false);
             EXPECT_NE(video_page, page);
             commands_key(VK_F1 + 3, false, false);
             EXPECT_EQ(video_page, page);

             commands_key(VK_ESCAPE, false, false);
             ASSERT_TRUE(g_bDebug);
             EXPECT_EQ(monitor.monitor_page, 0);
             commands_key(VK_F1 + 1, false, false);
             EXPECT_EQ(monitor.monitor_page, 1);
             commands_key(VK_F1, false, false);
             EXPECT_EQ(monitor.monitor_page, 0);

             const int32_t top = monitor.local_pc;
             commands_key(VK_DOWN, false, false);
             EXPECT_GT(monitor.local_pc, top);
             commands_key(VK_UP, false, false);
             EXPECT_EQ(monitor.local_pc, top);
             // Page Down in the monitor is the monitor's: it neither pauses nor runs a frame.
             const uint32_t frames = crtc.frame_count;
             commands_key(VK_NEXT, false, false);
             EXPECT_EQ(crtc.frame_count, frames);
             EXPECT_TRUE(g_bDebug);
             EXPECT_FALSE(g_bPaused);

             const int32_t before_wheel = monitor.local_pc;
             scroll(GDK_SCROLL_DOWN);
             EXPECT_GT(monitor.local_pc, before_wheel);
             scroll(GDK_SCROLL_UP);
             EXPECT_EQ(monitor.local_pc, before_wheel);

             const uint64_t cycles = z80_state.cycles;
             commands_key(VK_RETURN, false, false);
             EXPECT_GT(z80_state.cycles, cycles) << "Enter executes one instruction";
             EXPECT_EQ(monitor.local_pc, monitor_get_current_pc());

             commands_key(VK_ESCAPE, false, false);
             EXPECT_FALSE(g_bDebug);
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// The monitor's text is laid out for the area it has: at 1x a 10-point font, at 3x a font
// large enough to read that still gives 80 columns (16 bytes a dump line); the rows and the
// key line below them fit the area at every size.
TEST_F(CommandsMonitor, TheTextGridIsLaidOutForTheWindowWithAKeyLine) {
    auto layout_fits = [](int area_w, int area_h) {
        const MonitorLayout& m = picture_monitor_layout();
        EXPECT_EQ(monitor_get_rows(), m.rows);
        EXPECT_EQ(monitor_get_cols(), m.cols);
        EXPECT_LE((m.rows + 1) * m.cell_h, area_h) << "the rows and the key line fit";
        EXPECT_LE(m.cols * m.cell_w, area_w);
        EXPECT_FALSE(m.key_line.empty());
        EXPECT_LE(static_cast<int>(m.key_line.size()), m.cols);
        EXPECT_NE(m.key_line.find("Esc leave"), std::string::npos) << m.key_line;
    };
    int small_font = 0;
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { commands_key(VK_ESCAPE, false, false); }),
         wait_for([] { return picture_monitor_layout().rows > 0; }), act([&] {
             const MonitorLayout& m = picture_monitor_layout();
             small_font = m.font_px;
             EXPECT_EQ(m.font_px, 13) << "1x: the smallest font";
             layout_fits(392, 296);
             gui_set_window_scale(3);
         }),
         wait_for([&] { return picture_monitor_layout().font_px > small_font; }), act([&] {
             const MonitorLayout& m = picture_monitor_layout();
             EXPECT_GE(m.cols, 80);
             EXPECT_LT(m.cols, 100) << "the font grows with the window";
             EXPECT_GE(m.rows, 26);
             EXPECT_EQ(monitor_get_memdump_width(), 32) << "16 bytes a dump line";
             layout_fits(1160, 872);
             EXPECT_NE(m.key_line.find("F9 disasm"), std::string::npos) << "every key named";
             commands_key(VK_ESCAPE, false, false);
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// G, an address and Enter, typed with xdotool as a person types them: the listing from there;
// Escape while it is typed drops the address and the monitor stays; G, an address and F4 put
// the breakpoint there. The key line says what is being typed; the registers say "PC".
TEST_F(CommandsMonitor, GoToAnAddressTypedOnTheKeyboard) {
    auto keys = [](std::initializer_list<const char*> names) {
        std::string args;
        for (const char* k : names) args += std::string(args.empty() ? "" : " ") + "keydown " + k + " keyup " + k;
        return xdo_step(args);
    };
    auto key_line_is = [](const std::string& text) {
        return [text] { return picture_monitor_layout().key_line.rfind(text, 0) == 0; };
    };
    auto top_line_is = [](const char* address) {
        return [address] { return std::string(monitor_get_grid().row(3)).rfind(address, 0) == 0; };
    };
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), focus_main_step(), keys({"Escape"}), wait_for([] { return g_bDebug != 0; }),
         keys({"g", "4", "a"}), key_line_is(" Go to address: 4A_"), keys({"Escape"}),
         wait_for([] { return !monitor.entering_address; }), act([] {
             EXPECT_TRUE(g_bDebug) << "Escape took the address, not the monitor";
             EXPECT_NE(std::string(monitor_get_grid().row(0)).find(",PC:"), std::string::npos);
         }),
         keys({"g", "0", "0", "6", "6", "Return"}), top_line_is(" 0066"),
         keys({"g", "KP_1", "2", "3", "4", "F4"}), top_line_is(" 1234"), act([] {
             EXPECT_TRUE(z80_state.breakpoint_enabled);
             EXPECT_EQ(z80_state.breakpoint, 0x1234u);
             z80_cpu_set_breakpoint(0x1234); // off again
         }),
         keys({"Escape"}), wait_for([] { return g_bDebug == 0; })},
        done, 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << picture_monitor_layout().key_line;
}

} // namespace
