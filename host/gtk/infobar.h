// SPDX-License-Identifier: GPL-3.0-or-later
// Messages that are seen: a GTK info bar between the menu bar and the picture, besides the
// status bar text. It never covers the picture (nor the monitor's register lines): the window
// grows by the bar's height while it is shown, so the picture keeps its size. An error (a file
// that cannot be loaded, a failed save) stays until the user closes it or a later message
// takes its place, its text wrapped; information (a missing firmware file and what runs
// instead) is one line, closes itself after infobar_info_seconds or at the next key pressed
// in the window, and may carry a button that opens its details. A newer message replaces the
// one shown, except that information does not replace an error.
//
//     infobar_show(InfoKind::Error, "Cannot open game.cas: No such file or directory");
//     infobar_show(InfoKind::Info, notice, "_Where do ROM files go?", open_firmware_help);
#pragma once
#include <functional>
#include <string>

namespace Gtk {
class Widget;
}

enum class InfoKind { Info, Error };

// The bar, made on first use, hidden; the window packs it above the picture.
Gtk::Widget& infobar_widget();
// `action` (with its button's label, "_" before the mnemonic) runs when the button is pressed,
// and the bar closes.
void infobar_show(InfoKind kind, const std::string& text, const std::string& action_label = {},
                  std::function<void()> action = {});
void infobar_hide();
// A key was pressed in the window: information goes away.
void infobar_key_pressed();
// What the bar shows, for tests: visible, its kind and its text.
bool infobar_visible();
InfoKind infobar_kind();
std::string infobar_text();
// The bar's height for a window `width` pixels wide; 0 while it is hidden.
int infobar_height(int width);

extern unsigned infobar_info_seconds; // 10
// Called after the bar was shown, changed or hidden (the window keeps its picture's size).
extern void (*infobar_changed)();
