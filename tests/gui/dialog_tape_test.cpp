// SPDX-License-Identifier: GPL-3.0-or-later
// The "Adjust head" dialog in a real GTK window.
#include "dialog_test_util.h"
#include "host/gtk/dialog_tape.h"
#include "media/tape.h"

using dialog_test::find;
using dialog_test::when_shown;

namespace {

// The polarity is a global that outlives a test, so SetUp puts it back to 0 each time.
class TapeHeadDialog : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GTK();
        tape_set_signal_invert(0);
    }
    // Runs the dialog once: `act` works on the open window, then the button named `button` ends
    // it. Returns the dialog's result, 1 for OK and 0 for Cancel; `level` goes in as the start
    // value and comes back changed only on OK.
    int run(int* level, std::function<void(Gtk::Window&)> act, const char* button = "ok") {
        Gtk::Window parent;
        auto ran = when_shown("Adjust head", [act, button](Gtk::Window& w) {
            act(w);
            find<Gtk::Button>(w, button)->clicked();
        });
        int result = ui_tape_adjust_head(parent, level);
        EXPECT_TRUE(*ran);
        return result;
    }
};

} // namespace

TEST_F(TapeHeadDialog, ShowsTheLevelAndPolarity) {
    tape_set_signal_invert(1);
    int level = 20;
    double position = -1;
    std::string shown;
    bool inverted = false;
    EXPECT_EQ(run(&level,
                  [&](Gtk::Window& w) {
                      position = find<Gtk::Scale>(w, "level-slider")->get_value();
                      shown = find<Gtk::Entry>(w, "level")->get_text();
                      inverted = find<Gtk::CheckButton>(w, "invert")->get_active();
                      // Changes both settings before cancelling, so that keeping 20 and the
                      // inverted signal proves something.
                      find<Gtk::CheckButton>(w, "invert")->set_active(false);
                      find<Gtk::Scale>(w, "level-slider")->set_value(99);
                  },
                  "cancel"),
              0);
    EXPECT_EQ(position, 20);
    EXPECT_EQ(shown, "20");
    EXPECT_TRUE(inverted);
    EXPECT_EQ(level, 20) << "Cancel stores nothing";
    EXPECT_EQ(tape_is_signal_inverted(), 1u);
}

TEST_F(TapeHeadDialog, OkStoresTheFieldModulo240AndThePolarity) {
    struct Row {
        double slider;       // < 0: not moved
        const char* typed;   // null: not typed
        int expected;
    };
    // The remainder is taken on OK: 250 gives 10 and 240 gives 0. Text that is no number counts as
    // 0.
    const Row rows[] = {
        {35, nullptr, 35},
        {240, nullptr, 0},
        {-1, "250", 10},
        {-1, "x", 0},
    };
    for (const Row& row : rows) {
        // Differs from every expected level, so a dialog that stored nothing would fail.
        int level = 20;
        std::string after_move;
        ASSERT_EQ(run(&level, [&](Gtk::Window& w) {
                      if (row.slider >= 0) {
                          find<Gtk::Scale>(w, "level-slider")->set_value(row.slider);
                          // Read right after the move, before OK: the field must follow the slider
                          // by itself, and at 240 it still shows 240, not the 0 that is stored.
                          after_move = find<Gtk::Entry>(w, "level")->get_text();
                      }
                      if (row.typed) find<Gtk::Entry>(w, "level")->set_text(row.typed);
                      find<Gtk::CheckButton>(w, "invert")->set_active(true);
                  }),
                  1);
        EXPECT_EQ(level, row.expected);
        if (row.slider >= 0) {
            EXPECT_EQ(after_move, std::to_string(static_cast<int>(row.slider) & 0xFF));
        }
        EXPECT_EQ(tape_is_signal_inverted(), 1u);
    }
}
