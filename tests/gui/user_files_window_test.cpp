// SPDX-License-Identifier: GPL-3.0-or-later
// The user's files in the window, in this process: a FIFO chosen to start or to attach as a
// tape is refused on the status bar with the reason, and the machine runs on; so is a quick
// load (Alt+L) of a slot whose file is a link in a circle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "commands_test_util.h"
#include "core/cpu.h"
#include "host/gtk/infobar.h"
#include "host/state_slots.h"
#include "input/vk.h"
#include "machine/autostart.h"
#include "media/tape.h"

using namespace commands_test;

namespace {

class UserFilesWindow : public CommandsTest {
  protected:
    UserFilesWindow() : CommandsTest("user-files-window") {}
};

TEST_F(UserFilesWindow, AFifoChosenToStartIsRefusedOnTheStatusBarAndTheMachineRunsOn) {
    ASSERT_EQ(::mkfifo((dir_ / "game.cas").c_str(), 0600), 0);
    bool done = false;
    uint64_t cycles = 0;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             answer_file_dialog("Autostart file", dir_, "game.cas", false);
             gui_command(IDM_AUTOSTART);
             cycles = z80_state.cycles;
         }),
         wait_for([&] { return z80_state.cycles > cycles + 10 * 44335; }),
         [&] {
             EXPECT_EQ(status_message(), "Error opening image: " + (dir_ / "game.cas").string() +
                                             " (it is a FIFO, not a regular file)");
             return true;
         }},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(UserFilesWindow, AFifoChosenAsATapeIsNotAttachedAndTheReasonStays) {
    // As above, a FIFO without a writer: attaching must not wait for data.
    ASSERT_EQ(::mkfifo((dir_ / "tape.cas").c_str(), 0600), 0);
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             answer_file_dialog("Attach CAS file", dir_, "tape.cas", false);
             gui_command(IDM_ATTACH_CAS);
         }),
         [&] {
             EXPECT_EQ(status_message(), "Error opening image: " + (dir_ / "tape.cas").string() +
                                             " (it is a FIFO, not a regular file)");
             // The refusal must also leave the tape state untouched, not merely show the message.
             EXPECT_EQ(tape_cas_attached(), 0u);
             return true;
         }},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

TEST_F(UserFilesWindow, QuickLoadOfASlotThatIsALinkInACircleSaysWhyAndTheMachineRunsOn) {
    bool done = false;
    uint64_t cycles = 0;
    fs::path loop;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([&] {
             // The current slot's file, a link to itself.
             state_slot_current = 0;
             loop = state_slot_path(0);
             fs::create_directories(loop.parent_path());
             fs::create_symlink(loop.filename(), loop);
             // Alt+L as the key handler takes it.
             commands_key(VK_A + ('L' - 'A'), true, false, false);
             cycles = z80_state.cycles;
         }),
         wait_for([&] { return z80_state.cycles > cycles + 10 * 44335; }),
         [&] {
             const std::string says = "Slot 0 of " + autostart_program_name +
                                      " cannot be read (" + loop.string() +
                                      ": Too many levels of symbolic links). The machine runs "
                                      "on as it was.";
             EXPECT_EQ(status_message(), says);
             EXPECT_TRUE(infobar_visible());
             EXPECT_EQ(infobar_text(), says);
             // Whatever a command throws stops at the command: said, and the machine runs on.
             gui_guarded([] {
                 throw std::filesystem::filesystem_error(
                     "status", std::make_error_code(std::errc::too_many_symbolic_link_levels));
             });
             EXPECT_EQ(status_message(), "The command could not be completed: filesystem error: "
                                         "status: Too many levels of symbolic links. The machine "
                                         "runs on.");
             EXPECT_EQ(infobar_text(), status_message());
             cycles = z80_state.cycles;
             return true;
         },
         wait_for([&] { return z80_state.cycles > cycles + 10 * 44335; })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
