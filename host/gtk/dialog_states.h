// The "Machine state slots" window (File > Machine states > Machine state slots..., F12): the ten slots of the program
// started last, each with a thumbnail of its picture and the date and time it was saved, or
// "empty"; the selected row is the current slot (the one Alt+S and Alt+L use), and Save and
// Load (Alt+S, Alt+L in the window) save the machine to it or load it. Digits 0-9 select a
// row. Not modal; the machine runs on while it is open.
#pragma once

namespace Gtk {
class Window;
}

void ui_states_window(Gtk::Window& parent);
// Shows the slots again (after a quick save).
void ui_states_window_refresh();
