// SPDX-License-Identifier: GPL-3.0-or-later
// One name for each thing, in this process: every window a menu entry opens is titled as the
// entry reads (its mnemonic and "..." left out; a drive's entry opens its submenu's "Attach disk
// image").
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
#include "media/tape.h"
#include "media_files.h"
#include "test_files.h"

using namespace commands_test;

namespace {

class CommandsNames : public CommandsTest {
protected:
    CommandsNames() : CommandsTest("commands-names") {}
};

// An entry's text as a title: without the mnemonic's mark and the "..." of an entry that asks.
std::string as_title(std::string label) {
    label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
    if (label.size() > 3 && label.compare(label.size() - 3, 3, "...") == 0) label.resize(label.size() - 3);
    return label;
}

// The title a window opened by command `id` must have: its entry's, or for a drive its
// submenu's.
std::string title_for(int id) {
    const char* submenu = nullptr;
    for (int i = 0; i < command_row_count; ++i) {
        const CommandRow& row = command_rows[i];
        if (row.id == MENU_SUB) submenu = row.label;
        if (row.id == MENU_END) submenu = nullptr;
        if (row.id == id)
            return as_title(id >= IDM_ATTACH_DISK0 && id < IDM_ATTACH_DISK0 + 4 && submenu ? submenu
                                                                                          : row.label);
    }
    return {};
}

// The window other than the main one that is shown now, or null.
Gtk::Window* other_window() {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w != main_gtk_window() && w->get_visible() && w->get_mapped() &&
            w->get_type_hint() != Gdk::WINDOW_TYPE_HINT_TOOLTIP && !w->get_title().empty())
            return w;
    return nullptr;
}

TEST_F(CommandsNames, EveryWindowIsTitledAsTheEntryThatOpensIt) {
    const int ids[] = {IDM_AUTOSTART,    IDM_LOAD_BAS,      IDM_SAVE_MEMORY_CAS, IDM_ATTACH_DISK0 + 2,
                       IDM_STATES,       IDM_LOAD_SNAPSHOT, IDM_SAVE_SNAPSHOT,   IDM_SCREENSHOT_AS,
                       IDM_SAVE_AVI,     IDM_SAVE_SOUND_WAV, IDM_CONFIG,         IDM_ATTACH_CAS,
                       IDM_ATTACH_WAV,   IDM_CREATE_WAV,    IDM_SAVE_TAPE_CAS,   IDM_ADJUST_HEAD,
                       IDM_DISPLAY_SETUP, IDM_KEYBOARD_HELP, IDM_FIRMWARE_HELP,  IDM_ABOUT};
    write_file(dir_ / "quiet.wav", media_test::wav8(22050, std::vector<uint8_t>(22050, 128)));
    std::map<int, std::string> shown;
    std::vector<Step> steps = {firmware_ready(), act([&] {
                                   infobar_hide();
                                   // "Save tape as CAS file" asks only with a recording attached.
                                   EXPECT_EQ(tape_open_wav((dir_ / "quiet.wav").c_str()), 1);
                               })};
    for (const int id : ids) {
        steps.push_back(act([&shown, id] {
            // Noted and closed as soon as it is up (a modal one inside its own loop).
            Glib::signal_timeout().connect(
                [&shown, id] {
                    Gtk::Window* w = other_window();
                    if (!w) return true;
                    shown[id] = w->get_title();
                    if (auto* d = dynamic_cast<Gtk::Dialog*>(w))
                        d->response(Gtk::RESPONSE_CANCEL);
                    else
                        w->hide();
                    return false;
                },
                10);
            EXPECT_TRUE(menubar_activate(id)) << id;
        }));
        steps.push_back(wait_for([&shown, id] { return shown.count(id) && !other_window(); }));
    }
    bool done = false;
    int status = run_gui(dir_, {"/h"}, steps, done, 60);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << shown.size() << " windows seen";
    for (const int id : ids) EXPECT_EQ(shown[id], title_for(id)) << "command " << id;
}

} // namespace
