// SPDX-License-Identifier: GPL-3.0-or-later
// Texts that go once they stop being true, read from the window's status bar and title in
// this process: the missing firmware after a switch to a model that has its ROM; "Machine
// state loaded" after the reset key and a key typed; the last recording's counter after a CAS
// image took its place; "(Restarting)" once the machine runs again after the monitor;
// "(Rewinding ...)" once Alt+R is let go.
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "host/gtk/infobar.h"
#include "host/state_slots.h"
#include "input/vk.h"
#include "machine/machine.h"
#include "media_files.h"
#include "tape_recorder.h"
#include "test_files.h"

using namespace commands_test;

namespace {

class StaleTexts : public CommandsTest {
protected:
    StaleTexts() : CommandsTest("stale-texts") {}
};

// The configuration dialog, opened as the menu opens it, closed with OK on model `index`.
Step choose_model(int index) {
    return act([index] {
        dialog_test::when_shown("Machine configuration", [index](Gtk::Window& w) {
            dialog_test::find<Gtk::RadioButton>(w, "standard")->set_active(true);
            dialog_test::find<Gtk::ComboBoxText>(w, "model")->set_active(index);
            dynamic_cast<Gtk::Dialog&>(w).response(Gtk::RESPONSE_OK);
        });
        gui_command(IDM_CONFIG);
    });
}

std::string tape_part() {
    const char* t = statusbar_get_part_text(2);
    return t ? t : "";
}

// CG EUR's BASIC ROM and the character generator are installed, CG NZ1's is not: at the start
// the notice says so; after the switch to CG EUR nothing says it any more, and back on CG NZ1
// it is said again.
TEST_F(StaleTexts, TheMissingFirmwareGoesWithASwitchToAModelThatHasItsRom) {
    std::vector<uint8_t> rom(16384);
    for (size_t i = 0; i < rom.size(); i += 2) rom[i] = 0x18, rom[i + 1] = 0xFE; // JR $
    write_file(dir_ / "no-firmware" / "cgromv2.rom", rom);
    write_file(dir_ / "no-firmware" / "cgcharset.fnt", std::vector<uint8_t>(2048, 0));
    const std::string missing = "Not installed: cgromv1.rom; the Prismora open firmware runs instead.";
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             EXPECT_EQ(status_message(), missing);
             EXPECT_EQ(infobar_text(), missing);
             EXPECT_TRUE(infobar_visible());
         }),
         choose_model(2), wait_for([] { return active_machine_cfg == 2; }), act([] {
             EXPECT_EQ(status_message(), "");
             EXPECT_FALSE(infobar_visible()) << infobar_text();
         }),
         choose_model(0), wait_for([] { return active_machine_cfg == 0; }), act([&] {
             EXPECT_EQ(status_message(), missing);
             EXPECT_TRUE(infobar_visible());
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << status_message();
}

// Saved and loaded back: "Machine state loaded ..." until the reset key; loaded again: until
// the next key typed into the machine.
TEST_F(StaleTexts, TheStateLoadedGoesAtTheResetKeyAndAtAKeyTyped) {
    auto loaded = [] { return status_message().rfind("Machine state loaded from slot 0", 0) == 0; };
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { gui_command(IDM_STATE_SAVE); }),
         act([] { gui_command(IDM_STATE_LOAD); }), act([&] { EXPECT_TRUE(loaded()) << status_message(); }),
         act([] { commands_key(VK_F1 + 10, false, false); }), // F11
         act([&] { EXPECT_EQ(status_message(), ""); }), act([] { gui_command(IDM_STATE_LOAD); }),
         act([&] {
             EXPECT_TRUE(loaded()) << status_message();
             send_key(GDK_KEY_PRESS, GDK_KEY_c, 54); // "c", as the CLS that follows it starts
             send_key(GDK_KEY_RELEASE, GDK_KEY_c, 54);
             EXPECT_EQ(status_message(), "");
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << status_message();
}

// A recording on the deck shows its counter; a CAS image started after it takes it off the
// deck, and its counter with it.
TEST_F(StaleTexts, TheRecordingsCounterGoesWhenACasImageTakesItsPlace) {
    write_file(dir_ / "quiet.wav", media_test::wav8(22050, std::vector<uint8_t>(22050 * 4, 128)));
    const fs::path cas = dir_ / "shown.cas";
    write_file(cas, tape_recordings::system_cas("SHOWN", test_programs::message_program("HELLO"), 0x7000));
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(), act([&] { EXPECT_EQ(tape_open_wav((dir_ / "quiet.wav").c_str()), 1); }),
                          wait_for([] { return !tape_part().empty(); }),
                          act([&] { gui_start_file(cas.string()); }), wait_frames(2),
                          act([] { EXPECT_EQ(tape_part(), ""); })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << tape_part();
}

// Out of the monitor the title says "(Restarting)" until the machine has run a frame; after
// rewinding, the title no longer says how far back once Alt+R is let go.
TEST_F(StaleTexts, TheTitleSaysWhatTheMachineDoesNow) {
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { commands_key(VK_ESCAPE, false, false); }),
         act([] { EXPECT_EQ(main_title(), "Prismora - (Monitor)"); }),
         act([] { commands_key(VK_ESCAPE, false, false); }),
         act([] { EXPECT_EQ(main_title(), "Prismora - (Restarting)"); }), wait_frames(1),
         act([] { EXPECT_EQ(main_title(), "Prismora - DAZU EG2000 Colour Genie emulator"); }),
         // Rewound for a step (half a second's worth of frames kept first), then let go.
         wait_frames(60), act([] { send_key(GDK_KEY_PRESS, GDK_KEY_r, 27, GDK_MOD1_MASK); }),
         wait_for([] { return main_title().find("(Rewinding") != std::string::npos; }),
         act([] { send_key(GDK_KEY_RELEASE, GDK_KEY_r, 27, GDK_MOD1_MASK); }),
         act([] { EXPECT_EQ(main_title(), "Prismora - DAZU EG2000 Colour Genie emulator"); })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << main_title();
}

} // namespace
