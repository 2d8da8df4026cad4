// SPDX-License-Identifier: GPL-3.0-or-later
// Help > Keyboard on the running desktop, in this process (the X server's US layout): the
// picture drawn for both mappings with every key of the matrix on it, its host keys those of
// the key tables, named as the layout prints them.
#include <gtest/gtest.h>

#include <set>

#include "commands_test_util.h"
#include "host/gtk/dialog_keyboard.h"
#include "input/joy_keys.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"

using namespace commands_test;

namespace {

class CommandsKeyboardHelp : public CommandsTest {
protected:
    CommandsKeyboardHelp() : CommandsTest("commands-keyboard-help") {}
};

// The label must match exactly, line break included for keys with two lines, as in "MOD\nSEL".
// Where a label occurs more than once, the first drawn key with it is returned.
const KeyHelp* drawn_key(const char* label) {
    for (const KeyHelp& k : ui_keyboard_help_drawn())
        if (std::string(k.key->label) == label) return &k;
    return nullptr;
}

// What the picture shows of a key: its host key and the shifted one, or its note.
std::string shown(const char* label) {
    // A missing key gives a text of its own instead of a null dereference, so a wrong label shows
    // up as a readable mismatch.
    const KeyHelp* k = drawn_key(label);
    if (!k) return "(not drawn)";
    // The bar is there even when no shifted key is named: "Home|" is Home alone, "2|Shift+'" has
    // both. A note replaces both names and stands in parentheses.
    return k->note.empty() ? k->plain + "|" + k->shifted : "(" + k->note + ")";
}

TEST_F(CommandsKeyboardHelp, BothMappingsAreDrawnFromTheKeyTables) {
    // Compares positions, row * 8 + bit, so row 6 bit 5 is 53. Being sets, they count a position
    // once even if several drawn keys share it, and they catch a key too many as well as one left
    // out.
    auto every_matrix_key_drawn = [] {
        std::set<int> want, got;
        for (int pos = 0; pos < 64; ++pos)
            if (kb_matrix[pos]) want.insert(pos);
        for (const KeyHelp& k : ui_keyboard_help_drawn()) got.insert(k.key->row * 8 + k.key->bit);
        EXPECT_EQ(got, want);
    };
    // Checked together with the exit status at the end, because the expectations inside the steps
    // prove nothing if the steps were not run to the end.
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] {
             gui_command(IDM_KEYBOARD_HELP);
             ASSERT_NE(dialog_test::window_titled("Keyboard"), nullptr);
             EXPECT_EQ(ui_keyboard_help_mapping(), keyboard_mapping == 1 ? 1u : 0u)
                 << "it opens on the active mapping";
             // Chosen explicitly, so that the checks of the next step do not depend on which
             // mapping was active.
             ui_keyboard_help_show_mapping(0);
         }),
         wait_for([] { return !ui_keyboard_help_drawn().empty(); }), act([&] {
             every_matrix_key_drawn();
             for (const KeyHelp& k : ui_keyboard_help_drawn()) {
                 std::string want = gtk_key_name(kb_matrix[k.key->row * 8 + k.key->bit]);
                 // The matrix table holds one host key for a position; the second one for this key
                 // has to be added here.
                 if (k.key->row == 6 && k.key->bit == 5) want += " or Backspace";
                 EXPECT_EQ(k.plain, want) << k.key->label;
             }
             // Fixed texts beside the loop above: the loop takes its names from gtk_key_name
             // itself, so it would not notice a wrong name.
             EXPECT_EQ(shown("CLEAR"), "Home|");
             EXPECT_EQ(shown("MOD\nSEL"), "Insert|");
             EXPECT_EQ(shown("RPT"), "Tab|");
             EXPECT_EQ(shown(":\n*"), "'|") << "the quote key, where a US keyboard has it";
             // The other mapping, as its button does.
             Gtk::Window* w = dialog_test::window_titled("Keyboard");
             dialog_test::find<Gtk::RadioButton>(*w, "symbolic")->set_active(true);
             EXPECT_EQ(ui_keyboard_help_mapping(), 1u);
         }),
         wait_for([] { return !ui_keyboard_help_drawn().empty(); }), act([&] {
             every_matrix_key_drawn();
             for (const KeyHelp& k : ui_keyboard_help_drawn()) {
                 // Row 7 is not compared with the map, but every_matrix_key_drawn() has already
                 // required its keys to be in the picture.
                 if (k.key->row == 7) continue;
                 const int pos = k.key->row * 8 + k.key->bit;
                 // The map has two halves of 64: position 53 has its plain character's host key at
                 // 53 and its shifted one's at 117. The low byte is the host key and the bits in
                 // 0x700 are modifiers, so 0x41 with 0x141 counts as one key, while 0x141 with
                 // 0x441 differs by 0x500 and is named twice.
                 const int32_t plain = symbolic_key_map[pos], shifted = symbolic_key_map[64 + pos];
                 // One host key for both characters, with and without Shift: named alone.
                 if (plain >= 0 && shifted >= 0 && (plain & 0xFF) == (shifted & 0xFF) &&
                     ((plain ^ shifted) & 0x700) == 0x100) {
                     EXPECT_EQ(k.plain, gtk_key_name(plain & 0xFF)) << k.key->label;
                     EXPECT_EQ(k.shifted, "") << k.key->label;
                 } else {
                     EXPECT_EQ(k.plain, keyhelp_combination(plain, gtk_key_name)) << k.key->label;
                     EXPECT_EQ(k.shifted, keyhelp_combination(shifted, gtk_key_name)) << k.key->label;
                 }
             }
             struct Case {
                 const char* label;
                 const char* shown;
             } cases[] = {
                 {":\n*", "Shift+;|Shift+8"}, {"@", "Shift+2|"},      {"0", "0|"},
                 {"2\n\"", "2|Shift+'"},      {"-\n=", "-|="},         {"A", "A|"},
                 {"CLEAR", "Home|"},          {"\u2190", "Backspace|"}, {"F3", "F3|"},
                 {"SHIFT", "(with a shifted character)"},               {"CTRL", "(none)"},
                 {"MOD\nSEL", "(none)"},
             };
             for (const Case& c : cases) EXPECT_EQ(shown(c.label), c.shown) << c.label;
             ui_keyboard_help_hide();
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
}

// Options > Joysticks on the keyboard: the entries switch the groups and are kept; the help
// shows the keys a joystick has and says which keys the joysticks are on.
TEST_F(CommandsKeyboardHelp, TheJoysticksOnTheKeyboardAreShownInTheHelp) {
    bool done = false;
    int status = run_gui(
        dir_, {"/h"},
        {firmware_ready(), act([] {
             // The entry is a switch, so activating it turns the group on only if it was off
             // before.
             EXPECT_FALSE(menubar_checked(IDM_JOY_WASD));
             menubar_activate(IDM_JOY_WASD);
             EXPECT_EQ(joy_keys.wasd, 1u);
             EXPECT_TRUE(menubar_checked(IDM_JOY_WASD));
             gui_command(IDM_KEYBOARD_HELP);
             ui_keyboard_help_show_mapping(0);
         }),
         wait_for([] { return !ui_keyboard_help_drawn().empty(); }), act([] {
             EXPECT_EQ(shown("W"), "(joystick 1)");
             EXPECT_EQ(shown("D"), "(joystick 1)");
             // E lies between the joystick's keys but is not one of them, so it must keep its
             // ordinary name.
             EXPECT_EQ(shown("E"), "E|");
             EXPECT_EQ(shown("CTRL"), "Right Ctrl|") << "Left Ctrl is joystick 1's fire";
             Gtk::Window* w = dialog_test::window_titled("Keyboard");
             ASSERT_NE(w, nullptr);
             const std::string legend = dialog_test::find<Gtk::Label>(*w, "keyboard-legend")->get_text();
             EXPECT_NE(legend.find("Joystick 1 on W A S D; Left Ctrl fire."), std::string::npos) << legend;
             ui_keyboard_help_hide();
         })},
        done);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(done);
    // Read after run_gui() has returned, to see what the run left on disk. The keypad entry shows
    // that switching one group did not switch the other.
    std::ifstream ini(dir_ / "p.ini");
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("Joystick1Keys=1"), std::string::npos) << text;
    EXPECT_NE(text.find("JoystickKeypad=0"), std::string::npos) << text;
}

