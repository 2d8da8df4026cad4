// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/gtk/dialog_tape.h"

#include <gtkmm.h>

#include <cctype>

#include "media/tape.h"

namespace {
// Runs a modal dialog for the tape input's trigger level and polarity. Slider moves are copied
// into the number field, but typing does not move the slider, and the field is what counts on OK.
// Nothing outside the dialog is written before OK is known.
constexpr int TAPE_LEVEL_RANGE = 240;
}

int ui_tape_adjust_head(Gtk::Window& parent, int* level) {
    Gtk::Dialog dialog("Adjust head", parent, true);
    dialog.set_name("tape-head-adjust");
    dialog.set_resizable(false);
    dialog.set_border_width(6);

    Gtk::Frame group("Signal hysteresis comparison level");
    Gtk::Scale slider(Gtk::Adjustment::create(0, 0, TAPE_LEVEL_RANGE, 1, 7, 0));
    slider.set_name("level-slider");
    slider.set_draw_value(false);
    slider.set_digits(0);
    slider.set_size_request(240, -1);
    Gtk::Entry number;
    number.set_name("level");
    number.set_width_chars(4);
    number.set_max_length(3);
    Gtk::Label hint("Adjust here the trigger level of the sampling tape input when using WAV "
                    "samples (+/-).");
    hint.set_line_wrap(true);
    hint.set_max_width_chars(40);
    hint.set_xalign(0.0f);
    Gtk::CheckButton invert("Invert  tape sample input");
    invert.set_name("invert");

    // A null level is allowed: the dialog starts at 0 and sets just the polarity.
    int start = level ? *level : 0;
    // The starting values are set before the handler is connected, so they do not pass through it.
    slider.set_value(start);
    number.set_text(std::to_string(start));
    invert.set_active(tape_is_signal_inverted() != 0);
    // Every move of the slider shows in the field (the low 8 bits of its position).
    slider.signal_value_changed().connect([&] {
        int position = static_cast<int>(slider.get_value() + 0.5) & 0xFF;
        number.set_text(std::to_string(position));
    });

    Gtk::Grid inside;
    inside.set_border_width(8);
    inside.set_row_spacing(6);
    inside.set_column_spacing(8);
    inside.attach(slider, 0, 0);
    inside.attach(number, 1, 0);
    inside.attach(hint, 0, 1, 2, 1);
    group.add(inside);
    auto* area = dialog.get_content_area();
    area->set_spacing(8);
    area->pack_start(group, Gtk::PACK_SHRINK);
    area->pack_start(invert, Gtk::PACK_SHRINK);
    dialog.add_button("_Cancel", Gtk::RESPONSE_CANCEL)->set_name("cancel");
    dialog.add_button("_OK", Gtk::RESPONSE_OK)->set_name("ok");
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.show_all_children();

    int response = dialog.run();
    dialog.hide();
    if (response != Gtk::RESPONSE_OK) return 0;
    // The field as an unsigned number; what does not start with a digit reads as 0.
    unsigned value = 0;
    // Reading stops at the first character that is no digit: "12a" gives 12, "-5" and an empty
    // field give 0. The field holds three characters, so the value stays below 1000.
    for (char c : std::string(number.get_text())) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    tape_set_signal_invert(invert.get_active() ? 1 : 0);
    // The remainder keeps the level in 0 to 239: 239 stays, 240 becomes 0 and 250 becomes 10.
    if (level) *level = static_cast<int>(value % TAPE_LEVEL_RANGE);
    return 1;
}
