// SPDX-License-Identifier: GPL-3.0-or-later
// The machine configuration dialog, driven through its own widgets in a real GTK window:
// which changes restart the machine and which take effect at once, the enabling rules, the
// clock range, the start-up pattern and the custom ROM files.
// video/palette.h comes before GTK: GLib defines a CLAMP macro of its own.
#include "video/palette.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/cpu.h"
#include "dialog_test_util.h"
#include "host/gtk/dialog_config.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"

namespace fs = std::filesystem;
using dialog_test::find;
using dialog_test::when_shown;

namespace {

// when_shown finds the dialog by this title, so it has to match the window's own title exactly.
constexpr const char* TITLE = "Machine configuration";

// Gives each test a known machine and one way through the dialog: run_config picks the running
// configuration, mark_running_machine leaves traces in it, run_dialog works the widgets and closes
// the window, and restarted tells whether the traces are gone.
class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GTK();
        // The seam, the start-up pattern and the engine flag are globals shared by the whole
        // process. The tests rely on these starting values: pattern 0 is what Cancel has to
        // preserve, and engine 0 makes a later 1 a real change.
        host = HostSeam{};
        host.status_text = [](const char*) {};
        machine_init();
        memory_set_startup_pattern(0);
        g_bCycleBasedEngine = 0;
    }
    void TearDown() override {
        host = HostSeam{};
        // CancelChangesNothing installs a hook that writes to one of its own locals. That local is
        // gone by now, so the hook must not outlive the test.
        ui_config_applied = nullptr;
    }

    // Makes configuration `index` the running one, restarted.
    static void run_config(uint32_t index) {
        // The index and the record passed on the next line must name the same configuration, since
        // the dialog's outcome is checked against both.
        active_machine_cfg = index;
        machine_change_cfg(&machine_cfg[index], 1);
    }

    // Marks the running machine, so that a restart shows: the processor somewhere in the
    // program, a byte in RAM.
    static void mark_running_machine() {
        // Both values must differ from what a restart leaves. A start-up pattern of 85 (0x55)
        // would refill RAM with the marker itself and hide the restart.
        z80_state.pc = 0x1234;
        memory[0x5000] = 0x55;
    }
    // True when both traces are gone. If just one of them changed this is still false, so a test
    // that must prove nothing was touched also checks the two values themselves.
    static bool restarted() { return z80_state.pc == 0 && memory[0x5000] != 0x55; }

    // Opens the dialog, lets `act` set its widgets, then presses `button` ("ok" or "cancel").
    int run_dialog(std::function<void(Gtk::Window&)> act, const char* button = "ok") {
        // The callback is registered before the dialog opens, because ui_machine_config does not
        // return until the dialog is closed. The tests expect 1 from it for OK and 0 for Cancel.
        Gtk::Window parent;
        auto ran = when_shown(TITLE, [act, button](Gtk::Window& w) {
            act(w);
            if (Gtk::Button* b = find<Gtk::Button>(w, button)) {
                b->clicked();
            } else {
                // Without the button nothing else here would close the dialog and the test would
                // hang, so the failure is recorded and the dialog is ended with a Cancel response.
                ADD_FAILURE() << "no button " << button;
                dynamic_cast<Gtk::Dialog&>(w).response(Gtk::RESPONSE_CANCEL);
            }
        });
        int result = ui_machine_config(parent);
        // Shows that the widgets were really worked; the result alone does not tell whether the
        // callback ran.
        EXPECT_TRUE(*ran);
        return result;
    }

    static Gtk::ComboBoxText& list(Gtk::Window& w, const char* name) {
        auto* c = find<Gtk::ComboBoxText>(w, name);
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    static void set_text(Gtk::Window& w, const char* name, const char* text) {
        // Goes to the combo box's entry and not to a row, so a test can type text that the list
        // does not offer, such as "fast" for the clock.
        list(w, name).get_entry()->set_text(text);
    }
    static void choose_custom(Gtk::Window& w) { find<Gtk::RadioButton>(w, "custom")->set_active(true); }
};

} // namespace

