// SPDX-License-Identifier: GPL-3.0-or-later
// Machine states in the window, as a user drives them: the slots window (F12) saves to slot 3
// with its thumbnail shown, the machine runs on, Alt+L loads slot 3 back and the picture is
// the saved one; holding Alt+R steps back through earlier pictures and the machine goes on
// from there when it is let go.
#include "window_fixture.h"

namespace {

using namespace window_test;

class StatesWindow : public Window {
protected:
    // The picture area of the main window (below the menu bar, above the 24-pixel status
    // bar, at 1x), as a checksum of its pixels.
    std::string picture(const std::string& id) {
        auto g = geometry(id);
        const int menu = g["HEIGHT"] - 24 - (288 + 8);
        const std::string shot = (dir_ / "shot.png").string();
        x_->run("import -window " + id + " " + shot + " 2>/dev/null");
        return x_->run("convert " + shot + " -crop " + std::to_string(g["WIDTH"]) + "x296+0+" +
                       std::to_string(menu) + " +repage -format '%#' info: 2>/dev/null");
    }
    // The number of colours in a window.
    int colours(const std::string& id) {
        const std::string shot = (dir_ / "states.png").string();
        x_->run("import -window " + id + " " + shot + " 2>/dev/null");
        return std::atoi(x_->run("identify -format '%k' " + shot + " 2>/dev/null").c_str());
    }
    void key(const std::string& keys) { x_->run("xdotool " + keys); }
};

TEST_F(StatesWindow, SlotSavedLoadedAndRewindShowsEarlierPictures) {
    // Text typed for a long while keeps the picture changing.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "D " + std::to_string(100 * i) + "\\r";
    auto p = start({"--config", ini_at_1x(), "--type", text});
    const std::string id = find_window(*p);
    ASSERT_FALSE(id.empty());
    focus(id);
    ASSERT_TRUE(wait_for_title(id, "CPU at"));

    // Paused, saved to slot 3 from the slots window: the picture that slot holds.
    key("key Pause");
    ASSERT_TRUE(wait_for_title(id, "(Suspended)"));
    key("key F12");
    const std::string states = find_named("Machine state slots");
    ASSERT_FALSE(states.empty()) << err();
    const int empty_colours = colours(states);
    x_->run("xdotool windowfocus " + states);
    key("key 3");
    key("keydown Alt_L key s keyup Alt_L");
    const fs::path slot = dir_ / "data" / "prismora" / "states" / "Prismora-3.state";
    ASSERT_TRUE(wait_until([&] { return fs::exists(slot); }, 20)) << err();
    EXPECT_TRUE(wait_until([&] { return colours(states) > empty_colours + 4; }, 10))
        << "the slot list shows no thumbnail";
    key("key Escape");
    focus(id);
    const std::string saved = picture(id);

    // The machine runs on, then slot 3 is loaded (Alt+L: the current slot).
    key("key Pause");
    ASSERT_TRUE(wait_for_title(id, "CPU at"));
    ASSERT_TRUE(wait_until([&] { return picture(id) != saved; }, 20)) << "the machine stands";
    key("key Pause");
    ASSERT_TRUE(wait_for_title(id, "(Suspended)"));
    key("keydown Alt_L key l keyup Alt_L");
    EXPECT_TRUE(wait_until([&] { return picture(id) == saved; }, 10))
        << "slot 3 did not bring the saved picture back; " << err();
    const std::string loaded = saved;

    // Rewind: the machine runs a few seconds, then Alt+R is held for two seconds' steps.
    key("key Pause");
    ASSERT_TRUE(wait_for_title(id, "CPU at"));
    ASSERT_TRUE(wait_until([&] { return picture(id) != loaded; }, 20));
    const std::string before = picture(id);
    key("keydown Alt_L keydown r");
    const bool stepped = wait_for_title(id, "2.0 s back", 20);
    const std::string rewound = picture(id);
    key("keyup r keyup Alt_L");
    ASSERT_TRUE(stepped) << "the title never said it had rewound: " << title(id);
    EXPECT_NE(rewound, before) << "rewind showed no earlier picture";
    ASSERT_TRUE(wait_for_title(id, "CPU at"));
    EXPECT_TRUE(wait_until([&] { return picture(id) != rewound; }, 20))
        << "the machine did not go on after rewind";
    key("keydown Control_L key q keyup Control_L");
    EXPECT_TRUE(wait_until([&] { return !p->running(); }, 20));
}

} // namespace
