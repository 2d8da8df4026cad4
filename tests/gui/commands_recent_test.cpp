// SPDX-License-Identifier: GPL-3.0-or-later
// Recent files and the dialogs' folders, in this process: files started are listed newest
// first in File > Recent files and in the desktop's own list; choosing one starts it; each
// file dialog opens in the folder of the last file of its kind, also after a restart.
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/gtk/dialog_files.h"
#include "host/gtk/recent.h"

using namespace commands_test;

namespace {

class CommandsRecent : public CommandsTest {
protected:
    CommandsRecent() : CommandsTest("commands-recent") {}

    fs::path listing(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::path p = folder / name;
        std::ofstream(p) << "10 PRINT \"" << name << "\"\n";
        return p;
    }
};

// The entries of the submenu as the menu shows them.
std::vector<Gtk::MenuItem*> recent_entries() {
    std::vector<Gtk::MenuItem*> out;
    for (Gtk::Widget* w : recent_menu().get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(w)) out.push_back(item);
    return out;
}

TEST_F(CommandsRecent, ThreeFilesStartedAreListedNewestFirstAndChoosingOneStartsIt) {
    const fs::path a = listing(dir_ / "games", "alpha.bas"), b = listing(dir_ / "games", "beta.bas"),
                   c = listing(dir_ / "more", "gamma_1.bas");
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             ASSERT_EQ(recent_entries().size(), 1u);
             EXPECT_EQ(recent_entries()[0]->get_label(), "No recent files");
             EXPECT_FALSE(recent_entries()[0]->get_sensitive());
             for (const fs::path& p : {a, b, c}) gui_start_file(p.string());
             EXPECT_EQ(recent_files(), (std::vector<std::string>{c.string(), b.string(), a.string()}));
             std::vector<Gtk::MenuItem*> items = recent_entries();
             ASSERT_EQ(items.size(), 3u);
             EXPECT_EQ(items[0]->get_label(), "_1 gamma__1.bas") << "the name's own _ is no mnemonic";
             EXPECT_EQ(items[1]->get_label(), "_2 beta.bas");
             EXPECT_EQ(items[2]->get_tooltip_text(), a.string());
             items[2]->activate(); // alpha, as a click on it
             EXPECT_EQ(status_message(), "Autoloaded: " + a.string());
             EXPECT_EQ(recent_files().front(), a.string());
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    // The desktop's list: the recent-files manager's file, under the program's name.
    std::ifstream xbel(dir_ / "data" / "recently-used.xbel");
    std::string text((std::istreambuf_iterator<char>(xbel)), {});
    for (const std::string name : {"alpha.bas", "beta.bas", "gamma_1.bas"})
        EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
    EXPECT_NE(text.find("Prismora"), std::string::npos);
    EXPECT_NE(text.find("text/x-colour-genie-basic"), std::string::npos);
}

// Eleven files started: the last ten are listed, newest first, the first one started is gone;
// the tenth entry's mnemonic is 0. One of them started again moves to the top and is listed
// once.
TEST_F(CommandsRecent, TheEleventhFilePushesOutTheOldest) {
    std::vector<fs::path> files;
    for (int i = 0; i < 11; ++i) files.push_back(listing(dir_, "p" + std::to_string(i) + ".bas"));
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             for (const fs::path& p : files) gui_start_file(p.string());
             std::vector<std::string> newest_first;
             for (int i = 10; i >= 1; --i) newest_first.push_back(files[i].string());
             EXPECT_EQ(recent_files(), newest_first);
             std::vector<Gtk::MenuItem*> items = recent_entries();
             ASSERT_EQ(items.size(), 10u);
             EXPECT_EQ(items[0]->get_label(), "_1 p10.bas");
             EXPECT_EQ(items[9]->get_label(), "_0 p1.bas");

             gui_start_file(files[5].string());
             newest_first.erase(newest_first.begin() + 5);
             newest_first.insert(newest_first.begin(), files[5].string());
             EXPECT_EQ(recent_files(), newest_first);
             EXPECT_EQ(recent_entries().size(), 10u);
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(CommandsRecent, AFileThatCannotBeStartedIsNotListed) {
    const fs::path bad = dir_ / "bad.vzs";
    std::ofstream(bad) << "short";
    bool done = false;
    int status = run_gui(dir_, {"/h"}, {firmware_ready(), act([&] {
                                            gui_start_file(bad.string());
                                            EXPECT_TRUE(recent_files().empty());
                                        })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// A BASIC listing started from the command line and a tape from its dialog: the autostart
// and the tape dialogs open in their folders, in this run and in the next.
TEST_F(CommandsRecent, DialogsOpenInTheFolderOfTheLastFileOfTheirKindAfterARestartToo) {
    const fs::path program = listing(dir_ / "basic", "hello.bas");
    fs::create_directories(dir_ / "tapes");
    std::ofstream(dir_ / "tapes" / "game.cas", std::ios::binary) << std::string(300, '\xAA');
    bool done = false;
    int status = run_gui(
        dir_, {"/h", program.string()},
        {firmware_ready(), act([&] {
             EXPECT_EQ(file_dialog_folder(FileDialogKind::Autostart), (dir_ / "basic").string());
             EXPECT_EQ(file_dialog_folder(FileDialogKind::AttachCas), "") << "no tape yet";
             answer_file_dialog("Attach CAS file", dir_ / "tapes", "game.cas", false);
             gui_command(IDM_ATTACH_CAS);
             EXPECT_EQ(file_dialog_folder(FileDialogKind::AttachCas), (dir_ / "tapes").string());
             EXPECT_EQ(file_dialog_folder(FileDialogKind::Autostart), (dir_ / "basic").string())
                 << "a tape's dialog leaves the programs' folder";
         })},
        done);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(done);

    std::string opened_in;
    status = run_gui(dir_, {"/h"},
                     {firmware_ready(), act([&] {
                          dialog_test::when_shown("Attach CAS file", [&](Gtk::Window& w) {
                              auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
                              // The chooser takes its folder in the loop's next turns.
                              dialog_test::wait_for([&] { return !chooser.get_current_folder().empty(); });
                              opened_in = chooser.get_current_folder();
                              chooser.response(Gtk::RESPONSE_CANCEL);
                          });
                          gui_command(IDM_ATTACH_CAS);
                          EXPECT_EQ(file_dialog_folder(FileDialogKind::Autostart), (dir_ / "basic").string());
                      })},
                     done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(opened_in, (dir_ / "tapes").string());
}

} // namespace
