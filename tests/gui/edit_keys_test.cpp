// SPDX-License-Identifier: GPL-3.0-or-later
// Paste where a desktop user looks for it, typed as a person types: Shift+Insert and
// Ctrl+Shift+V paste the clipboard (xdotool presses and releases each key on the virtual
// display, the modifiers in each order), and leave the keyboard as it was: the next key types
// its letter, not a graphics character.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands_test_util.h"
#include "firmware/firmware.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"

using namespace commands_test;

namespace {

class EditKeys : public CommandsTest {
protected:
    EditKeys() : CommandsTest("edit-keys") {}
};

// The text after the last prompt, without the blanks around it.
std::string typed_line() {
    const std::string screen = screen_text();
    const size_t prompt = screen.rfind('>');
    if (prompt == std::string::npos) return {};
    std::string line = screen.substr(prompt + 1, screen.find('\n', prompt) - prompt - 1);
    line.erase(0, line.find_first_not_of(' '));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

TEST_F(EditKeys, ShiftInsertAndCtrlShiftVPasteInEveryKeyOrder) {
    // Each paste adds its text to the line after the prompt, in both mappings, on the open
    // firmware and on the machine's own ROM (when it is here).
    const struct Way {
        const char* text;
        const char* keys; // xdotool's key downs and ups, one at a time
    } ways[] = {
        {"A1", "keydown shift keydown Insert keyup Insert keyup shift"},
        {"B2", "keydown shift keydown Insert keyup shift keyup Insert"},
        {"C3", "keydown ctrl keydown shift keydown v keyup v keyup shift keyup ctrl"},
        {"D4", "keydown shift keydown ctrl keydown v keyup ctrl keyup v keyup shift"},
    };
    const std::string real = real_firmware_dir();
    for (const bool own_rom : {false, true}) {
        if (own_rom && real.empty()) {
            std::printf("the machine's own ROM (cgenie.rom) is not in %s/firmware or "
                        "$PRISMORA_FIRMWARE: only the open firmware is pasted into\n",
                        PRISMORA_SHARED_DIR);
            continue;
        }
        for (const int mapping : {0, 1}) {
            SCOPED_TRACE(std::string(own_rom ? "the machine's ROM" : "the open firmware") +
                         (mapping ? ", symbolic" : ", positional"));
            std::ofstream(dir_ / "p.ini") << "[Prismora]\nRunInBackground=1\nSound=0\nPictureWidth=392\n"
                                             "PictureHeight=296\nKeyMapping="
                                          << mapping << "\n";
            std::vector<std::string> args;
            if (own_rom) args = {"--firmware", real, "--type", "\\r"}; // MEM SIZE?
            std::vector<Step> steps = {
                [own_rom] {
                    const std::string screen = screen_text();
                    return screen.find(own_rom ? "READY" : "HELP") != std::string::npos &&
                           screen.find('>') != std::string::npos && typed_line().empty();
                },
                focus_main_step()};
            std::string pasted;
            for (const Way& w : ways) {
                pasted += w.text;
                const std::string text = w.text;
                steps.push_back(act([text] { Gtk::Clipboard::get()->set_text(text); }));
                steps.push_back([text] { return Gtk::Clipboard::get()->wait_for_text() == text; });
                steps.push_back(xdo_step(w.keys));
                steps.push_back([pasted] { return typed_line() == pasted; });
                steps.push_back(wait_frames(5));
            }
            // The keyboard is as it was: "x" types a letter ("X" positionally, without shift).
            steps.push_back(xdo_step("keydown x"));
            steps.push_back([pasted] { return typed_line().size() > pasted.size(); });
            steps.push_back(xdo_step("keyup x"));
            steps.push_back(wait_frames(5));
            std::string line;
            steps.push_back(act([&line] { line = typed_line(); }));
            bool done = false;
            memory_reload_firmware();
            const int status = run_gui(dir_, args, steps, done, 60);
            firmware_set_override_dir("");
            memory_reload_firmware();
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(done) << screen_text();
            EXPECT_EQ(line, pasted + (mapping ? "x" : "X")) << screen_text();
        }
    }
}

} // namespace
