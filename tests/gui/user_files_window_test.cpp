// The user's files in the window, in this process: a FIFO chosen to start or to attach as a
// tape is refused on the status bar with the reason, and the machine runs on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "commands_test_util.h"
#include "core/cpu.h"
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
             EXPECT_EQ(tape_cas_attached(), 0u);
             return true;
         }},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

} // namespace
