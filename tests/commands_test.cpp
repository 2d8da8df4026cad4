// SPDX-License-Identifier: GPL-3.0-or-later
// The commands without a window, in this process: the machine started as the front ends
// start it (emu_init, the open firmware), the commands run from the table and the key table
// as a menu entry or a key runs them, and what they change read from the machine, the files
// and the check marks' state. What only a window shows stays in tests/gui/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "host/cmdline.h"
#include "host/commands.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/host.h"
#include "host/screenshot.h"
#include "host/settings.h"
#include "host/state_slots.h"
#include "host/text_screen.h"
#include "host/view.h"
#include "input/joy_keys.h"
#include "input/vk.h"
#include "machine/machine.h"
#include "machine/autostart.h"
#include "sound/ym2149.h"
#include "test_files.h"
#include "test_programs.h"
#include "video/video_cgenie.h"

namespace fs = std::filesystem;

namespace {

std::string last_status;

std::string screen_text() { return text_screen_bytes("\n"); }

// Runs frames until `condition` holds; false when it did not within `frames`.
template <class F> bool run_until(F condition, int frames = 500) {
    for (int i = 0; i < frames; ++i) {
        if (condition()) return true;
        machine_run_frames(1);
    }
    return condition();
}

// The machine started with `args` in a folder of its own, with the open firmware, as far
// as its prompt; closed again (preferences written) at the end of the test.
class CommandsInProcess : public ::testing::Test {
protected:
    TempDir dir;

    void start(std::vector<std::string> args = {}) {
        fs::create_directories(dir.file("no-firmware"));
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        setenv("PRISMORA_FIRMWARE", dir.file("no-firmware").c_str(), 1);
        if (!fs::exists(dir.file("p.ini"))) dir.write_text("p.ini", "[Prismora]\nRunInBackground=1\n");
        host = HostSeam{};
        host.status_text = [](const char* text) { last_status = text; };
        command_window = CommandWindow{};
        args.insert(args.begin(), {"prismora", "--config", dir.file("p.ini"), "/h"});
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        CmdLine cl;
        ASSERT_EQ(cmdline_parse(static_cast<int>(argv.size()), argv.data(), cl), CMDLINE_CONTINUE);
        ASSERT_EQ(cmdline_apply(cl, CmdPhase::Early), CMDLINE_CONTINUE);
        ASSERT_EQ(emu_init(cl), CMDLINE_CONTINUE);
        started = true;
        ASSERT_TRUE(run_until([] { return screen_text().find(">") != std::string::npos; }))
            << screen_text();
    }
    void TearDown() override {
        if (started) emu_close();
        host = HostSeam{};
    }
    bool started = false;
};

TEST(CommandTable, EveryCommandHasItsText) {
    int commands = 0;
    for (int i = 0; i < command_row_count; ++i) {
        const CommandRow& row = command_rows[i];
        if (row.id <= 0) continue;
        ++commands;
        if (row.id >= IDM_ATTACH_DISK0 && row.id < IDM_ATTACH_DISK0 + 4) continue;
        EXPECT_EQ(commands_label(row.id), row.label) << row.id;
    }
    EXPECT_EQ(commands, 67); // 61 commands, the four drives counted once each way
}

// Within each menu, and along the menu bar, no two entries share a mnemonic: Alt and the
// letter, or the letter in an open menu, reaches one entry.
TEST(CommandTable, MnemonicsAreUniqueInEachMenu) {
    std::vector<std::map<char, std::string>> open(1); // the menu bar, then each open submenu
    for (int i = 0; i < command_row_count; ++i) {
        const CommandRow& row = command_rows[i];
        if (row.id == MENU_END) {
            open.pop_back();
            continue;
        }
        if (row.id == MENU_TOP) open.resize(1);
        if (!row.label) continue;
        const char* mark = std::strchr(row.label, '_');
        std::map<char, std::string>& menu = open.back();
        if (mark && mark[1]) {
            const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(mark[1])));
            EXPECT_TRUE(menu.emplace(letter, row.label).second)
                << row.label << " and " << menu[letter] << " share '" << letter << "'";
        }
        if (row.id == MENU_TOP) open.emplace_back();
        if (row.id == MENU_SUB) open.emplace_back();
    }
}

