// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard help's drawing and text.
#include "host/keyhelp.h"

#include "input/joy_keys.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"

// The Colour Genie's keyboard: four rows of keys with the cursor keys and the space bar
// below, the function keys in a column on the right.
const MachineKey machine_keys[] = {
    {"1\n!", 4, 1, 0, 0, 1},       {"2\n\"", 4, 2, 1, 0, 1},      {"3\n#", 4, 3, 2, 0, 1},
    {"4\n$", 4, 4, 3, 0, 1},       {"5\n%", 4, 5, 4, 0, 1},       {"6\n&", 4, 6, 5, 0, 1},
    {"7\n'", 4, 7, 6, 0, 1},       {"8\n(", 5, 0, 7, 0, 1},       {"9\n)", 5, 1, 8, 0, 1},
    {"0", 4, 0, 9, 0, 1},          {":\n*", 5, 2, 10, 0, 1},      {"-\n=", 5, 5, 11, 0, 1},
    {"BREAK", 6, 2, 12, 0, 2},

    {"CTRL", 7, 4, 0, 1, 1.5},     {"Q", 2, 1, 1.5, 1, 1},        {"W", 2, 7, 2.5, 1, 1},
    {"E", 0, 5, 3.5, 1, 1},        {"R", 2, 2, 4.5, 1, 1},        {"T", 2, 4, 5.5, 1, 1},
    {"Y", 3, 1, 6.5, 1, 1},        {"U", 2, 5, 7.5, 1, 1},        {"I", 1, 1, 8.5, 1, 1},
    {"O", 1, 7, 9.5, 1, 1},        {"P", 2, 0, 10.5, 1, 1},       {"@", 0, 0, 11.5, 1, 1},
    {"CLEAR", 6, 1, 12.5, 1, 1.5},

    {"MOD\nSEL", 7, 1, 0, 2, 1.75}, {"A", 0, 1, 1.75, 2, 1},      {"S", 2, 3, 2.75, 2, 1},
    {"D", 0, 4, 3.75, 2, 1},       {"F", 0, 6, 4.75, 2, 1},       {"G", 0, 7, 5.75, 2, 1},
    {"H", 1, 0, 6.75, 2, 1},       {"J", 1, 2, 7.75, 2, 1},       {"K", 1, 3, 8.75, 2, 1},
    {"L", 1, 4, 9.75, 2, 1},       {";\n+", 5, 3, 10.75, 2, 1},   {"ENTER", 6, 0, 11.75, 2, 2.25},

    {"SHIFT", 7, 0, 0, 3, 2.25},   {"Z", 3, 2, 2.25, 3, 1},       {"X", 3, 0, 3.25, 3, 1},
    {"C", 0, 3, 4.25, 3, 1},       {"V", 2, 6, 5.25, 3, 1},       {"B", 0, 2, 6.25, 3, 1},
    {"N", 1, 6, 7.25, 3, 1},       {"M", 1, 5, 8.25, 3, 1},       {",\n<", 5, 4, 9.25, 3, 1},
    {".\n>", 5, 6, 10.25, 3, 1},   {"/\n?", 5, 7, 11.25, 3, 1},   {"SHIFT", 7, 0, 12.25, 3, 1.75},

    {"RPT", 7, 3, 0, 4, 1.5},      {"SPACE", 6, 7, 2.25, 4, 7},   {"\u2190", 6, 5, 10, 4, 1},
    {"\u2192", 6, 6, 11, 4, 1},    {"\u2191", 6, 3, 12, 4, 1},    {"\u2193", 6, 4, 13, 4, 1},

    {"F1", 3, 4, 14.75, 0, 1.25},  {"F2", 3, 5, 14.75, 1, 1.25},  {"F3", 3, 6, 14.75, 2, 1.25},
    {"F4", 3, 7, 14.75, 3, 1.25},
};
const int machine_key_count = sizeof machine_keys / sizeof machine_keys[0];

namespace {

constexpr int32_t no_key = -1;
constexpr int32_t mod_shift = 0x100;

// Ctrl, or the one Ctrl key no joystick uses, or none.
std::string control_name(KeyNamer name) {
    const bool left = !joy_keys_claims(VK_LCONTROL), right = !joy_keys_claims(VK_RCONTROL);
    if (left && right) return name(VK_CONTROL);
    if (left) return name(VK_LCONTROL);
    if (right) return name(VK_RCONTROL);
    return {};
}

} // namespace

std::string keyhelp_combination(int32_t entry, KeyNamer name) {
    if (entry == no_key || (entry & 0xFF) == 0) return {};
    std::string out;
    if (entry & 0x200) out += "Ctrl+";
    if (entry & 0x400) out += "Alt+";
    if (entry & mod_shift) out += "Shift+";
    return out + name(entry & 0xFF);
}

std::vector<KeyHelp> keyhelp_keys(uint32_t mapping, KeyNamer name) {
    std::vector<KeyHelp> out;
    out.reserve(static_cast<size_t>(machine_key_count));
    for (int i = 0; i < machine_key_count; ++i) {
        const MachineKey& k = machine_keys[i];
        const int pos = k.row * 8 + k.bit;
        KeyHelp help{&k, {}, {}, {}};
        // The host key that presses it on its own: a joystick on the keyboard may have it.
        const int own = mapping == 1 && k.row < 7 ? symbolic_key_map[pos] & 0xFF : kb_matrix[pos];
        const int joystick = joy_keys_joystick_of(own);
        if (joystick >= 0) {
            help.note = "joystick " + std::to_string(joystick);
        } else if (mapping != 1) {
            help.plain = kb_matrix[pos] == VK_CONTROL ? control_name(name) : name(kb_matrix[pos]);
            // The machine's left arrow deletes: Backspace presses it too.
            if (k.row == 6 && k.bit == 5) help.plain += " or " + name(VK_BACK);
        } else if (k.row == 7) {
            // The symbolic mapping presses only the machine's SHIFT, and only for a character
            // that needs it.
            help.note = k.bit == 0 ? "with a shifted character" : "none";
        } else {
            const int32_t plain = symbolic_key_map[pos], shifted = symbolic_key_map[64 + pos];
            // Both characters on one host key, with and without Shift (a letter, "1" and
            // "!"): that key is named alone; otherwise each character's key.
            if (plain != no_key && shifted != no_key && (plain & 0xFF) == (shifted & 0xFF) &&
                ((plain ^ shifted) & 0x700) == mod_shift) {
                help.plain = keyhelp_combination(plain & ~mod_shift, name);
            } else {
                help.plain = keyhelp_combination(plain, name);
                help.shifted = keyhelp_combination(shifted, name);
            }
        }
        if (help.note.empty() && help.plain.empty() && help.shifted.empty()) help.note = "none";
        out.push_back(help);
    }
    return out;
}
