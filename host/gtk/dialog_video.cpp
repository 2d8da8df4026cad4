// SPDX-License-Identifier: GPL-3.0-or-later
// video/palette.h comes before GTK: GLib defines a CLAMP macro of its own.
#include "video/palette.h"

#include "host/gtk/dialog_video.h"

#include <gtkmm.h>

#include <cctype>
#include <memory>

// Edits display_params live through pairs of slider and number box. An edit of either one writes
// the parameter, moves its partner, updates the palette and calls the ui_display_setup_changed
// hook. display_params_copy holds the values to go back to: it is taken when the hidden dialog is
// opened, restored by Cancel and renewed by OK. The dialog object is kept between uses until
// ui_display_setup_destroy.
bool ui_display_setup_active = false;
void (*ui_display_setup_changed)() = nullptr;

namespace {

struct Slider {
    const char* label;
    const char* name;
    // A pointer to member lets the same handlers read and write whichever parameter belongs to a
    // row.
    int32_t DisplayParams::*value;
};

const Slider sliders[] = {
    {"_Saturation", "saturation", &DisplayParams::saturation},
    {"_Brightness", "brightness", &DisplayParams::brightness},
    {"_Gamma", "gamma", &DisplayParams::gamma},
    {"C_ontrast", "contrast", &DisplayParams::contrast},
    {"_Interlaced line", "interlaced", &DisplayParams::interlaced_line},
};
// Has to equal the number of rows in sliders, since the loops index that table and the widget
// arrays with it.
constexpr int SLIDERS = 5;

class VideoSetup : public Gtk::Dialog {
public:
    VideoSetup();
    void load();             // every slider and box from display_params
    void place(Gtk::Window& parent);

private:
    void changed();
    void on_scale(int i);
    void on_box(int i);
    void on_response(int response);

    Gtk::Grid grid;
    Gtk::Label labels[SLIDERS];
    Gtk::Scale scales[SLIDERS];
    Gtk::SpinButton boxes[SLIDERS];
    // Setting a widget's value emits its change signal at once. While this is true on_scale and
    // on_box return early, so a value set by the code is not taken for an edit and sent back and
    // forth.
    bool loading = false;
};

std::unique_ptr<VideoSetup> dialog;

// What a slider shows for a stored value: -1 saturation stands for the default.
int shown_value(int i) {
    int32_t v = display_params.*sliders[i].value;
    if (sliders[i].value == &DisplayParams::saturation && v == -1)
        v = static_cast<int32_t>(palette_get_default_saturation());
    // Limits what is shown to the widgets' range, so a stored 130 shows as 100; display_params
    // itself is left as it is.
    return v < 0 ? 0 : (v > 100 ? 100 : v);
}

VideoSetup::VideoSetup() : Gtk::Dialog("Display settings", false) {
    set_name("video-setup");
    set_resizable(false);
    set_border_width(6);
    grid.set_row_spacing(6);
    grid.set_column_spacing(8);
    grid.set_border_width(6);
    for (int i = 0; i < SLIDERS; ++i) {
        labels[i].set_text_with_mnemonic(sliders[i].label);
        labels[i].set_xalign(0.0f);
        labels[i].set_mnemonic_widget(scales[i]);
        scales[i].set_adjustment(Gtk::Adjustment::create(0, 0, 100, 1, 7, 0));
        scales[i].set_draw_value(false);
        scales[i].set_digits(0);
        scales[i].set_size_request(200, -1);
        scales[i].set_name(std::string(sliders[i].name) + "-slider");
        boxes[i].set_adjustment(Gtk::Adjustment::create(0, 0, 100, 1, 7, 0));
        boxes[i].set_numeric(true);
        boxes[i].set_max_length(3);
        boxes[i].set_width_chars(3);
        boxes[i].set_name(std::string(sliders[i].name) + "-box");
        grid.attach(labels[i], 0, i);
        grid.attach(scales[i], 1, i);
        grid.attach(boxes[i], 2, i);
        scales[i].signal_value_changed().connect([this, i] { on_scale(i); });
        boxes[i].signal_changed().connect([this, i] { on_box(i); });
    }
    get_content_area()->pack_start(grid, Gtk::PACK_SHRINK);
    add_button("_Default", Gtk::RESPONSE_APPLY)->set_name("default");
    add_button("_Cancel", Gtk::RESPONSE_CANCEL)->set_name("cancel");
    add_button("_OK", Gtk::RESPONSE_OK)->set_name("ok");
    signal_response().connect([this](int r) { on_response(r); });
    // Returning true stops GTK's further handling of the close, so the dialog is hidden and can be
    // shown again.
    signal_delete_event().connect([this](GdkEventAny*) {
        hide();
        return true;
    });
    property_is_active().signal_changed().connect(
        [this] { ui_display_setup_active = is_active(); });
    show_all_children();
}

void VideoSetup::load() {
    loading = true;
    for (int i = 0; i < SLIDERS; ++i) {
        int v = shown_value(i);
        scales[i].set_value(v);
        boxes[i].set_value(v);
        boxes[i].set_text(std::to_string(v));
    }
    loading = false;
}

void VideoSetup::changed() {
    palette_update();
    if (ui_display_setup_changed) ui_display_setup_changed();
}

void VideoSetup::on_scale(int i) {
    if (loading) return;
    int v = static_cast<int>(scales[i].get_value() + 0.5);
    display_params.*sliders[i].value = v;
    loading = true;
    boxes[i].set_value(v);
    boxes[i].set_text(std::to_string(v));
    loading = false;
    changed();
}

// An empty box counts as 0 and moves the slider there, but its text is left alone so that typing
// can go on. Digits are added until the value passes 100: "250" goes 2, 25, 250, stops, and the
// box is set to 100. Stopping there also keeps a long number from overflowing.
void VideoSetup::on_box(int i) {
    if (loading) return;
    // The box's unsigned number, at most 100.
    std::string text = boxes[i].get_text();
    unsigned long v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        v = v * 10 + static_cast<unsigned long>(c - '0');
        if (v > 100) break;
    }
    loading = true;
    if (v > 100) {
        v = 100;
        boxes[i].set_text("100");
    }
    display_params.*sliders[i].value = static_cast<int32_t>(v);
    scales[i].set_value(static_cast<double>(v));
    loading = false;
    changed();
}

