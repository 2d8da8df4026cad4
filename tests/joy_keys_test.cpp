// SPDX-License-Identifier: GPL-3.0-or-later
// The joysticks on the host keyboard, against a keyboard faked in the host seam: the keypad,
// the cursor keys and W A S D move their sticks as the machine reads them, their fire keys
// press the buttons' keypad keys, Shift gives the keypad back to the machine's keypad, and
// the keys they use never reach the keyboard matrix.
#include "input/joy_keys.h"

#include <gtest/gtest.h>

#include "host/host.h"
#include "input/joy_cgenie.h"
#include "input/joystick.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"

namespace {

bool keys[VK_COUNT];

int fake_key_down(int vk) { return vk >= 0 && vk < VK_COUNT && keys[vk]; }

class JoyKeys : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& k : keys) k = false;
        host = HostSeam{};
        host.key_down = fake_key_down;
        joy_keys = JoyKeySettings{};
        keyboard_change_mapping(0); // positional: each matrix key one host key
    }
    void TearDown() override {
        host = HostSeam{};
        joy_keys = JoyKeySettings{};
    }
    // A Ctrl key as the host reports it: the one code for both, and its own.
    static void hold_ctrl(int side, bool down) {
        keys[side] = down;
        keys[VK_CONTROL] = keys[VK_LCONTROL] || keys[VK_RCONTROL];
    }
    static JoyInfo stick(uint32_t n) {
        JoyInfo info;
        GetJoyCoords(info, n);
        return info;
    }
};

// Port A with the converter at d and no keypad column selected (bits 0-2 set).
uint8_t comparators(uint32_t d) { return joystick_port_b(static_cast<uint8_t>(d | 7)) & 0xF0; }

TEST_F(JoyKeys, HoldingKeypad4MovesJoystick0LeftAsTheMachineReadsIt) {
    joy_keys.keypad = 1;
    EXPECT_EQ(comparators(7) & 0x80, 0x80) << "centred: the converter at 7 is below the stick";
    keys[VK_NUMPAD0 + 4] = true;
    EXPECT_EQ(comparators(7) & 0x80, 0x00) << "left: at 0, the converter is at or above it";
    EXPECT_EQ(joystick_stick_x(stick(0)), 0u);
    EXPECT_EQ(joystick_stick_y(stick(0)), 32u) << "Y stays centred";
}

TEST_F(JoyKeys, EachKeyOfAGroupMovesItsStick) {
    struct Case {
        uint32_t JoyKeySettings::*group;
        int vk;
        uint32_t joystick, x, y; // stick values: X 0 left, 63 right; Y 63 up, 0 down
    } cases[] = {
        {&JoyKeySettings::keypad, VK_NUMPAD0 + 8, 0, 31, 63},
        {&JoyKeySettings::keypad, VK_NUMPAD0 + 2, 0, 31, 0},
        {&JoyKeySettings::keypad, VK_NUMPAD0 + 6, 0, 63, 32},
        {&JoyKeySettings::keypad, VK_NUMPAD0 + 7, 0, 0, 63},
        {&JoyKeySettings::keypad, VK_NUMPAD0 + 3, 0, 63, 0},
        {&JoyKeySettings::cursor, VK_LEFT, 0, 0, 32},
        {&JoyKeySettings::cursor, VK_UP, 0, 31, 63},
        {&JoyKeySettings::wasd, VK_A + ('W' - 'A'), 1, 31, 63},
        {&JoyKeySettings::wasd, VK_A + ('D' - 'A'), 1, 63, 32},
    };
    for (const Case& c : cases) {
        joy_keys = JoyKeySettings{};
        for (auto& k : keys) k = false;
        keys[c.vk] = true;
        JoyInfo before = stick(c.joystick);
        EXPECT_EQ(joystick_stick_x(before), 31u) << vk_name(c.vk) << ": the group is off";
        joy_keys.*c.group = 1;
        EXPECT_EQ(joystick_stick_x(stick(c.joystick)), c.x) << vk_name(c.vk);
        EXPECT_EQ(joystick_stick_y(stick(c.joystick)), c.y) << vk_name(c.vk);
        EXPECT_EQ(joystick_stick_x(stick(1 - c.joystick)), 31u) << "the other stick stays";
    }
    // Opposite directions cancel.
    joy_keys = JoyKeySettings{};
    joy_keys.cursor = 1;
    keys[VK_LEFT] = keys[VK_RIGHT] = true;
    EXPECT_EQ(joystick_stick_x(stick(0)), 31u);
}

