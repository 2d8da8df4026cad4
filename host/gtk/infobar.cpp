// The message bar over the picture.
#include "host/gtk/infobar.h"

#include <gtkmm.h>

// Keeps a single message bar and its current message in the shared info state. make() builds the
// widgets once, for whichever of infobar_widget or infobar_show comes first. The close button, the
// timer and a key press all end in infobar_hide, which also cancels a pending timer.
unsigned infobar_info_seconds = 10;

namespace {

struct InfoBarState {
    Gtk::InfoBar* bar = nullptr;
    Gtk::Label* label = nullptr;
    InfoKind kind = InfoKind::Info;
    sigc::connection timeout;
};

InfoBarState info;

void make() {
    if (info.bar) return;
    info.bar = new Gtk::InfoBar();
    info.bar->set_name("message-bar");
    // A text button, not the close icon: the icon needs the desktop's image loaders.
    info.bar->add_button("_Close", Gtk::RESPONSE_CLOSE)->set_name("message-close");
    info.bar->set_valign(Gtk::ALIGN_START);
    info.label = Gtk::make_managed<Gtk::Label>();
    info.label->set_line_wrap(true);
    info.label->set_xalign(0.0f);
    info.label->set_selectable(false);
    dynamic_cast<Gtk::Container*>(info.bar->get_content_area())->add(*info.label);
    info.label->show();
    info.bar->signal_response().connect([](int) { infobar_hide(); });
    // Keeps a show_all on the window's contents from revealing an empty bar; infobar_show calls
    // show() itself.
    info.bar->set_no_show_all(true);
}

} // namespace

Gtk::Widget& infobar_widget() {
    make();
    return *info.bar;
}

void infobar_show(InfoKind kind, const std::string& text) {
    make();
    if (text.empty()) return;
    if (kind == InfoKind::Info && infobar_visible() && info.kind == InfoKind::Error) return;
    // Without this, information shown 8 seconds after another message would vanish 2 seconds
    // later, on the old 10 second timer.
    info.timeout.disconnect();
    info.kind = kind;
    info.bar->set_message_type(kind == InfoKind::Error ? Gtk::MESSAGE_ERROR : Gtk::MESSAGE_INFO);
    info.label->set_text(text);
    info.bar->show();
    if (kind == InfoKind::Info)
        info.timeout = Glib::signal_timeout().connect_seconds(
            [] {
                infobar_hide();
                return false;
            },
            infobar_info_seconds);
}

void infobar_hide() {
    info.timeout.disconnect();
    if (info.bar) info.bar->hide();
}

void infobar_key_pressed() {
    if (infobar_visible() && info.kind == InfoKind::Info) infobar_hide();
}

bool infobar_visible() { return info.bar && info.bar->get_visible(); }

InfoKind infobar_kind() { return info.kind; }

std::string infobar_text() { return info.label ? std::string(info.label->get_text()) : std::string(); }