TEST_F(ConfigDialog, PaletteAloneRecoloursWithoutRestart) {
    run_config(CUSTOM_CONFIG);
    // Row 1 is a change only if palette 0 is in use now.
    ASSERT_EQ(current_pal_index, 0u);
    // Colour 4 at three bytes a colour begins at 4 * 3 = 12. The bytes are copied because the
    // dialog changes cgpalette in place.
    uint8_t southern[3] = {cgpalette[12], cgpalette[13], cgpalette[14]};
    mark_running_machine();
    ASSERT_EQ(run_dialog([](Gtk::Window& w) { list(w, "palette").set_active(1); }), 1);
    EXPECT_FALSE(restarted());
    // restarted() is already false when one trace survives; these two lines require both to
    // survive.
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(memory[0x5000], 0x55);
    EXPECT_EQ(current_pal_index, 1u);
    EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].palette, 1u);
    EXPECT_NE(0, std::memcmp(southern, &cgpalette[12], 3)) << "colour 4 changed";
}

TEST_F(ConfigDialog, CharacterSetEngineAndPatternTakeEffectWithoutRestart) {
    run_config(CUSTOM_CONFIG);
    mark_running_machine();
    ASSERT_EQ(run_dialog([](Gtk::Window& w) {
                  list(w, "char-rom").set_active(1);
                  find<Gtk::CheckButton>(w, "cycle-based")->set_active(true);
                  // AnotherModelRestartsTheMachine types the same pattern along with a new model
                  // and gets RAM refilled. Here the pattern is taken over while the machine runs
                  // on.
                  set_text(w, "pattern", "32");
              }),
              1);
    EXPECT_FALSE(restarted());
    EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].char_rom, 1u);
    EXPECT_EQ(g_bCycleBasedEngine, 1u);
    EXPECT_EQ(memory_get_startup_pattern(), 32u);
}

TEST_F(ConfigDialog, AnotherModelRestartsTheMachine) {
    run_config(0);
    mark_running_machine();
    ASSERT_EQ(run_dialog([](Gtk::Window& w) {
                  // The row number in the model list is also the index into machine_cfg, so row 2
                  // must end up as active_machine_cfg 2.
                  list(w, "model").set_active(2);
                  set_text(w, "pattern", "32");
              }),
              1);
    EXPECT_EQ(active_machine_cfg, 2u);
    EXPECT_TRUE(restarted());
    // Goes from the marker 0x55 to 32, which works only if the new pattern is stored before the
    // restart fills RAM. In the other order the byte would be 0, the pattern from SetUp.
    EXPECT_EQ(memory[0x5000], 32) << "RAM refilled with the new start-up pattern";
    EXPECT_EQ(current_pal_index, 1u) << "the North model's palette";
}

TEST_F(ConfigDialog, SixteenKilobytesRestartWithUpperRamGone) {
    run_config(CUSTOM_CONFIG);
    mark_running_machine();
    ASSERT_EQ(run_dialog([](Gtk::Window& w) { list(w, "ram").set_active(0); }), 1);
    EXPECT_TRUE(restarted());
    EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].ram, 0u);
    EXPECT_EQ(memory_get_active_setup(), 0u);
    // Uses mem_write and mem_read, which follow the memory map, where indexing memory[] would
    // bypass it. With 16 KB, 0x9000 must not keep a written byte, while 0x7000 still does.
    mem_write(0x9000, 0x42);
    EXPECT_NE(mem_read(0x9000), 0x42);
    mem_write(0x7000, 0x42);
    EXPECT_EQ(mem_read(0x7000), 0x42);
}

TEST_F(ConfigDialog, ChoosingTheSameRamSizeAgainNeedsNoRestart) {
    // The custom record starts as a copy of a standard one, whose RAM code is 2 (32 KB).
    run_config(CUSTOM_CONFIG);
    ASSERT_EQ(machine_cfg[CUSTOM_CONFIG].ram, 2u);
    mark_running_machine();
    std::string shown;
    ASSERT_EQ(run_dialog([&](Gtk::Window& w) {
                  shown = list(w, "ram").get_active_text();
                  // Moves away and back, so the list reports changes though the final choice is
                  // the old one. The row for 32 KB is 1 but the record holds code 2: comparing row
                  // with code would see a difference and restart for nothing.
                  list(w, "ram").set_active(0);
                  list(w, "ram").set_active(1);
              }),
              1);
    EXPECT_EQ(shown, "32 kbyte");
    EXPECT_FALSE(restarted());
    // Setup 0 is the 16 KB one, so passing through row 0 must not have left it active.
    EXPECT_NE(memory_get_active_setup(), 0u);
}

