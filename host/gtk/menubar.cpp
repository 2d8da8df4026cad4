// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar: the command table as GTK menus, and the window's part of the commands.
#include "host/gtk/menubar.h"

#include <gtkmm.h>

#include <map>

#include "host/avi.h"
#include "host/commands.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/gtk/dialog_about.h"
#include "host/gtk/dialog_config.h"
#include "host/gtk/dialog_disk.h"
#include "host/gtk/dialog_encoder.h"
#include "host/gtk/dialog_files.h"
#include "host/gtk/dialog_firmware.h"
#include "host/gtk/dialog_keyboard.h"
#include "host/gtk/dialog_states.h"
#include "host/gtk/dialog_tape.h"
#include "host/gtk/dialog_video.h"
#include "host/gtk/gui.h"
#include "host/gtk/picture.h"
#include "host/gtk/recent.h"
#include "host/gtk/timer.h"
#include "host/host.h"
#include "host/preferences.h"
#include "host/sdl/audio.h"
#include "host/view.h"
#include "machine/machine.h"
#include "media/disk_drives.h"
#include "media/tape.h"
#include "sound/sound.h"
#include "video/video_cgenie.h"

namespace {

// Not owned here. It stays null until menubar_build or menubar_install runs, which is why
// run_dialog and encoder_choice test it first.
Gtk::Window* main_window = nullptr;
// Keyed by command id. The pointers don't own the items, which are managed widgets belonging to
// the menus that hold them. Menu titles, separators and MENU_SUB headings are not entered, so
// lookups for them find nothing.
std::map<int, Gtk::MenuItem*> items;
bool syncing = false; // check marks being set from the flags: no command runs

// The attach commands must have consecutive ids, as drive 2 is looked up as IDM_ATTACH_DISK0 + 2.
// A call before the menu is built finds no item and does nothing.
void set_disk_label(uint32_t drive) {
    const int id = IDM_ATTACH_DISK0 + static_cast<int>(drive);
    auto it = items.find(id);
    if (it == items.end()) return;
    it->second->set_label(commands_label(id));
}

// The timer is reset however the dialog ended, so the pacing starts afresh after the wait for the
// user.
int choose_file(FileDialogKind kind, std::string& path) {
    const int ok = ui_select_file_kind(main_window, kind, path);
    reset_timer();
    return ok;
}

void run_dialog(int id) {
    if (!main_window) return;
    switch (id) {
    case IDM_CONFIG:
        // The settings are applied again only when the dialog reports a change with a nonzero
        // result; the frame rate is then read from the configuration active at that moment.
        if (ui_machine_config(*main_window)) {
            timer_recalibrate_fps(machine_cfg[active_machine_cfg].screen_freq);
            screen_dirty = 1;
            set_screen_params(g_GiantScreen, 8);
            gui_show_firmware_notice(); // a ROM of the new configuration may be missing, or all there
        }
        break;
    case IDM_ADJUST_HEAD: {
        // The dialog works on a copy, so a cancelled adjustment leaves the tape's level as it was.
        int level = tape_get_compare_level();
        if (ui_tape_adjust_head(*main_window, &level)) tape_set_compare_level(level);
        break;
    }
    case IDM_DISPLAY_SETUP: ui_display_setup(*main_window); break;
    case IDM_KEYBOARD_HELP: ui_keyboard_help(*main_window); break;
    case IDM_FIRMWARE_HELP: ui_firmware_help(*main_window); break;
    case IDM_ABOUT: ui_about_dialog(*main_window); break;
    case IDM_STATES: ui_states_window(*main_window); break;
    case IDM_NEW_DISK: ui_new_disk(*main_window); break;
    case IDM_DISK_FILES: ui_disk_files(*main_window); break;
    default: break;
    }
}

// Without a window nobody can be asked, so the preselected index is returned as the choice.
int encoder_choice(const std::vector<AviEncoder>& offered, int preselected) {
    if (!main_window) return preselected;
    int chosen = ui_choose_encoder(*main_window, offered, preselected);
    reset_timer();
    return chosen;
}

// Both menubar_build and menubar_install call this, in whichever order; a second call just stores
// the same functions again. The lambdas adapt calls that need an argument, an object or a
// conversion to int.
void install_window_part() {
    CommandWindow& w = command_window;
    w.run = gui_command;
    w.choose_file = choose_file;
    w.cas_addresses = ui_get_casdata;
    w.dialog = run_dialog;
    w.states_saved = ui_states_window_refresh;
    w.state_restored = gui_show_restored;
    w.message_count = gui_status_count;
    w.report = gui_report;
    w.recent_add = recent_add;
    w.pacing_restart = reset_timer;
    w.sound_open = [] { sdl_audio_init(SOUND_SAMPLE_RATE); };
    w.update_active = gui_update_active;
    w.screen_params = set_screen_params;
    w.set_scale = gui_set_window_scale;
    w.scale = gui_window_scale;
    w.max_scale = gui_max_window_scale;
    w.redraw = [] { picture_widget().queue_draw(); };
    w.running = [] { return static_cast<int>(g_bActive); };
    w.paused = [] { return static_cast<int>(g_bPaused); };
}

} // namespace

