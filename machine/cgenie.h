// SPDX-License-Identifier: GPL-3.0-or-later
// The Colour Genie board hooks: what start-up and reset do to the board's own devices.
#pragma once

// Once at start-up; ends with machine_specific_reset().
void machine_specific_init();
// The board's reset: the CRT controller.
void machine_specific_reset();
