// SPDX-License-Identifier: GPL-3.0-or-later
// The "Machine state slots" window (File > Machine states > Machine state slots..., F12): whose
// slots ("Slots of", a list of the programs that have slots; with no program started in this
// run the one started last that has some is chosen), and that program's ten slots, each with a
// thumbnail of its picture and the date and time it was saved, or "empty". The selected row is
// the current slot (the one Alt+S and Alt+L use), and Save and Load (Alt+S, Alt+L in the
// window) save the machine to it or load it; the program chosen is the one they use. Digits
// 0-9 select a row. Not modal; the machine runs on while it is open.
#pragma once

namespace Gtk {
class Window;
}

void ui_states_window(Gtk::Window& parent);
// Shows the slots again (after a quick save).
void ui_states_window_refresh();