void menubar_sync_checks() {
    // GTK emits "activate" when set_active changes a mark, just as for a click. Without this flag,
    // bringing a mark up to date would run its command.
    syncing = true;
    for (int i = 0; i < command_row_count; ++i) {
        const CommandRow& row = command_rows[i];
        auto it = items.find(row.id);
        if (it == items.end()) continue;
        const bool enabled = commands_enabled(row.id);
        if (it->second->get_sensitive() != enabled) it->second->set_sensitive(enabled);
        if (!row.check) continue;
        const bool on = commands_checked(row.id);
        if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(it->second))
            if (check->get_active() != on) check->set_active(on);
    }
    syncing = false;
}

bool menubar_checked(int id) {
    auto it = items.find(id);
    if (it == items.end()) return false;
    auto* check = dynamic_cast<Gtk::CheckMenuItem*>(it->second);
    return check && check->get_active();
}

bool menubar_enabled(int id) {
    auto it = items.find(id);
    return it != items.end() && it->second->get_sensitive();
}

// Takes the same path as a click, through the item's activate handler. True means that an item
// exists for the id, not that its command succeeded.
bool menubar_activate(int id) {
    auto it = items.find(id);
    if (it == items.end()) return false;
    it->second->activate();
    return true;
}

void menubar_build(Gtk::MenuBar& menubar, Gtk::Window& window, const std::function<void()>& on_show,
                   const std::function<void()>& on_hide) {
    main_window = &window;
    install_window_part();
    // Pointers from an earlier build must not outlive the widgets of that build.
    items.clear();
    Gtk::Menu* top = nullptr;
    Gtk::Menu* current = nullptr;
    auto watch = [&](Gtk::Menu* menu) {
        // A recording that ended by itself or a motor the machine stopped: the marks are
        // brought up to date whenever a menu opens.
        menu->signal_show().connect([] { menubar_sync_checks(); });
        // Handlers run in the order they were connected, so the marks are already current when
        // on_show is called.
        menu->signal_show().connect(on_show);
        menu->signal_hide().connect(on_hide);
    };
    // The flat table becomes a tree through two pointers: top is the open menu of the bar, current
    // is where rows are appended. For the rows MENU_TOP, A, MENU_SUB, B, MENU_END, C, the items A
    // and C land in top and B in the submenu. MENU_END returns to top rather than to a parent, so
    // submenus can be only one level deep.
    for (int i = 0; i < command_row_count; ++i) {
        const CommandRow& row = command_rows[i];
        if (row.id == MENU_TOP) {
            auto* item = Gtk::make_managed<Gtk::MenuItem>(row.label, true);
            top = current = Gtk::make_managed<Gtk::Menu>();
            item->set_submenu(*top);
            menubar.append(*item);
            watch(top);
            continue;
        }
        // Rows ahead of the first MENU_TOP have no menu to go into and are skipped.
        if (!current) continue;
        if (row.id == MENU_SEPARATOR) {
            current->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
            continue;
        }
        if (row.id == MENU_END) {
            current = top;
            continue;
        }
        Gtk::MenuItem* item = row.check ? Gtk::make_managed<Gtk::CheckMenuItem>(row.label, true)
                                        : Gtk::make_managed<Gtk::MenuItem>(row.label, true);
        // The accelerator is only shown: the key table runs the command (host/gtk/main_window).
        if (row.accel) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(row.accel, &key, &mods);
            if (auto* label = dynamic_cast<Gtk::AccelLabel*>(item->get_child()))
                label->set_accel(key, static_cast<Gdk::ModifierType>(mods));
        }
        // The range ends at IDM_SIZE_1X + VIEW_MAX_SCALE - 1. Size rows must have check set in the
        // table: the static_cast is not verified at run time and relies on a CheckMenuItem having
        // been made above.
        if (row.id >= IDM_SIZE_1X && row.id < IDM_SIZE_1X + VIEW_MAX_SCALE)
            static_cast<Gtk::CheckMenuItem*>(item)->set_draw_as_radio(true); // one size at a time
        current->append(*item);
        if (row.id == MENU_SUB) {
            auto* sub = Gtk::make_managed<Gtk::Menu>();
            item->set_submenu(*sub);
            watch(sub);
            current = sub;
            continue;
        }
        const int id = row.id;
        items[id] = item;
        // This item only opens the recent list, so it gets no activate handler; being in items, it
        // is still enabled or greyed by the sync.
        if (id == IDM_RECENT) {
            item->set_submenu(recent_menu());
            watch(&recent_menu());
            continue;
        }
        // The id is captured by value, since the handler outlives this loop. GTK flips a check
        // item's mark before the handler runs; the next sync sets it from commands_checked again.
        item->signal_activate().connect([id] {
            if (syncing) return;
            gui_command(id);
        });
    }
    // This needs the filled map, so it follows the loop; the labels for drives 0 to 3 then come
    // from commands_label instead of the table.
    for (uint32_t drive = 0; drive < 4; ++drive) set_disk_label(drive);
    menubar_sync_checks();
}

// Connects the hooks through which other parts of the program reach the window. It needs no built
// menu, as set_disk_label ignores ids without an item.
void menubar_install(Gtk::Window& window) {
    main_window = &window;
    install_window_part();
    gtk_dialogs_set_parent(&window);
    host.select_file = gtk_select_file;
    ui_config_applied = prefs_save_configuration;
    avi_choose_encoder = encoder_choice;
    main_disk_menu_changed = set_disk_label;
    // Every move of a slider of the Display settings dialog shows at once, also while paused.
    ui_display_setup_changed = display_colours_changed;
}
