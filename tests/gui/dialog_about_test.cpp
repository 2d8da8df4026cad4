// SPDX-License-Identifier: GPL-3.0-or-later
// The "About Prismora" box in a real GTK window.
#include <cstdio>

#include "dialog_test_util.h"
#include "host/gtk/dialog_about.h"

using dialog_test::find;
using dialog_test::when_shown;

namespace {
// Filled by capture. It lives at file scope because ui_about_open_uri is a plain function pointer,
// so the replacement cannot carry captured state.
std::string opened;
bool capture(Gtk::Window&, const std::string& uri) {
    opened = uri;
    return true;
}
} // namespace

TEST(AboutBox, ShowsTheProgramAndOpensItsHomePage) {
    REQUIRE_GTK();
    // The hook is global to the process, so the old value is put back after the dialog returns and
    // before the first check.
    auto* previous = ui_about_open_uri;
    ui_about_open_uri = capture;
    opened.clear();
    std::string text, licence;
    bool has_picture = false;
    Gtk::Window parent;
    auto ran = when_shown("About Prismora", [&](Gtk::Window& w) {
        text = find<Gtk::Label>(w, "about-text")->get_text();
        licence = find<Gtk::Label>(w, "about-licence")->get_text();
        has_picture = find<Gtk::Image>(w, "about-picture") != nullptr;
        // The link comes before OK, since OK ends the dialog.
        find<Gtk::LinkButton>(w, "about-link")->clicked();
        find<Gtk::Button>(w, "ok")->clicked();
    });
    ui_about_dialog(parent);
    ui_about_open_uri = previous;
    EXPECT_TRUE(*ran);
    // The version the program gives with --version ("prismora 0.1.0").
    std::string version;
    if (FILE* p = popen(PRISMORA_BINARY " --version", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, p)) version = line;
        pclose(p);
    }
    // Stops here if the program gave nothing: substr(9) throws on a string shorter than nine
    // characters.
    ASSERT_EQ(version.rfind("prismora ", 0), 0u) << version;
    // For "prismora 0.1.0" and a newline at index 14, this takes 14 - 9 = 5 characters from index
    // 9: "0.1.0".
    version = version.substr(9, version.find('\n') - 9);
    EXPECT_EQ(text, "DAZU EG2000 Colour Genie emulator v" + version);
    EXPECT_TRUE(has_picture);
    EXPECT_NE(licence.find("GNU GPL, version 3 or later"), std::string::npos) << licence;
    EXPECT_EQ(opened, PRISMORA_HOME_PAGE);
}
