// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/gtk/dialog_about.h"

#include <gtkmm.h>

#include <cstdio>

// Shows the modal About box and opens its link through a replaceable function pointer.
// ui_about_dialog builds the widgets as locals and blocks until the box is closed; a click on the
// link calls ui_about_open_uri, which starts out as show_uri. Replacing the pointer therefore
// redirects clicks without touching the dialog.
const char* const PRISMORA_HOME_PAGE = "https://prismora.org/";

namespace {

// GTK fills `error` only on failure and leaves its ownership to the caller, so it is freed after
// printing.
bool show_uri(Gtk::Window& over, const std::string& uri) {
    GError* error = nullptr;
    gboolean ok = gtk_show_uri_on_window(over.gobj(), uri.c_str(), GDK_CURRENT_TIME, &error);
    if (!ok) {
        std::fprintf(stderr, "Cannot open %s: %s\n", uri.c_str(), error ? error->message : "");
        if (error) g_error_free(error);
    }
    return ok;
}

} // namespace

bool (*ui_about_open_uri)(Gtk::Window& over, const std::string& uri) = show_uri;

void ui_about_dialog(Gtk::Window& parent) {
    Gtk::Dialog dialog("About Prismora", parent, true);
    dialog.set_name("about");
    dialog.set_resizable(false);
    dialog.set_border_width(6);

    Gtk::Image picture;
    auto theme = Gtk::IconTheme::get_default();
    picture.set_from_icon_name(theme && theme->has_icon("prismora") ? "prismora"
                                                                      : "applications-games",
                               Gtk::ICON_SIZE_DIALOG);
    // The pixel size overrides the icon size given with the icon name.
    picture.set_pixel_size(64);
    picture.set_name("about-picture");

    Gtk::Label name;
    name.set_markup("<b>Prismora</b>");
    name.set_name("about-name");
    Gtk::Label what("DAZU EG2000 Colour Genie emulator v" PRISMORA_VERSION);
    what.set_name("about-text");
    Gtk::Label where("For the Linux desktop, in C++ with GTK and SDL.");
    Gtk::Label licence("Free software under the GNU GPL, version 3 or later; no warranty.");
    licence.set_name("about-licence");

    // A link button: underlined, blue, the hand pointer over it.
    Gtk::LinkButton link(PRISMORA_HOME_PAGE, PRISMORA_HOME_PAGE);
    link.set_name("about-link");
    link.set_relief(Gtk::RELIEF_NONE);
    // The `false` connects this handler before GTK's own, and returning true ends the signal
    // there; otherwise GTK would open the address as well. With a null pointer the click does
    // nothing.
    link.signal_activate_link().connect(
        [&] {
            if (ui_about_open_uri) ui_about_open_uri(dialog, link.get_uri());
            return true;
        },
        false);

    Gtk::Box text(Gtk::ORIENTATION_VERTICAL, 4);
    for (Gtk::Label* l : {&name, &what, &where, &licence}) {
        l->set_xalign(0.0f);
        text.pack_start(*l, Gtk::PACK_SHRINK);
    }
    link.set_halign(Gtk::ALIGN_START);
    text.pack_start(link, Gtk::PACK_SHRINK);
    Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL, 12);
    row.set_border_width(6);
    row.pack_start(picture, Gtk::PACK_SHRINK);
    row.pack_start(text, Gtk::PACK_SHRINK);
    dialog.get_content_area()->pack_start(row, Gtk::PACK_SHRINK);

    dialog.add_button("_OK", Gtk::RESPONSE_OK)->set_name("ok");
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.show_all_children();
    // Runs a nested main loop, so the widgets the link handler captured by reference stay alive
    // for every click.
    dialog.run();
    dialog.hide();
}
