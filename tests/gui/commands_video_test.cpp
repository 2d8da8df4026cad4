// SPDX-License-Identifier: GPL-3.0-or-later
// The Display settings dialog on the running desktop, in this process: moving a slider changes
// the picture in the window at once, with the machine paused, in the 8-bit picture and in
// the 32-bit picture of TV blur; Cancel puts the pixels back; the settings are kept in the
// preferences.
// video/palette.h comes before GTK: GLib defines a CLAMP macro of its own.
#include "video/palette.h"

#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/gtk/dialog_video.h"
#include "host/gtk/infobar.h"
#include "host/gtk/picture.h"
#include "host/display.h"
#include "host/dib.h"

using namespace commands_test;

namespace {

class CommandsVideo : public CommandsTest {
protected:
    CommandsVideo() : CommandsTest("commands-video") {}
};

// The picture as the window shows it: the drawn rectangle's pixels, read back from the X
// server.
std::vector<uint8_t> shown_picture() {
    Gtk::Widget& area = picture_widget();
    PictureRect r = picture_drawn_rect();
    if (!area.get_window() || r.width <= 0) return {};
    auto pixbuf = Gdk::Pixbuf::create(area.get_window(), r.x, r.y, r.width, r.height);
    std::vector<uint8_t> out;
    for (int y = 0; y < pixbuf->get_height(); ++y) {
        const guint8* row = pixbuf->get_pixels() + y * pixbuf->get_rowstride();
        for (int x = 0; x < pixbuf->get_width() * pixbuf->get_n_channels(); ++x)
            out.push_back(row[x]);
    }
    return out;
}

double mean(const std::vector<uint8_t>& v) {
    double sum = 0;
    for (uint8_t b : v) sum += b;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

Gtk::Scale* slider(const std::string& name) {
    Gtk::Window* w = dialog_test::window_titled("Display settings");
    return w ? dialog_test::find<Gtk::Scale>(*w, name + "-slider") : nullptr;
}
Gtk::Scale* brightness_slider() { return slider("brightness"); }

// Brightness, contrast, gamma and saturation each change the shown pixels at once (the
// machine paused, so no new frame draws them), in the 8-bit picture and in the 32-bit picture
// of TV blur; Cancel puts the pixels back.
TEST_F(CommandsVideo, EachSliderChangesThePictureAtOnceInBothDepthsAndCancelRestoresIt) {
    struct Move {
        const char* slider;
        int value;
    } const moves[] = {{"brightness", 80}, {"contrast", 20}, {"gamma", 90}, {"saturation", 0}};
    std::vector<uint8_t> before;
    uint32_t depth = 0;
    // The start-up's information (the open firmware runs) leaves the picture.
    std::vector<Step> steps = {firmware_ready(), act([] {
                                   gui_command(IDM_PAUSE);
                                   infobar_hide();
                               })};
    for (const bool blur : {false, true}) {
        steps.push_back(act([blur, &depth] {
            if (blur) gui_command(IDM_TV_BLUR);
            depth = dib_bits_per_pixel(canvas);
            // The last frame run, drawn: the last one shown may be older.
            display_redraw();
        }));
        // The redraw reaches the window in the loop's next turns.
        steps.push_back(wait_for([calls = 0]() mutable { return ++calls > 5; }));
        steps.push_back(wait_for([&] {
            before = shown_picture();
            return !before.empty();
        }));
        for (const Move& m : moves) {
            steps.push_back(act([&, blur, m] {
                EXPECT_EQ(depth, blur ? 32u : 8u);
                gui_command(IDM_DISPLAY_SETUP);
                ASSERT_NE(slider(m.slider), nullptr);
                slider(m.slider)->set_value(m.value);
            }));
            steps.push_back(wait_for([&] {
                std::vector<uint8_t> now = shown_picture();
                return !now.empty() && now != before;
            }));
            if (std::string(m.slider) == "brightness")
                steps.push_back(act([&] { EXPECT_GT(mean(shown_picture()), mean(before) + 20); }));
            steps.push_back(act([] {
                EXPECT_TRUE(g_bPaused);
                Gtk::Window* w = dialog_test::window_titled("Display settings");
                ASSERT_NE(w, nullptr);
                dialog_test::find<Gtk::Button>(*w, "cancel")->clicked();
            }));
            steps.push_back(wait_for([&] { return shown_picture() == before; }));
        }
    }
    bool done = false;
    int status = run_gui(dir_, {"/h"}, steps, done, 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << "the picture did not follow a slider or Cancel";
}

// OK keeps the settings; the next start reads them, and the picture shows them at once.
TEST_F(CommandsVideo, TheSettingsAreKeptInThePreferences) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([] {
                              gui_command(IDM_DISPLAY_SETUP);
                              ASSERT_NE(brightness_slider(), nullptr);
                              brightness_slider()->set_value(61);
                              Gtk::Window* w = dialog_test::window_titled("Display settings");
                              dialog_test::find<Gtk::Button>(*w, "ok")->clicked();
                          })},
                         done);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(done);
    std::ifstream ini(dir_ / "p.ini");
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("VideoBrightness=61"), std::string::npos) << text;
    EXPECT_NE(text.find("VideoSaturation=75"), std::string::npos) << text;

    display_params = DisplayParams{-1, 50, 50, 50, 80, -1};
    status = run_gui(dir_, {"/h"},
                     {firmware_ready(), act([] {
                          EXPECT_EQ(display_params.brightness, 61);
                          ASSERT_NE(canvas, nullptr);
                          // Colour 16 (5, 5, 5) as shown: lifted by the brightness.
                          EXPECT_EQ(canvas->colour_table[16 * 4], picture_table[5]);
                          EXPECT_GT(picture_table[5], 5);
                      })},
                     done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
