// SPDX-License-Identifier: GPL-3.0-or-later
// The Machine menu's commands and the running toggles, driven in this process through
// gui_command and the key table: pause and its title, Page Down's single frames, copy and
// paste through the desktop clipboard, the monitor toggle, full screen and back. F6, F11 and
// Shift+F11 are tested without a window (tests/commands_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "commands_test_util.h"
#include "core/cpu.h"
#include "host/display.h"
#include "host/gtk/statusbar.h"
#include "host/host.h"
#include "input/vk.h"
#include "machine/machine.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

using namespace commands_test;

namespace {

// Starts the program in this process, leads it through a list of steps and checks titles, flags
// and counters against the machine's own state. The steps of a test run in order and begin with
// firmware_ready; act wraps a single action, wait_for repeats a condition until it holds, and a
// plain lambda returns true when it has finished. Locals captured by reference carry values from
// one step to the next, so they are declared before run_gui. After the run the status must be 0
// and done must be true, which catches a list that stopped before its last step.
class Commands : public CommandsTest {
protected:
    Commands() : CommandsTest("commands") {}
};

TEST_F(Commands, PauseShowsSuspendedAndChecksTheEntryAndPausingAgainRestarts) {
    bool done = false;
    // The processor's cycle counter at the pause: it must be equal after the wait, and greater
    // once the machine has restarted.
    uint64_t cycles_paused = 0;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(),
                          act([] { gui_command(IDM_PAUSE); }),
                          [&] {
                              EXPECT_EQ(main_title(), "Prismora - (Suspended)");
                              EXPECT_TRUE(g_bPaused);
                              EXPECT_FALSE(g_bActive);
                              EXPECT_TRUE(menubar_checked(IDM_PAUSE));
                              cycles_paused = z80_state.cycles;
                              return true;
                          },
                          // Nothing runs while paused, whatever time goes by.
                          wait_for([&, n = 0]() mutable { return ++n > 10; }),
                          [&] {
                              // The step before was polled eleven times, since ++n > 10 first
                              // holds at n = 11, and no instruction may have run meanwhile.
                              EXPECT_EQ(z80_state.cycles, cycles_paused);
                              // The pause began with the menu command and ends with the key, so
                              // both ways must act on the same state.
                              commands_key(VK_PAUSE, false, false);
                              EXPECT_EQ(main_title(), "Prismora - (Restarting)");
                              EXPECT_FALSE(menubar_checked(IDM_PAUSE));
                              EXPECT_TRUE(g_bActive);
                              return true;
                          },
                          wait_for([&] { return z80_state.cycles > cycles_paused; })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// The first press only pauses. Later presses each run their frame before commands_key returns, so
// the counter can be read straight after the call.
TEST_F(Commands, PageDownPausesThenAdvancesExactlyOneFrameEachTime) {
    bool done = false;
    uint32_t frames = 0;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(),
         act([] { commands_key(VK_NEXT, false, false); }),
         [&] {
             EXPECT_EQ(main_title(), "Prismora - (Suspended)");
             EXPECT_TRUE(g_bPaused);
             // Read after the pausing press, so that only the single frames that follow are
             // counted.
             frames = crtc.frame_count;
             return true;
         },
         [&] {
             for (int i = 1; i <= 3; ++i) {
                 commands_key(VK_NEXT, false, false);
                 // With frames at 100 the three presses must give 101, 102 and 103. Checking each
                 // one also catches a press that runs no frame followed by one that runs two.
                 EXPECT_EQ(crtc.frame_count, frames + static_cast<uint32_t>(i));
             }
             EXPECT_TRUE(g_bPaused);
             // A new starting point after the third press, for the idle check after the six polls
             // that follow.
             frames = crtc.frame_count;
             return true;
         },
         wait_for([&, n = 0]() mutable { return ++n > 5; }),
         [&] {
             EXPECT_EQ(crtc.frame_count, frames) << "frames ran while paused";
             return true;
         }},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// Edit > Copy screen text (Alt+C): the open firmware's screen, each line without its
// trailing blanks and ended by a line feed alone, the empty rows under the prompt left out.
TEST_F(Commands, CopyPutsTheTextScreenOnTheClipboard) {
    // Two complete runs, first through the menu entry and then through the key, with the same text
    // expected from both.
    for (const bool from_menu : {true, false}) {
        bool done = false;
        std::string copied;
        int status = run_gui(dir_, {"/h"},
                             {firmware_ready(), act([] { gui_command(IDM_PAUSE); }),
                              act([from_menu] {
                                  // Key codes for letters are counted from VK_A: 'C' - 'A' is 2,
                                  // so this is VK_A + 2.
                                  if (from_menu)
                                      EXPECT_TRUE(menubar_activate(IDM_COPY));
                                  else
                                      commands_key(VK_A + ('C' - 'A'), true, false);
                              }),
                              [&] {
                                  auto clipboard = Gtk::Clipboard::get();
                                  // Returning false leaves the step unfinished while the clipboard
                                  // has no text yet.
                                  if (!clipboard->wait_is_text_available()) return false;
                                  copied = clipboard->wait_for_text();
                                  return true;
                              }},
                             done);
        EXPECT_EQ(status, 0);
        // An unfinished run has nothing in copied worth comparing, so the test ends here.
        ASSERT_TRUE(done);
        EXPECT_EQ(copied, std::string("Prismora open firmware " PRISMORA_VERSION "\nRAM: 32 KB\n\n"
                                      "No Colour Genie BASIC ROM was found.\n"
                                      "Type HELP for the monitor commands.\n\n>\n"));
        // Text left from the first pass could otherwise be taken for the second pass's copy, and
        // hide a key that copies nothing.
        Gtk::Clipboard::get()->set_text("");
    }
}

// The machine is not paused here, because it has to read the typed characters. The line feed in
// the clipboard ends the command, and the reply on the screen proves that HELP was carried out,
// not merely shown. The step before the paste waits until the clipboard gives back the new text.
TEST_F(Commands, PasteTypesTheClipboardIntoTheMachine) {
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { Gtk::Clipboard::get()->set_text("HELP\n"); }),
         [] { return Gtk::Clipboard::get()->wait_for_text() == "HELP\n"; },
         act([] { commands_key(VK_A + ('V' - 'A'), true, false); }),
         wait_for([] { return screen_text().find("HELP           this list") != std::string::npos; })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << screen_text();
}

TEST_F(Commands, MonitorToggleLeavesPausedMachineSuspended) {
    bool done = false;
    int status = run_gui(dir_, {"/h"},
                         {firmware_ready(),
                          act([] { commands_key(VK_ESCAPE, false, false); }),
                          [] {
                              EXPECT_EQ(main_title(), "Prismora - (Monitor)");
                              EXPECT_TRUE(g_bDebug);
                              EXPECT_TRUE(menubar_checked(IDM_MONITOR));
                              // Pause inside the monitor changes no title.
                              gui_command(IDM_PAUSE);
                              // The pause is remembered but not shown; only leaving the monitor
                              // brings up the suspended title, and the machine stays stopped.
                              EXPECT_EQ(main_title(), "Prismora - (Monitor)");
                              commands_key(VK_ESCAPE, false, false);
                              EXPECT_EQ(main_title(), "Prismora - (Suspended)");
                              EXPECT_FALSE(g_bActive);
                              EXPECT_FALSE(menubar_checked(IDM_MONITOR));
                              return true;
                          }},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// The same key goes both ways. The status bar has no height in full screen, and afterwards it must
// have its rows and its text back.
TEST_F(Commands, AltEnterEntersAndLeavesFullScreenWithTheStatusBarRebuilt) {
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] { commands_key(VK_RETURN, true, false); }),
         [] {
             EXPECT_TRUE(g_bFullScreen);
             EXPECT_EQ(StatusBarHeight(), 0);
             return true;
         },
         act([] { commands_key(VK_RETURN, true, false); }),
         [] {
             EXPECT_FALSE(g_bFullScreen);
             EXPECT_EQ(StatusBarHeight(), STATUS_BAR_ROWS);
             // The pointer is tested before it is read, so a missing text fails the test like an
             // empty one instead of crashing it.
             const char* part0 = statusbar_get_part_text(0);
             EXPECT_TRUE(part0 && *part0) << "the configuration name is shown again";
             return true;
         }},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