TEST_F(ConfigDialog, CustomClockOnlyWithinRange) {
    run_config(CUSTOM_CONFIG);
    struct Row {
        const char* typed;
        uint64_t expected;
    };
    // The rows build on each other: a refused entry leaves the clock of the row before. 40000 is
    // too low and keeps 2216750; 100000001 is one above the highest value and keeps 4000000;
    // "fast" is no number and keeps 50000. Reordering the rows changes the expected values.
    const Row rows[] = {
        {"40000", 2216750},     {"4000000", 4000000}, {"100000001", 4000000},
        {"100000000", 100000000}, {"50000", 50000},   {"fast", 50000},
        {"2215200", 2215200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // The result is 1 for refused text too: OK still closes the dialog and the old clock
        // stays.
        ASSERT_EQ(run_dialog([&](Gtk::Window& w) { set_text(w, "clock", row.typed); }), 1);
        // The running processor and the stored record must agree, otherwise the next restart would
        // change the speed.
        EXPECT_EQ(z80_state.clock, row.expected);
        EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].cpu_clock, row.expected);
    }
}

TEST_F(ConfigDialog, StandardModelRunsAtItsOwnClock) {
    run_config(CUSTOM_CONFIG);
    // Sets the running clock and, on the next line, the custom record, so that the machine stands
    // at 4000000 Hz before the standard model is chosen. The running clock must then fall to
    // 2216750 while the record keeps its value.
    machine_set_main_clock(4000000);
    machine_cfg[CUSTOM_CONFIG].cpu_clock = 4000000;
    ASSERT_EQ(run_dialog([](Gtk::Window& w) {
                  find<Gtk::RadioButton>(w, "standard")->set_active(true);
                  list(w, "model").set_active(1);
              }),
              1);
    EXPECT_EQ(active_machine_cfg, 1u);
    EXPECT_EQ(z80_state.clock, 2216750u);
    EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].cpu_clock, 4000000u) << "the custom clock is kept";
}