void VideoSetup::on_response(int response) {
    switch (response) {
    case Gtk::RESPONSE_APPLY: // Default
        // The copy is not touched, so Cancel after Default still brings back the values from
        // before.
        palette_get_default_config(&display_params);
        load();
        changed();
        return;
    case Gtk::RESPONSE_CANCEL:
        display_params = display_params_copy;
        load();
        break;
    case Gtk::RESPONSE_OK:
        break;
    default: // closed: hidden as it is
        hide();
        return;
    }
    // Reached by OK and Cancel alike; after Cancel the two are equal already.
    display_params_copy = display_params;
    changed();
    hide();
}

void VideoSetup::place(Gtk::Window& parent) {
    int px = 0, py = 0, pw = 0, ph = 0;
    parent.get_position(px, py);
    parent.get_size(pw, ph);
    // Once the parent has a GDK window its frame is used, which includes the window manager's
    // borders.
    if (auto gdk = parent.get_window()) {
        Gdk::Rectangle frame;
        gdk->get_frame_extents(frame);
        px = frame.get_x();
        py = frame.get_y();
        pw = frame.get_width();
    }
    int screen_width = parent.get_screen()->get_width();
    if (auto gdk = parent.get_window()) {
        Gdk::Rectangle area;
        parent.get_display()->get_monitor_at_window(gdk)->get_workarea(area);
        // This is the right edge of the parent's monitor, not a width: a work area at 1920 that is
        // 1920 wide gives 3840.
        screen_width = area.get_x() + area.get_width();
    }
    int x = 0, y = 0, w = 0, h = 0;
    get_position(x, y);
    get_size(w, h);
    // Goes to the right of the parent, or to its left edge where that does not fit: a parent at
    // 100, 800 wide, gives 901, but a dialog 400 wide would end at 1301, so on a screen 1280 wide
    // it goes to 100.
    int left = px + pw + 1;
    if (left + w > screen_width) left = px;
    if (y < 0 || !get_realized()) y = py;
    move(left, y);
}

} // namespace

void ui_display_setup(Gtk::Window& parent) {
    if (!dialog) dialog = std::make_unique<VideoSetup>();
    if (!dialog->get_visible()) {
        // Taken only while the dialog is hidden; a second call during editing would otherwise
        // replace the values Cancel goes back to.
        display_params_copy = display_params;
        dialog->set_transient_for(parent);
        dialog->load();
        dialog->place(parent);
    }
    dialog->present();
}

void ui_display_setup_hide() {
    if (dialog) dialog->hide();
}

void ui_display_setup_destroy() {
    if (!dialog) return;
    // With the dialog hidden, edits neither confirmed nor cancelled, as after closing it by its
    // frame, are dropped here; with it still visible the current values stay.
    if (!dialog->get_visible()) display_params = display_params_copy;
    dialog.reset();
    ui_display_setup_active = false;
}
