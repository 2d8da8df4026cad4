// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard help window.
#include "host/gtk/dialog_keyboard.h"

#include <gtkmm.h>

#include <memory>

#include "input/joy_keys.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"

namespace {

// Draws the machine's keyboard with Cairo and labels its keys with the host keys that press them.
// One window object is made on first use and then hidden and shown again. Changes of mapping go
// through show_mapping, which sets the picture's mapping, the radio buttons and the legend and
// queues a redraw. The redraw fetches the key list anew, with gtk_key_name as the callback that
// names host keys, and keeps it in the picture, where ui_keyboard_help_drawn finds it.
constexpr double UNIT = 54;   // pixels per key width
constexpr double MARGIN = 12;
constexpr double GAP = 4;     // between keys

class KeyboardPicture : public Gtk::DrawingArea {
public:
    uint32_t mapping = 0;
    std::vector<KeyHelp> drawn;

    // Key positions are in key widths and a key is one unit high, so the largest right and bottom
    // edges give the size: a right edge at 15 units asks for 15 * 54 + 24 = 834 pixels.
    KeyboardPicture() {
        double right = 0, bottom = 0;
        for (int i = 0; i < machine_key_count; ++i) {
            right = std::max(right, machine_keys[i].x + machine_keys[i].width);
            bottom = std::max(bottom, machine_keys[i].y + 1);
        }
        set_size_request(static_cast<int>(right * UNIT + 2 * MARGIN),
                         static_cast<int>(bottom * UNIT + 2 * MARGIN));
        set_name("keyboard-picture");
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        drawn = keyhelp_keys(mapping, [](int vk) { return gtk_key_name(vk); });
        cr->set_source_rgb(0.2, 0.2, 0.22);
        cr->paint();
        for (const KeyHelp& help : drawn) draw_key(cr, help);
        return true;
    }

private:
    // Draws `s` from (x, y) within `width`: on one line where it fits, else on two, made
    // smaller (down to 8 pixels) where even two lines do not hold it.
    void text(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& s, double x, double y,
              double width, int px, bool bold) {
        auto layout = create_pango_layout(s);
        Pango::FontDescription font("Sans");
        if (bold) font.set_weight(Pango::WEIGHT_BOLD);
        font.set_absolute_size(px * PANGO_SCALE);
        layout->set_font_description(font);
        layout->set_width(static_cast<int>(width * PANGO_SCALE));
        layout->set_wrap(Pango::WRAP_WORD);
        layout->set_ellipsize(Pango::ELLIPSIZE_END);
        // A negative height is a limit in lines per paragraph, so it holds for the whole text only
        // while the text has no line break.
        layout->set_height(-2); // at most two lines
        auto too_large = [&] {
            int w = 0, h = 0;
            layout->get_pixel_size(w, h);
            return layout->is_ellipsized() || w > width; // a word longer than the key
        };
        // The size given is tested first, then one pixel less at a time: 10 is tried, then 9, then
        // 8, and at 8 the text is drawn even if it is still cut short. Wrapping at words leaves a
        // long word whole, which is why too_large also compares the width.
        for (int size = px - 1; too_large() && size >= 8; --size) {
            font.set_absolute_size(size * PANGO_SCALE);
            layout->set_font_description(font);
        }
        cr->move_to(x, y);
        layout->show_in_cairo_context(cr);
    }

