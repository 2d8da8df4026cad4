// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences across restarts of the desktop window, in this process: a custom
// configuration chosen in the dialog comes back exactly, what the command line sets holds for
// its run only while what the user chooses in the window is kept, and /m<n> runs its model.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "commands_test_util.h"
#include "core/cpu.h"
#include "host/display.h"
#include "host/gtk/timer.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "video/video_cgenie.h"

using namespace commands_test;
using dialog_test::find;

namespace {

std::map<std::string, std::string> read_values(const fs::path& p) {
    std::ifstream in(p);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '[') values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::vector<uint8_t> write_bytes(const fs::path& p, std::vector<uint8_t> bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

class PreferencesWindow : public CommandsTest {
protected:
    PreferencesWindow() : CommandsTest("preferences-window") {}

    // The ini file as the tests start it: running in the background (no window manager gives
    // the focus), sound off, and `extra` lines.
    void write_ini(const std::string& extra = "") {
        std::ofstream(dir_ / "p.ini") << "[Prismora]\nRunInBackground=1\nSound=0\n" << extra;
    }
    std::map<std::string, std::string> ini() { return read_values(dir_ / "p.ini"); }
};

// What a run with a custom configuration is made of, as the machine holds it.
struct CustomRun {
    uint32_t active, basic_rom, char_rom, ram_code, ram_setup;
    std::string basic_path, char_path, model;
    bool rom_is_file, charset_is_file, wrote_above_16k;
    std::string dialog_basic_path, dialog_char_path;
    int dialog_ram;
    bool operator==(const CustomRun&) const = default;
};

// A BASIC ROM of its own: writes "ROM" to the start of video RAM and 55h to 9000h, then waits.
const std::vector<uint8_t> custom_rom = {
    0x31, 0x00, 0x80,       // LD SP,8000h
    0x21, 0x00, 0x44,       // LD HL,4400h
    0x36, 'R', 0x23,        // LD (HL),'R' : INC HL
    0x36, 'O', 0x23,        // LD (HL),'O' : INC HL
    0x36, 'M',              // LD (HL),'M'
    0x3E, 0x55,             // LD A,55h
    0x32, 0x00, 0x90,       // LD (9000h),A
    0x18, 0xFE,             // JR $
};

TEST_F(PreferencesWindow, ACustomConfigurationChosenInTheDialogSurvivesARestartExactly) {
    write_ini();
    const fs::path rom_file = dir_ / "my basic.rom", char_file = dir_ / "my.fnt";
    const std::vector<uint8_t> rom = write_bytes(rom_file, custom_rom);
    std::vector<uint8_t> glyphs(2048);
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = static_cast<uint8_t>(i * 29 + 3);
    write_bytes(char_file, glyphs);

    auto running_rom = [] { return memory[0x4400] == 'R' && memory[0x4401] == 'O' && memory[0x4402] == 'M'; };
    auto observe = [&](CustomRun& r) {
        const MachineConfig& custom = machine_cfg[CUSTOM_CONFIG];
        r.active = active_machine_cfg;
        r.basic_rom = custom.basic_rom;
        r.char_rom = custom.char_rom;
        r.ram_code = custom.ram;
        r.ram_setup = memory_get_active_setup();
        r.basic_path = memory_get_basic_rom_path();
        r.char_path = video_get_custom_charset_path();
        const char* part = statusbar_get_part_text(0);
        r.model = part ? part : "";
        r.rom_is_file = std::memcmp(active_rom, rom.data(), rom.size()) == 0;
        r.charset_is_file = std::memcmp(current_charset, glyphs.data(), glyphs.size()) == 0;
        r.wrote_above_16k = memory[0x9000] == 0x55;
    };
    // The dialog as it opens, then cancelled.
    auto read_dialog = [](CustomRun& r) {
        dialog_test::when_shown("Machine configuration", [&r](Gtk::Window& w) {
            r.dialog_basic_path = find<Gtk::Entry>(w, "basic-rom-path")->get_text();
            r.dialog_char_path = find<Gtk::Entry>(w, "char-rom-path")->get_text();
            r.dialog_ram = find<Gtk::ComboBoxText>(w, "ram")->get_active_row_number();
            find<Gtk::Button>(w, "cancel")->clicked();
        });
        gui_command(IDM_CONFIG);
    };

    CustomRun first{}, second{};
    std::map<std::string, std::string> after_ok;
    bool done = false;
    int status = run_gui(
        dir_, {},
        {firmware_ready(), act([&] {
             dialog_test::when_shown("Machine configuration", [&](Gtk::Window& w) {
                 find<Gtk::RadioButton>(w, "custom")->set_active(true);
                 find<Gtk::ComboBoxText>(w, "basic-rom")->set_active(3);
                 find<Gtk::Entry>(w, "basic-rom-path")->set_text(rom_file.string());
                 find<Gtk::ComboBoxText>(w, "char-rom")->set_active(3);
                 find<Gtk::Entry>(w, "char-rom-path")->set_text(char_file.string());
                 find<Gtk::ComboBoxText>(w, "ram")->set_active(0);
                 find<Gtk::Button>(w, "ok")->clicked();
             });
             gui_command(IDM_CONFIG);
             // OK has written the configuration already.
             after_ok = ini();
         }),
         wait_for(running_rom), act([&] { observe(first); }), act([&] { read_dialog(first); })},
        done);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(done);
    EXPECT_EQ(after_ok["ActiveConfig"], "4");
    EXPECT_EQ(after_ok["CustomRomBASIC"], "3");
    EXPECT_EQ(after_ok["CustomRomChar"], "3");
    EXPECT_EQ(after_ok["CustomRamSize"], "0");
    EXPECT_EQ(after_ok["BasicROMPath"], rom_file.string());
    EXPECT_EQ(after_ok["CharROMPath"], char_file.string());
    EXPECT_EQ(after_ok["ExpansionROMPath"], "");

    const CustomRun expected{CUSTOM_CONFIG, 3, 3, 0, 0, rom_file.string(), char_file.string(),
                             "Custom", true, true, false, rom_file.string(), char_file.string(), 0};
    EXPECT_EQ(first, expected);

    status = run_gui(dir_, {},
                     {wait_for(running_rom), act([&] { observe(second); }),
                      act([&] { read_dialog(second); })},
                     done);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(done);
    EXPECT_EQ(second, first);
}

// A remembered ROM file that is gone: the machine starts on the first BASIC set and the
// status bar names the file.
TEST_F(PreferencesWindow, ARememberedRomFileThatIsGoneIsNamedAtStartUp) {
    const std::string gone = (dir_ / "gone.rom").string();
    write_ini("ActiveConfig=4\nCustomRomBASIC=3\nBasicROMPath=" + gone + "\n");
    bool done = false;
    std::string message;
    int status = run_gui(dir_, {}, {firmware_ready(), act([&] { message = status_message(); })}, done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done) << "the first set runs: " << screen_text();
    EXPECT_EQ(message.rfind("The custom BASIC ROM " + gone + " cannot be read (", 0), 0u) << message;
    EXPECT_EQ(ini()["BasicROMPath"], gone) << "kept, for when the file is back";
}

// What the command line sets holds for the run; what the user then chooses in the window is
// written, even when it is the command line's own value again.
TEST_F(PreferencesWindow, CommandLineSettingsHoldForTheRunAndTheUsersChoicesAreKept) {
    write_ini("DoubleScan=1\nCycleBasedEmulation=0\nActiveConfig=0\n");
    bool done = false;
    int status = run_gui(dir_, {"/d", "--cycle-based", "/m3"},
                         {firmware_ready(), act([] {
                              EXPECT_EQ(g_bDblScan, 0u);
                              EXPECT_EQ(g_bCycleBasedEngine, 1u);
                              EXPECT_EQ(active_machine_cfg, 2u);
                          })},
                         done);
    g_bCycleBasedEngine = 0;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    auto v = ini();
    EXPECT_EQ(v["DoubleScan"], "1");
    EXPECT_EQ(v["CycleBasedEmulation"], "0");
    EXPECT_EQ(v["ActiveConfig"], "0");

    // Double scan switched on and off again from the menu: off is the user's choice now.
    status = run_gui(dir_, {"/d"},
                     {firmware_ready(), act([] {
                          gui_command(IDM_DBLSCAN);
                          gui_command(IDM_DBLSCAN);
                          EXPECT_EQ(g_bDblScan, 0u);
                      })},
                     done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(ini()["DoubleScan"], "0");
}

// /m<n> with the custom configuration active at 25 Hz: the status bar names the standard model
// and the window paces its 50 Hz.
TEST_F(PreferencesWindow, ModelSwitchShowsItsNameAndPacesItsFrameRate) {
    write_ini("ActiveConfig=4\nCustomScreenFreq=25\n");
    bool done = false;
    std::string model;
    int64_t frame_ns = 0;
    int status = run_gui(dir_, {"/m3"},
                         {firmware_ready(), act([&] {
                              const char* part = statusbar_get_part_text(0);
                              model = part ? part : "";
                              frame_ns = timers.g_50HzFreq;
                          })},
                         done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(model, "CG EUR");
    EXPECT_EQ(frame_ns, 20000000); // 1/50 s
    EXPECT_EQ(ini()["ActiveConfig"], "4");
}

} // namespace
