// SPDX-License-Identifier: GPL-3.0-or-later
// The "Display settings" dialog in a real GTK window: sliders and boxes follow each other and the
// settings, Default, OK, Cancel restoring, and closing.
#include "video/palette.h"

#include <cstring>

#include "dialog_test_util.h"
#include "host/gtk/dialog_video.h"

using dialog_test::drain;
using dialog_test::find;
using dialog_test::window_titled;

namespace {

// Fixture that gives each test the same known settings and a shown parent window to open the
// dialog on. Tests change the widgets as a user would, let GTK handle the events, then compare the
// widgets with display_params, so a change has to reach both.
class VideoSetupDialog : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GTK();
        // As at start-up: the first palette computation makes the saturation 75.
        display_params = DisplayParams{-1, 0, 0, 0, 0, 0};
        calculate_palette(0);
        // Taken after the palette computation, so the copy holds saturation 75 too, not the -1 set
        // above.
        display_params_copy = display_params;
        window = std::make_unique<Gtk::Window>();
        Gtk::Window& parent = *window;
        parent.set_default_size(400, 300);
        parent.move(0, 0);
        parent.show();
        drain();
    }
    void TearDown() override {
        // The dialog goes first, because it was opened on the window that the next line destroys.
        ui_display_setup_destroy();
        window.reset();
    }

    Gtk::Window& open() {
        ui_display_setup(*window);
        drain();
        Gtk::Window* w = window_titled("Display settings");
        EXPECT_NE(w, nullptr);
        return *w;
    }
    static Gtk::Scale& slider(Gtk::Window& w, const std::string& name) {
        // The widget name is the setting plus a suffix: "gamma" finds "gamma-slider" here and
        // "gamma-box" in box().
        return *find<Gtk::Scale>(w, name + "-slider");
    }
    static Gtk::SpinButton& box(Gtk::Window& w, const std::string& name) {
        return *find<Gtk::SpinButton>(w, name + "-box");
    }
    static void press(Gtk::Window& w, const char* button) {
        find<Gtk::Button>(w, button)->clicked();
        // The click's effects may still be queued in GTK; draining lets callers check the result
        // at once.
        drain();
    }

    std::unique_ptr<Gtk::Window> window; // made once GTK is up
};

} // namespace

TEST_F(VideoSetupDialog, OpensWithTheSettingsAndTheDefaultSaturation) {
    // SetUp left 75 here, so -1 is put back to let the dialog meet the unset value.
    display_params.saturation = -1;
    display_params.brightness = 20;
    Gtk::Window& w = open();
    EXPECT_EQ(slider(w, "saturation").get_value(), 75) << "-1 stands for the default";
    EXPECT_EQ(box(w, "saturation").get_text(), "75");
    EXPECT_EQ(slider(w, "brightness").get_value(), 20);
    EXPECT_EQ(box(w, "brightness").get_text(), "20");
    EXPECT_FALSE(dynamic_cast<Gtk::Dialog&>(w).get_modal());
    auto adjustment = slider(w, "gamma").get_adjustment();
    EXPECT_EQ(adjustment->get_lower(), 0);
    EXPECT_EQ(adjustment->get_upper(), 100);
    EXPECT_EQ(adjustment->get_page_increment(), 7);
    EXPECT_EQ(display_params.saturation, -1) << "opening changes nothing";
}

TEST_F(VideoSetupDialog, SliderRecoloursAndCancelRestores) {
    // Three bytes for each of 16 colours, 48 in all.
    uint8_t before[3 * 16];
    std::memcpy(before, cgpalette, sizeof before);
    Gtk::Window& w = open();
    slider(w, "saturation").set_value(0);
    drain();
    EXPECT_EQ(display_params.saturation, 0);
    EXPECT_EQ(box(w, "saturation").get_text(), "0");
    // Colour 4 starts at byte 12, so this compares bytes 12 and 13, its first two components.
    EXPECT_EQ(cgpalette[4 * 3], cgpalette[4 * 3 + 1]) << "saturation 0 makes colour 4 grey";
    // Not drained before Cancel, so restoring must also cope with a change made just before the
    // click.
    slider(w, "contrast").set_value(90);
    press(w, "cancel");
    EXPECT_FALSE(w.get_visible());
    EXPECT_EQ(display_params.saturation, 75);
    EXPECT_EQ(display_params.contrast, 0);
    EXPECT_EQ(0, std::memcmp(before, cgpalette, sizeof before)) << "the palette recomputed";
}

TEST_F(VideoSetupDialog, BoxAbove100BecomesIt) {
    Gtk::Window& w = open();
    // Set as text, since that can hold a number above the range; 250 must come back as 100 in the
    // box, the slider and the settings.
    box(w, "gamma").set_text("250");
    drain();
    EXPECT_EQ(box(w, "gamma").get_text(), "100");
    EXPECT_EQ(slider(w, "gamma").get_value(), 100);
    EXPECT_EQ(display_params.gamma, 100);
    box(w, "brightness").set_text("42");
    drain();
    EXPECT_EQ(slider(w, "brightness").get_value(), 42);
    EXPECT_EQ(display_params.brightness, 42);
}

TEST_F(VideoSetupDialog, DefaultThenOkKeepsTheDefaults) {
    Gtk::Window& w = open();
    // Moves saturation off 75 first, otherwise Default would have nothing to undo there.
    slider(w, "saturation").set_value(10);
    press(w, "default");
    EXPECT_TRUE(w.get_visible());
    DisplayParams defaults;
    palette_get_default_config(&defaults);
    EXPECT_EQ(display_params.saturation, 75);
    EXPECT_EQ(display_params.brightness, defaults.brightness);
    EXPECT_EQ(display_params.interlaced_line, defaults.interlaced_line);
    EXPECT_EQ(slider(w, "interlaced").get_value(), defaults.interlaced_line);
    EXPECT_EQ(box(w, "contrast").get_text(), std::to_string(defaults.contrast));
    press(w, "ok");
    EXPECT_FALSE(w.get_visible());
    EXPECT_EQ(display_params.saturation, 75);

    // Opened again: Cancel goes back to what OK kept.
    Gtk::Window& again = open();
    slider(again, "saturation").set_value(30);
    press(again, "cancel");
    EXPECT_EQ(display_params.saturation, 75);
}

TEST_F(VideoSetupDialog, OpeningAgainWhileShownKeepsTheFirstCopy) {
    Gtk::Window& w = open();
    // If the second open() took a new copy of the settings, Cancel would restore this 40 instead
    // of 75.
    slider(w, "saturation").set_value(40);
    drain();
    open(); // the command again, dialog still shown
    press(w, "cancel");
    EXPECT_EQ(display_params.saturation, 75);
}

TEST_F(VideoSetupDialog, PlacedRightOfTheMainWindow) {
    Gtk::Window& w = open();
    int px, py, pw, ph, x, y;
    window->get_window()->get_origin(px, py);
    window->get_size(pw, ph);
    w.get_position(x, y);
    // With the parent at x 0 and 400 wide, the dialog must start at 400 or beyond; a gap between
    // them is allowed.
    EXPECT_GE(x, px + pw);
}
