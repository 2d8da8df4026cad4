// SPDX-License-Identifier: GPL-3.0-or-later
// The "Display settings" dialog: the picture settings (saturation, brightness, gamma, contrast,
// interlaced line level, 0..100 each) as five sliders with a number box beside each, and
// Default, OK and Cancel. It is not modal: the emulation runs on while it is open and every
// change recolours at once (palette_update, then ui_display_setup_changed, which redraws the
// picture in whatever depth it has). Cancel puts back the settings the dialog found when it
// was opened; OK keeps the new ones. Closing the window hides it, as OK does not: the
// settings stay as they are. The settings are kept in the preferences.
//
// Created on first use, then shown and hidden.
#pragma once

namespace Gtk {
class Window;
}

// Shows the dialog beside `parent` (to its right when that fits on the screen, else at its
// left edge).
void ui_display_setup(Gtk::Window& parent);
// Hides the dialog without touching the settings (nothing when it does not exist).
void ui_display_setup_hide();
// Destroys the dialog, at shutdown. Hidden, it leaves the settings as OK or Cancel made them.
void ui_display_setup_destroy();
// True while the dialog is the active window.
extern bool ui_display_setup_active;
// Called after every change of the settings (after palette_update), for the front end to
// redraw or rebuild its bitmap. May be null.
extern void (*ui_display_setup_changed)();
