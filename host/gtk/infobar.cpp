// SPDX-License-Identifier: GPL-3.0-or-later
// The message bar above the picture.
#include "host/gtk/infobar.h"

#include <gtkmm.h>

// Keeps one GTK info bar and its state in a single record, built by the first infobar_widget or
// infobar_show and reused for each later message. Showing rewrites the label, button, action and
// timeout; both buttons, the timeout and a key press end in infobar_hide. Showing and hiding both
// finish with the infobar_changed hook, from which the window can measure the bar again.
unsigned infobar_info_seconds = 10;
void (*infobar_changed)() = nullptr;

namespace {

constexpr int RESPONSE_ACTION = 1;

struct InfoBarState {
    Gtk::InfoBar* bar = nullptr;
    Gtk::Label* label = nullptr;
    Gtk::Button* action_button = nullptr;
    InfoKind kind = InfoKind::Info;
    std::function<void()> action;
    sigc::connection timeout;
};

InfoBarState info;

void changed() {
    if (infobar_changed) infobar_changed();
}

void make() {
    if (info.bar) return;
    info.bar = new Gtk::InfoBar();
    info.bar->set_name("message-bar");
    info.action_button = info.bar->add_button("", RESPONSE_ACTION);
    info.action_button->set_name("message-action");
    info.action_button->set_use_underline(true);
    // Shown and hidden by infobar_show alone, so a show_all on a parent cannot bring up a button
    // without an action.
    info.action_button->set_no_show_all(true);
    // A text button, not the close icon: the icon needs the desktop's image loaders.
    Gtk::Button* close = info.bar->add_button("_Close", Gtk::RESPONSE_CLOSE);
    close->set_name("message-close");
    // Each button as wide as its own text.
    if (auto* buttons = dynamic_cast<Gtk::ButtonBox*>(info.bar->get_action_area()))
        for (Gtk::Button* b : {info.action_button, close}) buttons->set_child_non_homogeneous(*b, true);
    info.label = Gtk::make_managed<Gtk::Label>();
    info.label->set_xalign(0.0f);
    info.label->set_selectable(false);
    dynamic_cast<Gtk::Container*>(info.bar->get_content_area())->add(*info.label);
    info.label->show();
    info.bar->signal_response().connect([](int response) {
        if (response == RESPONSE_ACTION && info.action) {
            // The details are open now: the notice has done its work.
            std::function<void()> action = info.action;
            // Closing comes first and the action runs from a copy: an action that shows a message
            // of its own would replace info.action while running, and a later close would hide
            // that message.
            infobar_hide();
            action();
            return;
        }
        infobar_hide();
    });
    info.bar->set_no_show_all(true);
}

} // namespace

Gtk::Widget& infobar_widget() {
    make();
    return *info.bar;
}

void infobar_show(InfoKind kind, const std::string& text, const std::string& action_label,
                  std::function<void()> action) {
    make();
    if (text.empty()) return;
    // The kind outlives hiding, so an error blocks information only while the bar is visible.
    if (kind == InfoKind::Info && infobar_visible() && info.kind == InfoKind::Error) return;
    // The old timeout must go: information replaced after 8 of its 10 seconds would otherwise take
    // the new message away 2 seconds later.
    info.timeout.disconnect();
    info.kind = kind;
    info.bar->set_message_type(kind == InfoKind::Error ? Gtk::MESSAGE_ERROR : Gtk::MESSAGE_INFO);
    // Information is one line (its whole text in the tooltip); an error is read in full.
    const bool one_line = kind == InfoKind::Info;
    info.label->set_line_wrap(!one_line);
    info.label->set_single_line_mode(one_line);
    info.label->set_ellipsize(one_line ? Pango::ELLIPSIZE_END : Pango::ELLIPSIZE_NONE);
    info.label->set_text(text);
    info.label->set_tooltip_text(one_line ? text : "");
    info.action = action;
    if (action && !action_label.empty()) {
        info.action_button->set_label(action_label);
        info.action_button->show();
    } else {
        info.action = nullptr;
        info.action_button->hide();
    }
    info.bar->show();
    if (kind == InfoKind::Info)
        info.timeout = Glib::signal_timeout().connect_seconds(
            [] {
                infobar_hide();
                return false;
            },
            infobar_info_seconds);
    // Called last, because infobar_height answers 0 until the bar is visible.
    changed();
}

void infobar_hide() {
    info.timeout.disconnect();
    // A bar already hidden does not call the hook again.
    if (!infobar_visible()) return;
    info.bar->hide();
    changed();
}

void infobar_key_pressed() {
    if (infobar_visible() && info.kind == InfoKind::Info) infobar_hide();
}

bool infobar_visible() { return info.bar && info.bar->get_visible(); }

InfoKind infobar_kind() { return info.kind; }

std::string infobar_text() { return info.label ? std::string(info.label->get_text()) : std::string(); }

// Wrapped text gets taller as the width shrinks, so the height is asked for that width; a width of
// 0 or less gives the unconstrained natural height.
int infobar_height(int width) {
    if (!infobar_visible()) return 0;
    int minimum = 0, natural = 0;
    if (width > 0)
        info.bar->get_preferred_height_for_width(width, minimum, natural);
    else
        info.bar->get_preferred_height(minimum, natural);
    return natural;
}
