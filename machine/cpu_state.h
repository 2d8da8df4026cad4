// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's part of the machine state: the registers, the interrupt lines and the cycle
// counter. It lives on the machine's side so that the processor library stays free of the
// machine; the clock belongs to the configuration and the breakpoint to the monitor, neither
// is stored.
#pragma once

struct StatePart;
extern const StatePart z80_state_part;