    void draw_key(const Cairo::RefPtr<Cairo::Context>& cr, const KeyHelp& help) {
        const MachineKey& k = *help.key;
        // Half the gap is left on either side: a key of width 1 at 0 covers 14 to 64 and its
        // neighbour starts at 68, 4 pixels on.
        const double x = MARGIN + k.x * UNIT + GAP / 2, y = MARGIN + k.y * UNIT + GAP / 2;
        const double w = k.width * UNIT - GAP, h = UNIT - GAP;
        cr->set_source_rgb(0.93, 0.92, 0.88);
        cr->rectangle(x, y, w, h);
        cr->fill();
        // The machine's legend, one line (the two legends of a key side by side).
        std::string label = k.label;
        // A line break would start a new paragraph and push the legend down into the host key
        // names.
        for (char& c : label)
            if (c == '\n') c = ' ';
        cr->set_source_rgb(0.1, 0.1, 0.1);
        text(cr, label, x + 3, y + 2, w - 6, 13, true);
        if (!help.plain.empty()) {
            cr->set_source_rgb(0.1, 0.32, 0.7);
            text(cr, help.plain, x + 3, y + 19, w - 6, 10, false);
        }
        if (!help.shifted.empty()) {
            cr->set_source_rgb(0.7, 0.15, 0.1);
            text(cr, help.shifted, x + 3, y + 34, w - 6, 10, false);
        }
        // The note starts at the same height as the plain name, so a key that has both gets them
        // drawn in one place.
        if (!help.note.empty()) {
            cr->set_source_rgb(0.45, 0.45, 0.45);
            text(cr, help.note, x + 3, y + 19, w - 6, 9, false);
        }
    }
};

class KeyboardHelp : public Gtk::Window {
public:
    Gtk::Box box{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Box choice{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::RadioButton positional{"_Positional mapping", true};
    Gtk::RadioButton symbolic{"_Symbolic mapping", true};
    Gtk::Label legend;
    Gtk::ButtonBox buttons;
    Gtk::Button close{"_Close", true};
    KeyboardPicture picture;

    KeyboardHelp() {
        set_title("Keyboard");
        set_name("keyboard-help");
        set_resizable(false);
        set_border_width(10);
        symbolic.join_group(positional);
        positional.set_name("positional");
        symbolic.set_name("symbolic");
        choice.pack_start(positional, Gtk::PACK_SHRINK);
        choice.pack_start(symbolic, Gtk::PACK_SHRINK);
        legend.set_xalign(0.0f);
        legend.set_name("keyboard-legend");
        legend.set_line_wrap(true);
        legend.set_max_width_chars(100);
        buttons.set_layout(Gtk::BUTTONBOX_END);
        buttons.pack_start(close);
        box.pack_start(choice, Gtk::PACK_SHRINK);
        box.pack_start(picture, Gtk::PACK_SHRINK);
        box.pack_start(legend, Gtk::PACK_SHRINK);
        box.pack_start(buttons, Gtk::PACK_SHRINK);
        add(box);
        // The two buttons are one group, so positional changes state whichever is chosen and one
        // handler is enough.
        positional.signal_toggled().connect([this] { show_mapping(symbolic.get_active() ? 1 : 0); });
        close.signal_clicked().connect([this] { hide(); });
        show_all_children();
    }

    // A value other than 1 counts as positional. Where set_active changes the buttons, the toggled
    // handler calls this method again with the same mapping; that inner call finds the button
    // already active and goes no deeper. The mapping is stored before the buttons change, so both
    // calls agree.
    void show_mapping(uint32_t mapping) {
        picture.mapping = mapping == 1 ? 1 : 0;
        picture.drawn.clear(); // until the picture is drawn again
        (picture.mapping ? symbolic : positional).set_active(true);
        std::string text =
            picture.mapping
                ? "Symbolic mapping: a host key that types a character presses the machine's key "
                  "for that character, with the machine's SHIFT pressed or released to match. "
                  "Blue: the host key for the key's own character; red: the host key for its "
                  "shifted character where that is another key."
                : "Positional mapping: each machine key is one host key, and the machine's SHIFT "
                  "is the host's Shift. While Alt is held no key reaches the machine.";
        if (const std::string joysticks = joy_keys_describe(); !joysticks.empty())
            text += "\n" + joysticks;
        legend.set_text(text);
        picture.queue_draw();
    }
};

std::unique_ptr<KeyboardHelp> window;

} // namespace

std::string gtk_key_name(int vk) {
    // Letters, digits and the named keys keep their names; a punctuation key is named after
    // what it types on the host's layout.
    const bool punctuation = vk >= VK_OEM_1 && vk <= VK_OEM_102;
    const char* fallback = vk_name(vk);
    if (!punctuation) return fallback;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    const int evdev = vk_to_evdev(vk);
    if (!keymap || evdev < 0) return fallback;
    // X key codes are the evdev codes plus 8. Group 0 and level 0 ask for the unshifted character
    // of the first layout.
    GdkKeymapKey key{static_cast<guint>(evdev + 8), 0, 0};
    const guint keyval = gdk_keymap_lookup_key(keymap, &key);
    const gunichar ch = gdk_keyval_to_unicode(keyval);
    // Keys without a character of their own give 0 here, and blanks are not graphic; both keep the
    // fixed name.
    if (!ch || !g_unichar_isgraph(ch)) return fallback;
    // g_unichar_to_utf8 writes at most 6 bytes and no terminator, so the zeroed buffer is what
    // ends the string.
    char utf8[8] = {};
    g_unichar_to_utf8(g_unichar_toupper(ch), utf8);
    return utf8;
}

void ui_keyboard_help(Gtk::Window& parent) {
    if (!window) window = std::make_unique<KeyboardHelp>();
    // The active mapping is taken over when the window is opened; calling this while it is visible
    // raises it and leaves the user's choice of picture alone.
    if (!window->get_visible()) {
        window->set_transient_for(parent);
        window->show_mapping(keyboard_mapping == 1 ? 1 : 0);
    }
    window->present();
}

void ui_keyboard_help_hide() {
    if (window) window->hide();
}

uint32_t ui_keyboard_help_mapping() { return window ? window->picture.mapping : 0; }

void ui_keyboard_help_show_mapping(uint32_t mapping) {
    if (window) window->show_mapping(mapping);
}

// The reference is to the picture's own list, which the next drawing or switch of mapping changes;
// copy it to keep it. The static empty list serves until a window exists.
const std::vector<KeyHelp>& ui_keyboard_help_drawn() {
    static const std::vector<KeyHelp> none;
    return window ? window->picture.drawn : none;
}