// Quick save and load (Alt+S, Alt+L) use the slots of the program started last: two programs
// of one name in different folders keep slots of their own, a slot an earlier version saved
// under the name alone still loads, and a slot whose file cannot be looked at (a link in a
// circle) is refused with the reason while the machine runs on.
TEST_F(CommandsInProcess, QuickSlotsBelongToTheProgramStartedLast) {
    using test_programs::cmd_file;
    using test_programs::message_program;
    start();
    const std::string a = dir.write("a/game.cmd", cmd_file(0x7000, message_program("FROM A")));
    const std::string b = dir.write("b/game.cmd", cmd_file(0x7000, message_program("FROM B")));
    auto start_program = [&](const std::string& path, const char* shows) {
        ASSERT_TRUE(autostart_file_completely(path.c_str()));
        ASSERT_TRUE(run_until([&] { return screen_text().find(shows) != std::string::npos; }));
    };
    const fs::path states = dir.path() / "data" / "prismora" / "states";
    const auto press = [](char key) { commands_key(VK_A + (key - 'A'), true, false, false); };

    start_program(a, "FROM A");
    press('S');
    EXPECT_EQ(last_status, "Machine state saved to slot 0 of game");
    start_program(b, "FROM B");
    press('L');
    EXPECT_EQ(last_status, "Slot 0 of game holds no machine state; it has no slots yet.");
    EXPECT_NE(screen_text().find("FROM B"), std::string::npos);
    press('S');
    start_program(a, "FROM A");
    machine_run_frames(5);
    const std::vector<std::string> two = file_names_in(states);
    ASSERT_EQ(two.size(), 2u);
    for (const std::string& name : two) EXPECT_EQ(name.rfind("game-", 0), 0u) << name;
    const fs::path a_slot = state_slot_path(0);
    const fs::path b_slot = states / (two[0] == a_slot.filename().string() ? two[1] : two[0]);

    // A's own slot 0, not B's.
    start_program(b, "FROM B");
    start_program(a, "FROM A");
    press('L');
    EXPECT_EQ(last_status, "Machine state loaded from slot 0 of game");
    machine_run_frames(2);
    EXPECT_NE(screen_text().find("FROM A"), std::string::npos);

    // The old name of slot 1 (B's state under it), read while the slot has no file of its own.
    fs::copy_file(b_slot, states / "game-1.state");
    state_slot_current = 1;
    press('L');
    EXPECT_EQ(last_status, "Machine state loaded from slot 1 of game");
    machine_run_frames(2);
    EXPECT_NE(screen_text().find("FROM B"), std::string::npos);

    // Slot 2 a link to itself.
    const std::string loop = state_slot_path(2);
    fs::create_symlink(fs::path(loop).filename(), loop);
    state_slot_current = 2;
    press('L');
    EXPECT_EQ(last_status, "Slot 2 of game cannot be read (" + loop +
                               ": Too many levels of symbolic links). The machine runs on as it "
                               "was.");
    const uint64_t cycles = z80_state.cycles;
    machine_run_frames(2);
    EXPECT_GT(z80_state.cycles, cycles);
    EXPECT_NE(screen_text().find("FROM B"), std::string::npos);
}

TEST_F(CommandsInProcess, OptionEntriesToggleTheirFlagsAndCheckMarks) {
    struct Case {
        int id;
        uint32_t* flag;
    };
    const Case cases[] = {
        {IDM_DBLSCAN, &g_bDblScan},
        {IDM_KEYMAPPING, &g_KeyMapping},
        {IDM_TIMER, &g_Timer},
        {IDM_SAVE_VIDEO_RAM, &save_video_ram_w_screenshot},
        {IDM_JOY_KEYPAD, &joy_keys.keypad},
        {IDM_JOY_CURSOR, &joy_keys.cursor},
        {IDM_JOY_WASD, &joy_keys.wasd},
        {IDM_SMOOTH_SCALING, &view.smooth_scaling},
        {IDM_INTEGER_SCALING, &view.integer_scaling},
    };
    start();
    for (const Case& c : cases) {
        const uint32_t before = *c.flag;
        EXPECT_EQ(commands_checked(c.id), before != 0) << c.id;
        ASSERT_TRUE(commands_run(c.id)) << c.id;
        EXPECT_EQ(*c.flag != 0, before == 0) << c.id;
        EXPECT_EQ(commands_checked(c.id), before == 0) << c.id;
        commands_run(c.id);
        EXPECT_EQ(*c.flag != 0, before != 0) << c.id;
        EXPECT_EQ(commands_checked(c.id), before != 0) << c.id;
    }
}

