// SPDX-License-Identifier: GPL-3.0-or-later
// Help > Keyboard: a window with a picture of the Colour Genie's keyboard and, on each key,
// the host key that presses it, in the positional or the symbolic mapping (the active one
// when the window opens; two buttons switch the picture between them). The picture is drawn
// from the key tables (host/keyhelp.h), with the host keys named as the host's layout prints
// them. Not modal: the machine runs on while it is open.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/keyhelp.h"

namespace Gtk {
class Window;
}

void ui_keyboard_help(Gtk::Window& parent);
// Hides the window (nothing when it is not open).
void ui_keyboard_help_hide();
// The mapping the picture shows (1 symbolic, 0 positional), and a switch to the other.
uint32_t ui_keyboard_help_mapping();
void ui_keyboard_help_show_mapping(uint32_t mapping);
// What the last drawing of the picture put on its keys (empty from a switch of mapping until
// it is drawn again), for tests.
const std::vector<KeyHelp>& ui_keyboard_help_drawn();
// A host key's name in the host's layout: the character a punctuation key types on it,
// else the key's own name ("Home", "F1").
std::string gtk_key_name(int vk);
