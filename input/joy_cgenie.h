// SPDX-License-Identifier: GPL-3.0-or-later
// The Colour Genie's two analogue joysticks and their twelve-key keypads, as port B of the
// sound generator reads them.
//
// The program writes a 6-bit value to port A (register 14): bits 0-5 drive a digital-to-
// analogue converter, and bits 0-2, active low, select the three keypad columns. Port B
// answers with four comparator bits (7: stick 1 X, 6: stick 1 Y, 5: stick 2 X, 4: stick 2 Y;
// 0 while the converter value is at or above the stick value 0..63) and four keypad row bits
// (0-3, 0 while a key of a selected column is pressed). Software finds a stick position by
// successive converter values.
//
// The sticks are host joysticks 0 and 1 (input/joystick.h); both keypads are the host's one
// numeric keypad (key codes VK_NUMPAD0..9), and host joystick 0's buttons are the two keys
// that the numeric keypad lacks. The joysticks on the host keyboard (input/joy_keys.h) move
// the sticks, take the keypad keys they use, and press those two keys as fire.
#pragma once
#include <cstdint>

// The byte port B reads now, for the port A value last written.
uint8_t joystick_get_state();
// The same for a given port A value.
uint8_t joystick_port_b(uint8_t port_a);
