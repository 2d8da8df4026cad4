// The "About Prismora" box in a real GTK window.
#include "dialog_test_util.h"
#include "host/gtk/dialog_about.h"

using dialog_test::find;
using dialog_test::when_shown;

namespace {
std::string opened;
bool capture(Gtk::Window&, const std::string& uri) {
    opened = uri;
    return true;
}
} // namespace

TEST(AboutBox, ShowsTheProgramAndOpensItsHomePage) {
    REQUIRE_GTK();
    auto* previous = ui_about_open_uri;
    ui_about_open_uri = capture;
    opened.clear();
    std::string text;
    bool has_picture = false;
    Gtk::Window parent;
    auto ran = when_shown("About Prismora", [&](Gtk::Window& w) {
        text = find<Gtk::Label>(w, "about-text")->get_text();
        has_picture = find<Gtk::Image>(w, "about-picture") != nullptr;
        find<Gtk::LinkButton>(w, "about-link")->clicked();
        find<Gtk::Button>(w, "ok")->clicked();
    });
    ui_about_dialog(parent);
    ui_about_open_uri = previous;
    EXPECT_TRUE(*ran);
    EXPECT_EQ(text, "DAZU EG2000 Colour Genie emulator v1.1.0");
    EXPECT_TRUE(has_picture);
    EXPECT_EQ(opened, PRISMORA_HOME_PAGE);
}
