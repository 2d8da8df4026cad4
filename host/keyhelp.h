// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard help: the Colour Genie's keyboard as a drawing (each key's place, size and
// label) and, for each key, the host keys that press it in the positional or the symbolic
// mapping, taken from the keyboard's own tables (input/kb_cgenie.h), so the help is always
// what the machine reads.
//
// Places are in key widths (a letter key is 1 x 1) from the top left of the main block; the
// four function keys stand in a column to its right. Every position of the matrix that has
// a key appears (SHIFT twice).
//
//     for (const KeyHelp& k : keyhelp_keys(keyboard_mapping, vk_name)) draw(k);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MachineKey {
    const char* label; // as printed on the key; "\n" between two legends
    int row, bit;      // its matrix position
    double x, y, width;
};

extern const MachineKey machine_keys[];
extern const int machine_key_count;

// A machine key with what presses it: `plain` is the host key (or combination) for the key
// alone, `shifted` one that presses it with the machine's SHIFT; where both are one host key
// with and without Shift, `plain` names that key alone and `shifted` is empty. `note` says what the mapping does instead
// where no host key presses it ("with a shifted character" for SHIFT in the symbolic mapping,
// "none" where the mapping has no key for it).
struct KeyHelp {
    const MachineKey* key;
    std::string plain, shifted, note;
};

// The name of a host key (a code of input/vk.h), as the host's layout prints it.
using KeyNamer = std::string (*)(int vk);

// Every machine key and its host keys in `mapping` (1 symbolic, else positional), named by
// `name`. A combination reads "Shift+8", "Ctrl+Alt+Q".
std::vector<KeyHelp> keyhelp_keys(uint32_t mapping, KeyNamer name);
// A key code with modifiers (100h Shift, 200h Ctrl, 400h Alt) as text.
std::string keyhelp_combination(int32_t entry, KeyNamer name);