TEST_F(ConfigDialog, StartupPatternText) {
    struct Row {
        const char* typed;
        uint32_t expected;
    };
    // "Random" is matched with its capital and gives all bits set. Other text is read as a number
    // from its leading digits: "7 bytes" gives 7, while "abc" and "random" have none and give 0.
    const Row rows[] = {{"Random", 0xFFFFFFFFu}, {"255", 255}, {"7 bytes", 7}, {"abc", 0},
                        {"random", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        ASSERT_EQ(run_dialog([&](Gtk::Window& w) { set_text(w, "pattern", row.typed); }), 1);
        EXPECT_EQ(memory_get_startup_pattern(), row.expected);
    }
    std::string shown;
    // The last row, "random", left the pattern at 0, so the reopened dialog must show "0" and not
    // the text that was typed.
    run_dialog([&](Gtk::Window& w) { shown = list(w, "pattern").get_entry()->get_text(); },
               "cancel");
    EXPECT_EQ(shown, "0");
    // 300 is beyond a byte's 0 to 255, and the dialog shows such a value as "Random", not as a
    // number.
    memory_set_startup_pattern(300);
    run_dialog([&](Gtk::Window& w) { shown = list(w, "pattern").get_entry()->get_text(); },
               "cancel");
    EXPECT_EQ(shown, "Random");
}

TEST_F(ConfigDialog, CancelChangesNothing) {
    run_config(0);
    mark_running_machine();
    bool applied = false;
    // The hook's lambda captures nothing, so it reaches the local through this static pointer,
    // which is set anew on each run of the test.
    static bool* flag;
    flag = &applied;
    ui_config_applied = [] { *flag = true; };
    EXPECT_EQ(run_dialog(
                  [](Gtk::Window& w) {
                      // Each step here would show in one of the checks below if Cancel let it
                      // through; choosing Custom, for one, would move active_machine_cfg away from
                      // 0.
                      choose_custom(w);
                      list(w, "palette").set_active(1);
                      list(w, "ram").set_active(0);
                      set_text(w, "clock", "4000000");
                      set_text(w, "pattern", "Random");
                  },
                  "cancel"),
              0);
    EXPECT_FALSE(applied);
    EXPECT_EQ(active_machine_cfg, 0u);
    EXPECT_FALSE(restarted());
    EXPECT_EQ(machine_cfg[CUSTOM_CONFIG].palette, 0u);
    EXPECT_EQ(z80_state.clock, 2216750u);
    EXPECT_EQ(memory_get_startup_pattern(), 0u);

    // OK with nothing changed still calls the hook. This also proves that the hook was connected,
    // without which the false after Cancel would mean little.
    EXPECT_EQ(run_dialog([](Gtk::Window&) {}), 1);
    EXPECT_TRUE(applied) << "OK tells the preferences code";
}

TEST_F(ConfigDialog, EnablingFollowsTheRadiosAndTheCustomEntries) {
    run_config(1);
    struct State {
        bool model, basic, palette, clock, basic_file, char_file, pattern, cycle;
    };
    // get_sensitive reads a widget's own flag, not that of its parents, so the dialog has to grey
    // each control itself and not just a box around them. The values follow the order of State's
    // fields, and basic_file needs both the Browse button and the path entry to be enabled.
    auto read = [](Gtk::Window& w) {
        return State{list(w, "model").get_sensitive(),
                     list(w, "basic-rom").get_sensitive(),
                     list(w, "palette").get_sensitive(),
                     list(w, "clock").get_sensitive(),
                     find<Gtk::Button>(w, "basic-rom-browse")->get_sensitive() &&
                         find<Gtk::Entry>(w, "basic-rom-path")->get_sensitive(),
                     find<Gtk::Button>(w, "char-rom-browse")->get_sensitive(),
                     list(w, "pattern").get_sensitive(),
                     find<Gtk::CheckButton>(w, "cycle-based")->get_sensitive()};
    };
    State standard{}, custom{}, custom_basic_file{};
    int model_shown = -1;
    ASSERT_EQ(run_dialog([&](Gtk::Window& w) {
                  model_shown = list(w, "model").get_active_row_number();
                  standard = read(w);
                  choose_custom(w);
                  // Row 0 is an ordinary ROM and row 3 the custom file. Setting row 0 first makes
                  // the "custom" reading independent of what the record held before.
                  list(w, "basic-rom").set_active(0);
                  custom = read(w);
                  list(w, "basic-rom").set_active(3);
                  custom_basic_file = read(w);
                  // Leaves the custom file row before OK is pressed, so the test does not end with
                  // that choice selected.
                  list(w, "basic-rom").set_active(1);
                  // Back to standard: the model shown before Custom was chosen.
                  find<Gtk::RadioButton>(w, "standard")->set_active(true);
              }),
              1);
    EXPECT_EQ(model_shown, 1);
    EXPECT_TRUE(standard.model);
    EXPECT_FALSE(standard.basic || standard.palette || standard.clock || standard.basic_file);
    EXPECT_TRUE(standard.pattern && standard.cycle);
    EXPECT_FALSE(custom.model);
    EXPECT_TRUE(custom.basic && custom.palette && custom.clock && custom.pattern && custom.cycle);
    EXPECT_FALSE(custom.basic_file || custom.char_file);
    EXPECT_TRUE(custom_basic_file.basic_file);
    // Choosing a custom BASIC file must not enable the file controls of the character ROM.
    EXPECT_FALSE(custom_basic_file.char_file);
    EXPECT_EQ(active_machine_cfg, 1u);
}

TEST_F(ConfigDialog, CustomBasicRomFileIsLoadedAtTheRestart) {
    // The process number in the name keeps test runs at the same time from sharing the file.
    fs::path rom = fs::temp_directory_path() / ("prismora-config-rom-" + std::to_string(getpid()));
    {
        // The stream's own block closes it, and so writes out its last bytes, before the dialog
        // reads the file.
        std::ofstream out(rom, std::ios::binary);
        // Only the low byte of i * 7 is kept. Address 1 holds 7, and address 0x100 holds 0x700 cut
        // to a byte, which is 0; the contents repeat every 256 bytes.
        for (int i = 0; i < 16384; ++i) out.put(static_cast<char>(i * 7));
    }
    run_config(CUSTOM_CONFIG);
    mark_running_machine();
    ASSERT_EQ(run_dialog([&](Gtk::Window& w) {
                  list(w, "basic-rom").set_active(3);
                  find<Gtk::Entry>(w, "basic-rom-path")->set_text(rom.string());
              }),
              1);
    EXPECT_TRUE(restarted());
    EXPECT_EQ(memory_get_basic_rom_path(), rom.string());
    EXPECT_EQ(mem_read(0x0001), 7);
    EXPECT_EQ(mem_read(0x0100), static_cast<uint8_t>(0x100 * 7));

    // The same file again: nothing to restart for.
    mark_running_machine();
    ASSERT_EQ(run_dialog([](Gtk::Window&) {}), 1);
    EXPECT_FALSE(restarted());
    // The file has to last until here, since the second dialog run still has its path selected.
    fs::remove(rom);
}

// The standard model is described with its units; the clock and the pattern say theirs.
TEST_F(ConfigDialog, ValuesComeWithTheirUnits) {
    // A standard model has to be running, because the model note is empty while Custom is chosen.
    run_config(0);
    std::string model, unit, hint;
    run_dialog(
        [&](Gtk::Window& w) {
            model = find<Gtk::Label>(w, "model-note")->get_text();
            unit = find<Gtk::Label>(w, "clock-unit")->get_text();
            hint = find<Gtk::Label>(w, "pattern-hint")->get_text();
        },
        "cancel");
    EXPECT_EQ(unit, "Hz");
    EXPECT_NE(hint.find("0 to 255"), std::string::npos) << hint;
    EXPECT_NE(model.find("32 KB RAM, processor at 2216750 Hz, 50 Hz picture"), std::string::npos)
        << model;
}

// A ROM whose file is not installed says so beside its choice, with the folder it is looked
// for in; once the file is there, nothing is said. A custom file says what is wrong with it.
TEST_F(ConfigDialog, AMissingRomSaysSoWithItsFolder) {
    const fs::path dir = fs::temp_directory_path() / ("prismora-config-fw-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // No firmware folder but the test's own is searched.
    struct SavedVariable {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<SavedVariable> saved;
    for (const char* name : {"PRISMORA_FIRMWARE", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
        // The value is copied into a string at once, because setenv below may invalidate the
        // pointer getenv returned. The flag keeps an unset variable apart from an empty one for
        // the restoring loop.
        const char* v = std::getenv(name);
        saved.push_back({name, v != nullptr, v ? v : ""});
        setenv(name, dir.c_str(), 1);
    }
    run_config(CUSTOM_CONFIG);
    // Opens the dialog anew, collects the notes for a given custom font path and cancels. It is
    // called once with the folder empty and once with files in it, so both cases go through the
    // same steps.
    auto notes = [&](const char* custom_path) {
        std::map<std::string, std::string> got;
        run_dialog(
            [&](Gtk::Window& w) {
                // Standard comes first, because the model note has text there; choosing Custom
                // afterwards must empty it.
                find<Gtk::RadioButton>(w, "standard")->set_active(true);
                list(w, "model").set_active(0);
                got["model"] = find<Gtk::Label>(w, "model-note")->get_text();
                choose_custom(w);
                EXPECT_EQ(find<Gtk::Label>(w, "model-note")->get_text(), "");
                list(w, "basic-rom").set_active(0);
                got["basic"] = find<Gtk::Label>(w, "basic-rom-note")->get_text();
                got["tooltip"] = find<Gtk::Label>(w, "basic-rom-note")->get_tooltip_text();
                list(w, "expansion-rom").set_active(1); // no ROM: nothing to say
                got["expansion"] = find<Gtk::Label>(w, "expansion-rom-note")->get_text();
                list(w, "char-rom").set_active(3);
                // The note is read straight after the text is set, so it has to follow the entry
                // itself and not wait for OK.
                find<Gtk::Entry>(w, "char-rom-path")->set_text(custom_path);
                got["charset"] = find<Gtk::Label>(w, "char-rom-note")->get_text();
            },
            "cancel");
        return got;
    };
    std::map<std::string, std::string> got = notes("/nowhere/font.fnt");
    EXPECT_NE(got["basic"].find("Not installed: cgromv1.rom is looked for in " + dir.string()),
              std::string::npos)
        << got["basic"];
    EXPECT_NE(got["tooltip"].find(dir.string()), std::string::npos) << got["tooltip"];
    EXPECT_NE(got["model"].find("cgromv1.rom"), std::string::npos) << got["model"];
    EXPECT_NE(got["model"].find("the Prismora open firmware runs instead"), std::string::npos);
    EXPECT_EQ(got["expansion"], "");
    EXPECT_EQ(got["charset"], "Not found: /nowhere/font.fnt");

    // Both streams are temporaries that close at the end of their statements, so the files are
    // complete when the dialog looks. The ROM has the full 16384 bytes and gets no note; the font
    // has 10 of the 2048 bytes and is reported with both numbers.
    std::ofstream(dir / "cgromv1.rom", std::ios::binary) << std::string(16384, '\0');
    std::ofstream(dir / "short.fnt", std::ios::binary) << std::string(10, '\0');
    got = notes((dir / "short.fnt").c_str());
    EXPECT_EQ(got["basic"], "");
    EXPECT_EQ(got["model"].find("Not installed"), std::string::npos) << got["model"];
    EXPECT_EQ(got["charset"], "Not used: 10 bytes, 2048 expected");

    // The environment belongs to the process, so later tests would otherwise search a folder that
    // is removed below.
    for (const SavedVariable& v : saved) {
        if (v.set)
            setenv(v.name, v.value.c_str(), 1);
        else
            unsetenv(v.name);
    }
    fs::remove_all(dir);
}

// With PRISMORA_DIALOG_SHOTS set to a folder, saves a picture of the dialog there.
TEST_F(ConfigDialog, Picture) {
    const char* dir = std::getenv("PRISMORA_DIALOG_SHOTS");
    if (!dir) GTEST_SKIP() << "set PRISMORA_DIALOG_SHOTS to a folder to save a picture";
    run_config(CUSTOM_CONFIG);
    run_dialog(
        [&](Gtk::Window& w) {
            // Lets GTK handle its waiting events, so that the window is drawn before its pixels
            // are read.
            dialog_test::drain();
            auto gdk = w.get_window();
            auto shot = Gdk::Pixbuf::create(gdk, 0, 0, gdk->get_width(), gdk->get_height());
            // A failed ASSERT leaves just this lambda; run_dialog still presses Cancel afterwards,
            // so the dialog closes.
            ASSERT_TRUE(shot);
            shot->save(std::string(dir) + "/config-dialog.png", "png");
        },
        "cancel");
}

TEST_F(ConfigDialog, TextsMnemonicsAndLists) {
    run_config(0);
    // Texts are gathered and compared after the dialog closes, so one failure lists every absent
    // text at once.
    std::vector<std::string> missing, unlinked;
    std::vector<std::string> models_listed, basic_listed, ram_listed;
    run_dialog(
        [&](Gtk::Window& w) {
            for (const char* text : {"_BASIC ROM set", "_Expansion EPROM", "_Character ROM",
                                     "_Palette", "_RAM size", "S_tartup pattern",
                                     "_CPU frequency"}) {
                auto* label = dialog_test::find_labelled<Gtk::Label>(w, text);
                if (!label) missing.push_back(text);
                else if (!label->get_mnemonic_widget()) unlinked.push_back(text);
            }
            for (const char* text : {"_Standard machine configuration",
                                     "_Custom machine configuration", "_Cycle based emulation",
                                     "_OK", "_Cancel"})
                if (!dialog_test::find_labelled<Gtk::Button>(w, text)) missing.push_back(text);
            auto texts = [](Gtk::ComboBoxText& c) {
                std::vector<std::string> out;
                auto model = c.get_model();
                for (auto row : model->children()) {
                    // Column 0 of a ComboBoxText's model holds the text that is shown.
                    Glib::ustring t;
                    row.get_value(0, t);
                    out.push_back(t);
                }
                return out;
            };
            models_listed = texts(list(w, "model"));
            basic_listed = texts(list(w, "basic-rom"));
            ram_listed = texts(list(w, "ram"));
        },
        "cancel");
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(unlinked, std::vector<std::string>{});
    // Each model by the name the status bar and /m give it.
    EXPECT_EQ(models_listed, (std::vector<std::string>{"CG NZ1 (24 rows, southern palette)",
                                                       "CG NZ2 (25 rows, southern palette)",
                                                       "CG EUR (25 rows, northern palette)"}));
    EXPECT_EQ(basic_listed.size(), 4u);
    // The custom entry must stay last of the four, at row 3, which is the row the other tests
    // select for a custom BASIC file.
    EXPECT_EQ(basic_listed.back(), "<...Use custom BASIC ROM...>");
    EXPECT_EQ(ram_listed, (std::vector<std::string>{"16 kbyte", "32 kbyte"}));
}

TEST_F(ConfigDialog, StandardFromCustomTakesTheModelShown) {
    run_config(CUSTOM_CONFIG);
    int shown = -1;
    ASSERT_EQ(run_dialog([&](Gtk::Window& w) {
                  // The custom configuration has no row of its own among the three models, so the
                  // list shows row 0.
                  shown = list(w, "model").get_active_row_number();
                  find<Gtk::RadioButton>(w, "standard")->set_active(true);
              }),
              1);
    EXPECT_EQ(shown, 0);
    // The list is not touched here, so no change of row reports a model. Switching to Standard
    // must itself take the row shown, or CUSTOM_CONFIG would stay active.
    EXPECT_EQ(active_machine_cfg, 0u) << "not the custom configuration behind a Standard radio";
}
