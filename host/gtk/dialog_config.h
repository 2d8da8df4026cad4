// SPDX-License-Identifier: GPL-3.0-or-later
// The "Machine configuration" dialog: a standard model or the custom configuration (BASIC
// ROM set, expansion ROM, character set, palette, RAM size, processor clock), the custom ROM
// files, the RAM start-up pattern and the cycle-based engine.
//
// Nothing is applied before OK. OK restarts the machine (RAM refilled, processor reset) only
// when the model, the BASIC ROM, the expansion ROM, the RAM size or a custom ROM file in use
// changed; the character set, palette, clock, engine and start-up pattern take effect at once.
// A custom clock outside 50000-100000000 Hz is ignored.
//
//     if (ui_machine_config(window)) { recalibrate pacing; rebuild the output bitmap; }
#pragma once
#include <cstdint>

namespace Gtk {
class Window;
}

constexpr uint32_t CONFIG_MIN_CLOCK_HZ = 50000;
constexpr uint32_t CONFIG_MAX_CLOCK_HZ = 100000000;

// Runs the dialog modally over `parent`. Returns 1 when it was closed with OK (the settings
// applied), 0 when cancelled.
int ui_machine_config(Gtk::Window& parent);

// The custom ROM files ("BasicROMPath", "ExpansionROMPath", "CharROMPath") are the memory
// map's and the video's own (memory_get_basic_rom_path, memory_get_eprom_path,
// video_get_custom_charset_path): the dialog shows them and OK sets them.

// Called after OK has applied everything, so that the preferences code can write
// "BasicROMPath", "ExpansionROMPath", "CharROMPath", "CustomCpuClockFreq" (the custom
// record's clock), "CycleBasedEmulation" and the custom configuration at once. May be null.
extern void (*ui_config_applied)();
