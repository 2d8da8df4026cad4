// SPDX-License-Identifier: GPL-3.0-or-later
// The Colour Genie board hooks.
#include "machine/cgenie.h"

#include "video/crtc.h"

void machine_specific_init() { machine_specific_reset(); }

void machine_specific_reset() { crtc_reset(); }
