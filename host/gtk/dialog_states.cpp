// SPDX-License-Identifier: GPL-3.0-or-later
// The "Machine state slots" window.
#include "host/gtk/dialog_states.h"

// Before gtkmm: GLib's CLAMP macro would take the palette's function of that name.
#include "video/palette.h"

#include <gtkmm.h>

#include <memory>

#include "host/gtk/gui.h"
#include "host/gtk/recent.h"
#include "host/state_slots.h"
#include "machine/autostart.h"
#include "media/cas.h"
#include "video/video_cgenie.h"

namespace {
constexpr int THUMB_W = VIDEO_WIDTH / 4, THUMB_H = VIDEO_HEIGHT / 4;

// A quarter-size picture: every fourth pixel of every fourth row, in the shown colours.
Glib::RefPtr<Gdk::Pixbuf> thumbnail(const std::vector<uint8_t>& picture) {
    auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, THUMB_W, THUMB_H);
    guint8* px = pb->get_pixels();
    const int stride = pb->get_rowstride();
    for (int y = 0; y < THUMB_H; ++y)
        for (int x = 0; x < THUMB_W; ++x) {
            guint8* p = px + y * stride + 3 * x;
            if (picture.empty()) {
                p[0] = p[1] = p[2] = 40;
                continue;
            }
            const uint32_t c = picture[static_cast<size_t>(4 * y) * VIDEO_WIDTH + 4 * x];
            for (uint32_t k = 0; k < 3; ++k) p[k] = static_cast<guint8>(palette_shown_value(c, k));
        }
    return pb;
}

class StatesWindow : public Gtk::Window {
public:
    explicit StatesWindow(Gtk::Window& parent) {
        set_title("Machine state slots");
        set_transient_for(parent);
        set_default_size(420, 560);
        set_border_width(8);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
        // Whose slots: the programs that have some, and the one in use.
        auto* whose = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        auto* whose_label = Gtk::make_managed<Gtk::Label>("Slots _of", true);
        whose_label->set_mnemonic_widget(program_);
        program_.set_name("program");
        whose->pack_start(*whose_label, Gtk::PACK_SHRINK);
        whose->pack_start(program_, Gtk::PACK_EXPAND_WIDGET);
        box->pack_start(*whose, Gtk::PACK_SHRINK);
        program_.signal_changed().connect([this] {
            if (filling_) return;
            const std::string stem = program_.get_active_id();
            if (!stem.empty()) state_slot_set_program(stem);
            refresh();
        });
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_vexpand(true);
        scroll->add(list_);
        box->pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
        auto* buttons = Gtk::make_managed<Gtk::ButtonBox>();
        buttons->set_layout(Gtk::BUTTONBOX_END);
        buttons->set_spacing(6);
        save_.set_use_underline(true);
        load_.set_use_underline(true);
        close_.set_use_underline(true);
        buttons->add(save_);
        buttons->add(load_);
        buttons->add(close_);
        box->pack_start(*buttons, Gtk::PACK_SHRINK);
        add(*box);
        for (int slot = 0; slot < STATE_SLOTS; ++slot) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
            row->pack_start(images_[slot], Gtk::PACK_SHRINK);
            labels_[slot].set_xalign(0);
            row->pack_start(labels_[slot], Gtk::PACK_EXPAND_WIDGET);
            list_.append(*row);
        }
        list_.signal_row_selected().connect([](Gtk::ListBoxRow* row) {
            if (row) state_slot_current = row->get_index();
        });
        // As Alt+S and Alt+L do it (the list shows a slot saved, the picture a state loaded).
        save_.signal_clicked().connect([] { gui_command(IDM_STATE_SAVE); });
        load_.signal_clicked().connect([] { gui_command(IDM_STATE_LOAD); });
        close_.signal_clicked().connect([this] { hide(); });
        signal_key_press_event().connect(
            [this](GdkEventKey* e) {
                if (e->keyval == GDK_KEY_Escape) {
                    hide();
                    return true;
                }
                if (e->keyval >= GDK_KEY_0 && e->keyval <= GDK_KEY_9 && !(e->state & GDK_MOD1_MASK)) {
                    select(static_cast<int>(e->keyval - GDK_KEY_0));
                    return true;
                }
                return false;
            },
            false);
        show_all_children();
        refresh();
    }

    void select(int slot) {
        if (Gtk::ListBoxRow* row = list_.get_row_at_index(slot)) {
            list_.select_row(*row);
            row->grab_focus();
        }
    }

    void refresh() {
        // The programs with slots, and the one in use when it has none yet.
        filling_ = true;
        program_.remove_all();
        bool listed = false;
        for (const StateSlotProgram& p : state_slot_programs()) {
            program_.append(p.stem, p.name);
            if (p.stem == state_slot_program()) {
                program_.set_active(program_.get_model()->children().size() - 1);
                listed = true;
            }
        }
        if (!listed) {
            program_.prepend(state_slot_program(), autostart_program_name);
            program_.set_active(0);
        }
        filling_ = false;
        for (int slot = 0; slot < STATE_SLOTS; ++slot) {
            const StateSlotInfo info = state_slot_info(slot);
            images_[slot].set(thumbnail(info.used ? info.picture : std::vector<uint8_t>{}));
            labels_[slot].set_text("Slot " + std::to_string(slot) + ":  " +
                                   (info.used ? info.when : std::string("empty")));
        }
        select(state_slot_current);
    }

private:
    Gtk::ComboBoxText program_;
    bool filling_ = false; // the program list being filled: no choice made
    Gtk::ListBox list_;
    Gtk::Image images_[STATE_SLOTS];
    Gtk::Label labels_[STATE_SLOTS];
    Gtk::Button save_{"_Save"}, load_{"_Load"}, close_{"_Close"};
};

std::unique_ptr<StatesWindow> states;
} // namespace

namespace {

// With no program started in this run, the slots shown are those of the program started last
// that has some (by the recent files), else those saved to last.
void choose_program_started_last() {
    if (!state_slot_no_program()) return;
    const std::vector<StateSlotProgram> programs = state_slot_programs();
    if (programs.empty()) return;
    for (const std::string& path : recent_files()) {
        // The program's name as starting the file gives it: no folder, no extension.
        std::string name = cas_file_name_part(path.c_str());
        name = name.substr(0, name.rfind('.'));
        for (const StateSlotProgram& p : programs)
            if (p.name == name) {
                state_slot_set_program(p.stem);
                return;
            }
    }
    state_slot_set_program(programs.front().stem);
}

} // namespace

void ui_states_window(Gtk::Window& parent) {
    choose_program_started_last();
    if (!states) states = std::make_unique<StatesWindow>(parent);
    states->refresh();
    states->present();
}

void ui_states_window_refresh() {
    if (states && states->get_visible()) states->refresh();
}
