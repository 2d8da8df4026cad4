// Tapes and typing in the window: a paste on the machine's own ROM arrives whole while the ROM
// lists and runs.
#include <gtest/gtest.h>

#include "commands_test_util.h"
#include "input/vk.h"
#include "machine_files.h"

using namespace commands_test;

namespace {

class TapeWindow : public CommandsTest {
protected:
    TapeWindow() : CommandsTest("tape-window") {}
};

// The screen's lines `lines` appear in this order.
bool in_order(const std::string& screen, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = screen.find("\n" + line + " ", at);
        if (found == std::string::npos) return false;
        at = found + 1;
    }
    return true;
}

} // namespace

TEST_F(TapeWindow, APasteOnTheRealRomListsRunsAndTypesTheLineAfter) {
    std::string firmware = real_firmware_dir();
    if (firmware.empty()) GTEST_SKIP() << "the machine's BASIC ROM (cgenie.rom) is not present";
    const std::vector<std::string> expected = {">LIST", "10 PRINT \"HEL\";\"LO\"", ">RUN",
                                               "HELLO", ">?\"AFTER\"", "AFTER"};
    const std::string paste = "\n10 PRINT \"HEL\";\"LO\"\nLIST\nRUN\n?\"AFTER\"\n";
    bool done = false;
    int status = run_gui(
        dir_, {"/h", "--firmware", firmware},
        {wait_for([] { return screen_text().find("MEM SIZE?") != std::string::npos; }),
         act([&] { Gtk::Clipboard::get()->set_text(paste); }),
         [&] { return Gtk::Clipboard::get()->wait_for_text() == paste; },
         act([] { commands_key(VK_A + ('V' - 'A'), true, false); }),
         wait_for([&] { return in_order("\n" + screen_text(), expected); })},
        done, 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << screen_text();
    EXPECT_EQ(screen_text().find("?SN ERROR"), std::string::npos) << screen_text();
}
