// SPDX-License-Identifier: GPL-3.0-or-later
// The "Adjust head" dialog: the comparison level (0..239) with which the sampled tape
// input turns WAV samples into bits, as a slider and a number field, and the polarity of the
// recording.
//
//     int level = tape_get_compare_level();
//     if (ui_tape_adjust_head(window, &level)) tape_set_compare_level(level);
#pragma once

namespace Gtk {
class Window;
}

// Runs the dialog modally over `parent`, starting from *level. OK: the polarity is set
// (tape_set_signal_invert), *level gets the number field's value modulo 240, and the result is
// 1. Cancel or closing: nothing changes, 0.
int ui_tape_adjust_head(Gtk::Window& parent, int* level);