// Port A 3Bh selects the column of keypad 1, 4, 7 and button 1 (row bits 0-3); 3Eh the column
// of 3, 6, 9 and button 2.
TEST_F(JoyKeys, FireKeysPressTheButtonsKeysAndShiftGivesTheKeypadBack) {
    joy_keys.keypad = 1;
    keys[VK_NUMPAD0 + 4] = true;
    EXPECT_EQ(joystick_port_b(0x3B) & 0x0F, 0x0F) << "keypad 4 is the stick's, not the keypad's";
    keys[VK_SHIFT] = true;
    EXPECT_EQ(joystick_port_b(0x3B) & 0x0F, 0x0D) << "with Shift it is the machine keypad's 4";
    EXPECT_EQ(joystick_stick_x(stick(0)), 31u) << "and the stick stays centred";
    keys[VK_SHIFT] = keys[VK_NUMPAD0 + 4] = false;
    for (int fire : {VK_NUMPAD0, VK_NUMPAD0 + 5}) {
        keys[fire] = true;
        EXPECT_EQ(joystick_port_b(0x3B) & 0x0F, 0x07) << vk_name(fire) << " is button 1's key";
        keys[fire] = false;
    }

    joy_keys = JoyKeySettings{};
    joy_keys.cursor = 1;
    joy_keys.wasd = 1;
    hold_ctrl(VK_RCONTROL, true);
    EXPECT_EQ(joystick_port_b(0x3B) & 0x0F, 0x07) << "Right Ctrl: joystick 0's fire";
    hold_ctrl(VK_RCONTROL, false);
    hold_ctrl(VK_LCONTROL, true);
    EXPECT_EQ(joystick_port_b(0x3E) & 0x0F, 0x07) << "Left Ctrl: joystick 1's fire, button 2's key";
    EXPECT_EQ(joystick_port_b(0x3B) & 0x0F, 0x0F);
}

TEST_F(JoyKeys, KeysAGroupUsesNeverReachTheMatrix) {
    // Row 6 (address bit 6): bit 5 the left arrow; row 2: bit 7 W; row 7: bit 4 CTRL.
    keys[VK_LEFT] = true;
    keys[VK_A + ('W' - 'A')] = true;
    hold_ctrl(VK_RCONTROL, true);
    EXPECT_EQ(keyboard_read(0x40) & 0x20, 0x20);
    EXPECT_EQ(keyboard_read(0x04) & 0x80, 0x80);
    EXPECT_EQ(keyboard_read(0x80) & 0x10, 0x10) << "Right Ctrl is the machine's CTRL";
    joy_keys.cursor = 1;
    joy_keys.wasd = 1;
    EXPECT_EQ(keyboard_read(0x40) & 0x20, 0x00) << "the cursor keys are joystick 0's";
    EXPECT_EQ(keyboard_read(0x04) & 0x80, 0x00) << "W is joystick 1's";
    EXPECT_EQ(keyboard_read(0x80) & 0x10, 0x00) << "Right Ctrl is joystick 0's fire";
    joy_keys.cursor = 0;
    EXPECT_EQ(keyboard_read(0x80) & 0x10, 0x10) << "without the cursor keys' group, CTRL again";
    // AltGr reports Ctrl without either Ctrl key: it stays the machine's.
    joy_keys.cursor = 1;
    hold_ctrl(VK_RCONTROL, false);
    keys[VK_CONTROL] = true;
    EXPECT_EQ(keyboard_read(0x80) & 0x10, 0x10);
}

TEST_F(JoyKeys, TheGroupsThatAreOnAreDescribed) {
    EXPECT_EQ(joy_keys_describe(), "");
    joy_keys.keypad = joy_keys.wasd = 1;
    const std::string text = joy_keys_describe();
    const size_t newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos) << "one line a group";
    EXPECT_NE(text.substr(0, newline).find("keypad"), std::string::npos);
    EXPECT_EQ(text.substr(newline + 1), "Joystick 1 on W A S D; Left Ctrl fire.");
}

} // namespace