// The man page's table of the keys is the help's picture in words, on a US layout: one row a
// key, its host key in the positional and in the symbolic mapping.
std::string man_cell(std::string text) {
    // In roff a leading \& prints nothing but keeps a label that starts with a dot or a quote from
    // being read as a request. A backslash becomes \e, and a line break becomes a space because it
    // would end the table row: ":\n*" gives "\&: *".
    std::string out = "\\&";
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

std::string man_table() {
    std::vector<KeyHelp> positional = keyhelp_keys(0, gtk_key_name);
    std::vector<KeyHelp> symbolic = keyhelp_keys(1, gtk_key_name);
    std::string out;
    std::set<std::string> seen;
    for (size_t i = 0; i < positional.size(); ++i) {
        // The two lists are paired by index, which needs keyhelp_keys() to give the same keys in
        // the same order for both mappings.
        const KeyHelp &p = positional[i], &s = symbolic[i];
        if (!seen.insert(p.key->label).second) continue; // SHIFT once
        std::string sym = s.note.empty() ? s.plain : "(" + s.note + ")";
        // With plain "2" and shifted "Shift+'" the cell reads "2 (shifted: Shift+')"; without a
        // plain name it starts at the parenthesis.
        if (!s.shifted.empty()) sym += (sym.empty() ? "" : " ") + std::string("(shifted: ") + s.shifted + ")";
        out += man_cell(p.key->label) + "\t" + man_cell(p.plain) + "\t" + man_cell(sym) + "\n";
    }
    return out;
}

TEST_F(CommandsKeyboardHelp, TheManPageTableIsTheKeyTables) {
    std::string want;
    bool done = false;
    // The table is built in a step of the running program, since the key names come from the
    // desktop's keyboard layout.
    int status = run_gui(dir_, {"/h"}, {firmware_ready(), act([&] { want = man_table(); })}, done);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(done);
    std::ifstream in(PRISMORA_SOURCE_DIR "/data/prismora.1");
    std::string page((std::istreambuf_iterator<char>(in)), {});
    // Has to match the page byte for byte, tabs included; the line with "_" is the rule that tbl
    // draws under the heading.
    const std::string start = "Machine key\tPositional\tSymbolic (US layout)\n_\n";
    const size_t from = page.find(start);
    ASSERT_NE(from, std::string::npos) << "the man page has no table of the keys";
    // Searched from the heading on, so that the end of an earlier table is not taken.
    const size_t to = page.find(".TE", from);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(page.substr(from + start.size(), to - from - start.size()), want)
        << "the table the man page should hold:\n" << want;
}

} // namespace
