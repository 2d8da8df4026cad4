// SPDX-License-Identifier: GPL-3.0-or-later
// The "About Prismora" box: the program's picture, its name and what it is, and a link to
// its home page, opened with the desktop's default handler for web addresses.
#pragma once
#include <string>

namespace Gtk {
class Window;
}

// The address the link opens.
extern const char* const PRISMORA_HOME_PAGE;

// Runs the box modally over `parent` until OK or Cancel (or the window is closed).
void ui_about_dialog(Gtk::Window& parent);

// Opens `uri` for the link, over `over`; returns true when the desktop took it. The default
// uses gtk_show_uri_on_window. Tests and embedders may replace it.
extern bool (*ui_about_open_uri)(Gtk::Window& over, const std::string& uri);
