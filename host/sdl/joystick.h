// SPDX-License-Identifier: GPL-3.0-or-later
// Host joysticks through SDL2's joystick subsystem, for the desktop front end. Fills the host
// seam's joystick_read: the first two joysticks SDL finds at start-up are sticks 0 and 1,
// their first two axes map from SDL's -32768..32767 to 0..65535 (0 left and up) and their
// first two buttons to bits 0 and 1. A stick that was not found, is unplugged later or has no
// axes reads as "cannot be read", which the machine takes as centred.
//
// Diagnostic lines go to the standard error stream:
// "No joystick driver found.", "Number of joysticks found: N", "No joysticks are plugged.",
// "Controller N: NAME", "Couldn't capture joystick #N.".
//
//   initJoyInput();   // once at start-up, after SDL may be used
//   ...               // the machine reads the sticks at each port B read
//   joystick_sdl_done();
#pragma once
#include <cstdint>

// Start-up set-up: opens up to two joysticks and installs the seam's joystick_read. Returns
// the number of joysticks opened.
int initJoyInput();
// Writes "Controller N: NAME" for device 0 or 1 (N counts from 1).
void GetJoyCaps(int joystick);
// Closes the joysticks, leaves SDL's joystick subsystem and removes the seam's entry.
void joystick_sdl_done();
// The seam's entry: stick n (0 or 1); 1 and the position, or 0 when it cannot be read.
int joystick_sdl_read(int n, uint32_t& x, uint32_t& y, uint32_t& buttons);
