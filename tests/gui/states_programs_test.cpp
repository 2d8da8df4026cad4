// SPDX-License-Identifier: GPL-3.0-or-later
// Whose slots, in this process: after a restart with no program started, Alt+L on an empty
// slot says which programs have slots and which; the Machine state slots window lists the
// programs that have slots with the one started last chosen (by the recent files, not the one
// saved to last), shows its slots, and shows another program's when it is chosen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
#include "host/gtk/recent.h"
#include "host/state_slots.h"
#include "test_files.h"

using namespace commands_test;

namespace {

class StatesPrograms : public CommandsTest {
protected:
    StatesPrograms() : CommandsTest("states-programs") {}
};

// The labels of the slots the window lists.
std::vector<std::string> slot_labels(Gtk::Window& w) {
    std::vector<std::string> out;
    for (int slot = 0; slot < STATE_SLOTS; ++slot)
        if (auto* l = dialog_test::find_first<Gtk::Label>(w, [slot](Gtk::Label& l) {
                return std::string(l.get_text()).rfind("Slot " + std::to_string(slot) + ":", 0) == 0;
            }))
            out.push_back(l->get_text());
    return out;
}

bool used(const std::string& label) { return label.find("empty") == std::string::npos; }

TEST_F(StatesPrograms, AfterARestartTheSlotsSayWhoseTheyAre) {
    // A first run: chess saves to slot 1, pacman to slots 0 and 3, and pacman is the file
    // started last.
    const fs::path pacman = dir_ / "pacman.cas";
    write_file(pacman, std::vector<uint8_t>{0x66});
    bool done = false;
    auto save_as = [](const char* program, int slot) {
        return act([program, slot] {
            state_slot_set_program(program);
            state_slot_current = slot;
            gui_command(IDM_STATE_SAVE);
        });
    };
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), save_as("chess", 1), save_as("pacman", 0), save_as("pacman", 3),
                          act([&] { recent_add(pacman.string()); })},
                         done);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(done);
    // chess is saved to last.
    const fs::path chess = dir_ / "data" / "prismora" / "states" / "chess-1.state";
    ASSERT_TRUE(fs::exists(chess));
    struct utimbuf later {std::time(nullptr) + 60, std::time(nullptr) + 60};
    ASSERT_EQ(utime(chess.c_str(), &later), 0);

    // The restart, with no program.
    state_slot_set_program("");
    state_slot_current = 0;
    std::string load_message, chosen, chosen_after;
    std::vector<std::string> programs, labels, labels_after;
    std::shared_ptr<bool> seen;
    status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             infobar_hide();
             gui_command(IDM_STATE_LOAD);
             load_message = status_message();
             gui_command(IDM_STATES);
         }),
         wait_for([] { return dialog_test::window_titled("Machine state slots") != nullptr; }),
         act([&] {
             Gtk::Window& w = *dialog_test::window_titled("Machine state slots");
             auto* list = dialog_test::find<Gtk::ComboBoxText>(w, "program");
             ASSERT_NE(list, nullptr);
             chosen = list->get_active_text();
             for (auto row : list->get_model()->children()) {
                 Glib::ustring t;
                 row.get_value(0, t);
                 programs.push_back(t);
             }
             labels = slot_labels(w);
             list->set_active_text("chess");
             chosen_after = state_slot_program();
             labels_after = slot_labels(w);
             w.hide();
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(load_message, "Slot 0 of Prismora holds no machine state, and no program has been "
                            "started: there are slots of chess (1) and pacman (0, 3), in Machine "
                            "state slots (F12).");
    EXPECT_EQ(programs, (std::vector<std::string>{"chess", "pacman"}));
    EXPECT_EQ(chosen, "pacman") << "the program started last";
    ASSERT_EQ(labels.size(), 10u);
    for (int slot = 0; slot < STATE_SLOTS; ++slot)
        EXPECT_EQ(used(labels[slot]), slot == 0 || slot == 3) << labels[slot];
    EXPECT_EQ(chosen_after, "chess");
    ASSERT_EQ(labels_after.size(), 10u);
    for (int slot = 0; slot < STATE_SLOTS; ++slot)
        EXPECT_EQ(used(labels_after[slot]), slot == 1) << labels_after[slot];
    state_slot_set_program("");
}

} // namespace
