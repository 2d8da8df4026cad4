// SPDX-License-Identifier: GPL-3.0-or-later
// The joysticks on the host keyboard, for players without a host joystick. Three key groups,
// each switched on by its own setting (kept in the preferences):
// - the numeric keypad as joystick 0: 8 2 4 6 up, down, left, right, 7 9 1 3 the diagonals,
//   0 and 5 fire; with Shift held a keypad key presses the machine keypad's key instead;
// - the cursor keys as joystick 0, Right Ctrl fire;
// - W A S D as joystick 1, Left Ctrl fire.
// A held direction moves the stick to that end of its axis (opposite directions cancel);
// with no key of its group held a stick is the host joystick's. Fire presses the keypad key
// that host joystick 0's first button presses (joystick 1: its second button's), as the
// machine's keypads share their rows. A key a group uses never reaches the keyboard matrix
// while the group is on.
//
//     GetJoyCoords(info, n);           // host joystick n, then:
//     joy_keys_apply(n, info);         // the keys held
//     if (joy_keys_claims(vk)) ...     // the matrix leaves the key alone
#pragma once
#include <cstdint>
#include <string>

struct JoyInfo;

struct JoyKeySettings {
    uint32_t keypad = 0; // "JoystickKeypad"
    uint32_t cursor = 0; // "JoystickCursorKeys"
    uint32_t wasd = 0;   // "Joystick1Keys"
};

extern JoyKeySettings joy_keys;

// 1 when a group that is on uses the key (a code of input/vk.h) now: a keypad key is the
// stick's only while Shift is not held.
int joy_keys_claims(int vk);
// The joystick (0 or 1) whose group uses the key now, or -1.
int joy_keys_joystick_of(int vk);
// The held keys of joystick n's groups on its axes.
void joy_keys_apply(uint32_t n, JoyInfo& info);
// 1 while a fire key of joystick n is held.
int joy_keys_fire(uint32_t n);
// Ctrl as the machine sees it: down when a Ctrl key that no group uses is down (AltGr, which
// the host reports as Ctrl, included).
int joy_keys_control_down();

// The groups that are on, one line each, for the keyboard help; empty when none is.
std::string joy_keys_describe();