TEST_F(CommandsInProcess, TvBlurMakesTheThirtyTwoBitPicture) {
    start();
    ASSERT_EQ(g_CompositeBlur, 0u);
    commands_run(IDM_TV_BLUR);
    EXPECT_EQ(g_CompositeBlur, 66u);
    EXPECT_TRUE(commands_checked(IDM_TV_BLUR));
    EXPECT_EQ(dib_bits_per_pixel(canvas), 32u);
    commands_run(IDM_TV_BLUR);
    EXPECT_EQ(g_CompositeBlur, 0u);
    EXPECT_EQ(dib_bits_per_pixel(canvas), 8u);
}

// F9 writes the disassembly to dazu_disass.txt in the current folder and says so; when the
// file cannot be written the status bar says that instead, and an earlier dump stays.
TEST_F(CommandsInProcess, F9ReportsWhetherTheDisassemblyDumpWasWritten) {
    start();
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    commands_key(VK_F1 + 8, false, false);
    const std::string written = last_status;
    // A folder in the file's place: the dump cannot be put there.
    fs::remove(dir.file("dazu_disass.txt"));
    fs::create_directories(dir.path() / "dazu_disass.txt" / "keep");
    commands_key(VK_F1 + 8, false, false);
    const std::string refused = last_status;
    fs::current_path(before);
    EXPECT_EQ(written, "Disassembly dump to: " + dir.path().string());
    EXPECT_EQ(refused, "Could not write the disassembly dump " + dir.path().string() +
                           "/dazu_disass.txt: it is a folder; it is left as it is");
    EXPECT_TRUE(fs::exists(dir.path() / "dazu_disass.txt" / "keep"));
}

TEST_F(CommandsInProcess, F6WritesNumberedScreenshotsNextToTheLastLoadedFile) {
    const std::string bas = dir.write_text("prog.bas", "10 PRINT 1\r");
    start({bas});
    EXPECT_EQ(last_file_name, dir.file("prog"));
    commands_key(VK_F1 + 5, false, false);
    commands_key(VK_F1 + 5, false, false);
    std::vector<std::string> shots;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".gif") shots.push_back(e.path().filename().string());
    std::sort(shots.begin(), shots.end());
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0], "prog0000.gif");
    EXPECT_EQ(shots[1], "prog0001.gif");
}

TEST_F(CommandsInProcess, ResetGoesWithItsScreenshotNameAndRestartStartsTheFirmwareAgain) {
    // F11 is the reset button (the screenshot name goes with it); after a blanked screen, the
    // graphics mode and a tone, Shift+F11, Restart, starts the machine as from power-on: the
    // latch in text mode, the sound generator silent, the time since power-on from zero, and
    // the firmware's banner back.
    auto banner = [] { return screen_text().find("Prismora open firmware") != std::string::npos; };
    start();
    last_file_name = "shot";
    commands_key(VK_F1 + 10, false, false);
    EXPECT_EQ(last_file_name, "");
    uint8_t* screen = video_get_screen_ram();
    for (uint32_t i = 0; i < video_get_rows() * video_get_columns(); ++i) screen[i] = ' ';
    EXPECT_FALSE(banner());
    machine_run_frames(2);
    z80_out(0xFF, 0x20);                 // graphics
    z80_out(0xF8, 8), z80_out(0xF9, 15); // channel A at full volume
    ASSERT_EQ(video_mode, 0x20u);
    ASSERT_GT(machine_cycles_since_power_on(), 0u);
    commands_key(VK_F1 + 10, false, true);
    EXPECT_EQ(video_mode, 0u);
    EXPECT_EQ(ay.tone[0].volume, 0);
    EXPECT_EQ(machine_cycles_since_power_on(), 0u);
    EXPECT_TRUE(run_until(banner)) << screen_text();
}

} // namespace
