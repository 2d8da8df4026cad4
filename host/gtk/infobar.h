// Messages that are seen: a GTK info bar laid over the top of the picture area, besides the
// status bar text. An error (a file that cannot be loaded, a failed save) stays until the
// user closes it or a later message takes its place; information (a missing firmware file
// and what runs instead) closes itself after infobar_info_seconds, or at the next key
// pressed in the window. A newer message replaces the one shown, except that information
// does not replace an error.
//
//     infobar_show(InfoKind::Error, "Cannot open game.cas: No such file or directory");
#pragma once
#include <string>

namespace Gtk {
class Widget;
}

enum class InfoKind { Info, Error };

// The bar, made on first use, hidden; the window lays it over the picture.
Gtk::Widget& infobar_widget();
void infobar_show(InfoKind kind, const std::string& text);
void infobar_hide();
// A key was pressed in the window: information goes away.
void infobar_key_pressed();
// What the bar shows, for tests: visible, its kind and its text.
bool infobar_visible();
InfoKind infobar_kind();
std::string infobar_text();

extern unsigned infobar_info_seconds; // 10
