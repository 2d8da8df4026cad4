// SPDX-License-Identifier: GPL-3.0-or-later
// The host joysticks as the machine sees them: up to two sticks with raw axes 0..65535 and
// two buttons each, read through the host seam's joystick_read at the moment of each query.
// A stick that cannot be read (none plugged, no driver) is centred with no button pressed.
//
// Stick values are the raw position shifted right by 10 (0..63); Y is inverted first, so that
// up is high. Centred (32767 on both axes) gives X 31 and Y 32.
#pragma once
#include <cstdint>

// One position query of a host joystick.
struct JoyInfo {
    uint32_t x = 32767;
    uint32_t y = 32767;
    uint32_t buttons = 0; // bit 0 button 1, bit 1 button 2
};

constexpr uint32_t joystick_centre = 32767;

// Reads host joystick 0 or 1 into `info`, with the joystick keys held on the host keyboard
// (input/joy_keys.h) on its axes; 1 when the host joystick could be read, 0 (and `info`
// centred, no buttons, but for the keys) when not.
int GetJoyCoords(JoyInfo& info, uint32_t joystick);
// Reads host joystick 0 or 1 now: `what` 0 X, 1 Y (0..65535, 32767 when it cannot be read),
// 2 button 1, 3 button 2 (0 or 1; 0 when it cannot be read); any other `what` 0.
uint32_t input_getJoyCords(uint32_t joystick, uint32_t what);
// The stick values 0..63 of a position.
uint32_t joystick_stick_x(const JoyInfo& info);
uint32_t joystick_stick_y(const JoyInfo& info);

// The host joysticks need no set-up or reset on the machine's side.
void joystick_init();
void joystick_reset();
void input_setjoybutton();
