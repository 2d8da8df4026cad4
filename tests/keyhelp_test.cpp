// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard help's drawing of the machine's keyboard: every key of the matrix on it once
// (SHIFT twice), no two keys in one place, and the positional mapping's host keys straight
// from the matrix table.
#include "host/keyhelp.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "input/kb_cgenie.h"
#include "input/vk.h"

namespace {

// Checks the key table behind the keyboard help against the keyboard matrix, then the host key
// names given for it. Two tests walk machine_keys directly, for completeness and for geometry; the
// others go through keyhelp_keys and keyhelp_combination, passing this function so that names come
// from vk_name.
std::string us_name(int vk) { return vk_name(vk); }

TEST(KeyHelp, EveryKeyOfTheMatrixIsDrawnOnceAndSHIFTTwice) {
    std::map<int, int> drawn;
    for (int i = 0; i < machine_key_count; ++i) ++drawn[machine_keys[i].row * 8 + machine_keys[i].bit];
    for (int pos = 0; pos < 64; ++pos) {
        // A zero matrix entry has no key and must not be drawn. Position 56 is row 7, bit 0, the
        // SHIFT that is drawn twice.
        const int want = kb_matrix[pos] == 0 ? 0 : pos == 56 ? 2 : 1;
        EXPECT_EQ(drawn[pos], want) << "row " << pos / 8 << " bit " << pos % 8;
    }
}

TEST(KeyHelp, KeysDoNotOverlapAndRowsEndTogether) {
    for (int i = 0; i < machine_key_count; ++i)
        for (int j = i + 1; j < machine_key_count; ++j) {
            const MachineKey &a = machine_keys[i], &b = machine_keys[j];
            if (a.y != b.y) continue;
            // Edges may touch: a key at x 2 with width 1 ends at 3, where the next may begin.
            EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x) << a.label << " and " << b.label;
        }
    // The main block's rows end at 14 key widths; the function keys stand to its right.
    std::map<double, double> row_end;
    for (int i = 0; i < machine_key_count; ++i) {
        const MachineKey& k = machine_keys[i];
        // Row 3, bits 4 to 7 are the function keys, which would push a row's end past 14.
        if (k.row == 3 && k.bit >= 4) continue;
        row_end[k.y] = std::max(row_end[k.y], k.x + k.width);
    }
    // The comparison is exact, so positions and widths must add up without rounding.
    for (const auto& [y, end] : row_end) EXPECT_EQ(end, 14) << "row at " << y;
}

TEST(KeyHelp, PositionalHostKeysComeFromTheMatrixTable) {
    struct Case {
        const char* label;
        const char* host;
    } cases[] = {
        {"CLEAR", "Home"}, {"BREAK", "End"},   {"MOD\nSEL", "Insert"}, {"RPT", "Tab"},
        {"CTRL", "Ctrl"},  {"F1", "F1"},       {"@", "["},             {":\n*", "'"},
        {"SPACE", "Space"}, {"\u2190", "Left or Backspace"},           {"Q", "Q"},
    };
    std::vector<KeyHelp> keys = keyhelp_keys(0, us_name);
    ASSERT_EQ(static_cast<int>(keys.size()), machine_key_count);
    for (const KeyHelp& k : keys) {
        EXPECT_TRUE(k.shifted.empty()) << k.key->label << ": the machine's SHIFT is Shift";
        // This key is skipped because its text is not a single vk_name; the case table expects
        // "Left or Backspace".
        if (k.key->row == 6 && k.key->bit == 5) continue;
        EXPECT_EQ(k.plain, vk_name(kb_matrix[k.key->row * 8 + k.key->bit])) << k.key->label;
    }
    for (const Case& c : cases) {
        bool found = false;
        for (const KeyHelp& k : keys)
            if (std::string(k.key->label) == c.label) {
                found = true;
                EXPECT_EQ(k.plain, c.host) << c.label;
            }
        // Without this, a label missing from the drawing would pass unchecked.
        EXPECT_TRUE(found) << c.label;
    }
}

TEST(KeyHelp, CombinationsNameTheirModifiers) {
    EXPECT_EQ(keyhelp_combination(0x100 | '8', us_name), "Shift+8");
    EXPECT_EQ(keyhelp_combination(0x600 | 'Q', us_name), "Ctrl+Alt+Q");
    EXPECT_EQ(keyhelp_combination(VK_OEM_1, us_name), ";");
    // -1 has every modifier bit set, yet must give an empty name.
    EXPECT_EQ(keyhelp_combination(-1, us_name), "");
}

} // namespace
