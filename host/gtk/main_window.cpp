// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop front end: main window, menu bar, event loop and the running rules.
#include "host/gtk/gui.h"

#include <glib-unix.h>
#include <gtkmm.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/cmdline.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/ffmpeg/avi.h"
#include "host/gtk/dialog_files.h"
#include "host/gtk/dialog_firmware.h"
#include "host/gtk/infobar.h"
#include "host/gtk/keys.h"
#include "host/gtk/menubar.h"
#include "host/gtk/picture.h"
#include "host/gtk/recent.h"
#include "host/gtk/statusbar.h"
#include "host/gtk/timer.h"
#include "host/host.h"
#include "host/preferences.h"
#include "host/sdl/audio.h"
#include "host/sdl/joystick.h"
#include "host/settings.h"
#include "host/view.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"
#include "machine/autostart.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "media/disk_drives.h"
#include "monitor/monitor.h"
#include "monitor/ui-monitor.h"
#include "sound/sound.h"
#include "video/video_cgenie.h"
#include "host/rewind.h"

#include <chrono>

uint32_t g_bActive = 1;
uint32_t g_bPaused = 0;
uint32_t g_bFullScreen = 0;
uint32_t g_bUseGDI = 1;
int32_t cx = 0, cy = 0;

namespace {

constexpr const char* PROGRAM_NAME = "Prismora";
constexpr const char* WINDOW_TITLE = "Prismora - DAZU EG2000 Colour Genie emulator";

struct GuiState {
    bool quit;
    int quit_code;
    bool window_active;
    int menus_open;
    uint64_t frames; // frames run, for --pause-after
    int backup_x, backup_y; // the window's position before full screen
    bool maximized;
    bool shown;             // the window has been shown: its allocations are the user's
    std::string last_status; // the last message-line text, also while the bar is away
    uint64_t status_count;   // messages written so far
    std::string notice;      // the missing-firmware notice shown last ("" for none)
    bool status_is_firmware; // the message line holds a firmware message
    bool status_is_state;    // the message line says a machine state was saved or loaded
    bool title_restarting;   // the title says "(Restarting)": until the next frame has run
    size_t firmware_reports_seen;
    bool rewinding;          // the rewind key (Alt+R) is held
    std::chrono::steady_clock::time_point next_rewind_step;
    uint32_t rewound;        // steps back since the key went down
    int signal;              // SIGTERM, SIGINT or SIGHUP received: the program ends asking nothing
    bool asked_about_disks;  // a state to be put back asked about disk changes not saved
};

GuiState gui{};

unsigned drop_modifier_state(const Glib::RefPtr<Gdk::DragContext>& context);
void withdraw_state_message();

class MainWindow : public Gtk::Window {
public:
    Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
    Gtk::MenuBar menubar;

    MainWindow() {
        set_title(WINDOW_TITLE);
        set_icon_name("prismora");
        if (!Gtk::IconTheme::get_default()->has_icon("prismora")) {
            try {
                set_icon(Gdk::Pixbuf::create_from_file(PRISMORA_SOURCE_ICON));
            } catch (const Glib::Error&) {
                // No icon then; the window works the same.
            }
        }
        add(box);
        build_menus();
        // Eight menus in the width of the 1x picture: their titles a little closer together
        // than the theme's spacing, so the menu bar never makes the window wider than the
        // picture it frames.
        // (A provider on the bar itself would style the bar alone, not its items.)
        menubar.set_name("prismora-menubar");
        auto menu_css = Gtk::CssProvider::create();
        menu_css->load_from_data(
            "#prismora-menubar > menuitem { padding-left: 5px; padding-right: 5px; }");
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), menu_css,
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        box.pack_start(menubar, Gtk::PACK_SHRINK);
        // The message bar above the picture, never over it.
        box.pack_start(infobar_widget(), Gtk::PACK_SHRINK);
        box.pack_start(picture_widget(), Gtk::PACK_EXPAND_WIDGET);
        box.pack_start(statusbar_widget(), Gtk::PACK_SHRINK);
        add_events(Gdk::KEY_PRESS_MASK | Gdk::KEY_RELEASE_MASK | Gdk::FOCUS_CHANGE_MASK);

        std::vector<Gtk::TargetEntry> targets = {Gtk::TargetEntry("text/uri-list")};
        // Files are dropped on the picture area.
        picture_widget().drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
        picture_widget().signal_drag_data_received().connect(
            sigc::mem_fun(*this, &MainWindow::on_dropped));
        picture_widget().add_events(Gdk::BUTTON_PRESS_MASK);
        picture_widget().signal_button_press_event().connect(
            sigc::mem_fun(*this, &MainWindow::on_picture_button), false);
        property_is_active().signal_changed().connect([this] {
            gui.window_active = property_is_active().get_value();
            gui_update_active();
        });
        signal_configure_event().connect(
            [](GdkEventConfigure*) {
                reset_timer();
                return false;
            },
            false);
        signal_window_state_event().connect([](GdkEventWindowState* event) {
            gui.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
            return false;
        });
        // The size the user gave the window, kept for the next start.
        picture_widget().signal_size_allocate().connect([](Gtk::Allocation& a) {
            if (!gui.shown || g_bFullScreen || gui.maximized) return;
            view.area_width = static_cast<uint32_t>(a.get_width());
            view.area_height = static_cast<uint32_t>(a.get_height());
        });
    }

protected:
    bool on_key_press_event(GdkEventKey* event) override {
        infobar_key_pressed();
        const int vk = gtk_keys_event(event);
        const bool alt = (event->state & GDK_MOD1_MASK) != 0;
        const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
        const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
        // A key pressed with Alt is the emulator's (a command or a menu mnemonic), as is every
        // command key: taken first, as the command may open a dialog that keeps its release.
        if (alt) gtk_keys_take(event);
        // Alt+R held: rewind (the loop steps back while it is down).
        if (alt && !g_bDebug && (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R)) {
            if (!gui.rewinding) {
                gui.rewinding = true;
                gui.rewound = 0;
                gui.next_rewind_step = std::chrono::steady_clock::now();
            }
            return true;
        }
        bool taken = false;
        if (vk) gui_guarded([&] { taken = commands_key(vk, alt, shift, ctrl); });
        if (taken) {
            gtk_keys_take(event);
            return true;
        }
        if (g_bDebug) return true;
        if (!alt) withdraw_state_message(); // a key typed into the machine
        // Alt combinations open the menus by their mnemonics; every other key is the
        // machine's (F10 and Tab do not move the focus away from the picture).
        if (alt) return Gtk::Window::on_key_press_event(event);
        return true;
    }

    bool on_key_release_event(GdkEventKey* event) override {
        gtk_keys_event(event);
        if (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) gui_rewind_release();
        return true;
    }

    // Keys pressed or released while another window had them are not seen: all are
    // released when the window loses them, and read again when it has them back.
    bool on_focus_out_event(GdkEventFocus* event) override {
        gtk_keys_release_all();
        gui_rewind_release();
        return Gtk::Window::on_focus_out_event(event);
    }

    bool on_focus_in_event(GdkEventFocus* event) override {
        gtk_keys_reread();
        return Gtk::Window::on_focus_in_event(event);
    }

    // A modal dialog or a menu takes the keys without taking the focus.
    void on_grab_notify(bool was_grabbed) override {
        if (was_grabbed)
            gtk_keys_reread();
        else
            gtk_keys_release_all();
        Gtk::Window::on_grab_notify(was_grabbed);
    }

    bool on_delete_event(GdkEventAny*) override {
        gui.quit = true;
        return true; // the window goes when the loop has ended
    }

    bool on_scroll_event(GdkEventScroll* event) override {
        if (!g_bDebug) return false;
        double dx = 0, dy = 0;
        int delta = 0;
        if (event->direction == GDK_SCROLL_UP)
            delta = 120;
        else if (event->direction == GDK_SCROLL_DOWN)
            delta = -120;
        else if (gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy))
            delta = static_cast<int>(-dy * 120);
        if (delta) monitor_wheel(delta);
        return true;
    }

private:
    void build_menus() {
        // Frames stop while a menu is open; leaving it restarts pacing.
        menubar_build(
            menubar, *this,
            [] {
                ++gui.menus_open;
                sound_pause();
                gui_update_active();
            },
            [] {
                if (gui.menus_open > 0) --gui.menus_open;
                gui_update_active();
                if (g_bActive) sound_resume();
                keyboard_reset();
            });
    }

    bool on_picture_button(GdkEventButton* event) {
        // A double-click on the picture toggles the giant screen, as Alt+F2 does.
        if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
            gui_command(IDM_GIANT);
            return true;
        }
        return false;
    }

    void on_dropped(const Glib::RefPtr<Gdk::DragContext>& context, int, int,
                    const Gtk::SelectionData& data, guint, guint time) {
        std::vector<Glib::ustring> uris = data.get_uris();
        bool done = false;
        if (!uris.empty()) {
            std::string path;
            try {
                path = Glib::filename_from_uri(uris.front());
            } catch (const Glib::Error&) {
                StatusBarText("Only local files can be dropped here");
            }
            if (!path.empty()) {
                // Ctrl held while dropping a disk starts it from 0000h. The keys were pressed
                // over the window the file came from: the drop's own modifier state says.
                gtk_keys_drop_modifiers(drop_modifier_state(context));
                gui_start_file(path);
                gtk_keys_drop_modifiers(0);
                done = true;
            }
        }
        context->drag_finish(done, false, time);
        reset_timer();
    }
};

MainWindow* window = nullptr;

// The modifiers held at a drop, from the pointer that carried it.
unsigned drop_modifier_state(const Glib::RefPtr<Gdk::DragContext>& context) {
    GdkDevice* device = gdk_drag_context_get_device(context->gobj());
    auto target = picture_widget().get_window();
    if (!device || !target) return 0;
    GdkModifierType mask{};
    gdk_window_get_device_position(target->gobj(), device, nullptr, nullptr, &mask);
    return mask;
}

// ---- the host seam ------------------------------------------------------------------------

void seam_status_text(const char* text) {
    gui.last_status = text;
    ++gui.status_count;
    // The firmware look-up notes each message before it writes it.
    const size_t reports = firmware_reports().size();
    gui.status_is_firmware = reports != gui.firmware_reports_seen;
    gui.firmware_reports_seen = reports;
    gui.status_is_state = false;
    statusbar_text(text);
}

// A message about the machine at a moment (a state saved or loaded) goes when the machine moves
// on from there: at its reset or restart, a program started, the next key typed into it.
void withdraw_state_message() {
    if (!gui.status_is_state) return;
    seam_status_text("");
}

void seam_set_title(const char* title) {
    gui.title_restarting = false;
    if (window) window->set_title(title);
}

// "(Restarting)", true until the machine has run again.
void title_restarting() {
    ui_set_window_title("(Restarting)");
    gui.title_restarting = true;
}

void seam_request_quit(int code) {
    if (!gui.quit) gui.quit_code = code;
    gui.quit = true;
}

void seam_message_box(const char* title, const char* text) {
    Gtk::MessageDialog dialog(*window, text, false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, true);
    dialog.set_title(title);
    sound_pause();
    dialog.run();
    if (g_bActive) sound_resume();
    reset_timer();
}

int seam_ask_yes_no(const char* title, const char* question) {
    if (gui.signal) return 0; // ending on a signal: nobody is asked
    Gtk::MessageDialog dialog(*window, question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO,
                              true);
    dialog.set_title(title);
    sound_pause();
    int answer = dialog.run();
    if (g_bActive) sound_resume();
    reset_timer();
    return answer == Gtk::RESPONSE_YES ? 1 : 0;
}

int seam_ask_choice(const char* title, const char* question,
                    const std::vector<std::string>& answers, int fallback) {
    if (gui.signal) return fallback;
    Gtk::MessageDialog dialog(*window, question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE,
                              true);
    dialog.set_title(title);
    for (size_t i = 0; i < answers.size(); ++i)
        dialog.add_button(answers[i], static_cast<int>(i));
    dialog.set_default_response(0);
    sound_pause();
    const int answer = dialog.run();
    if (g_bActive) sound_resume();
    reset_timer();
    return answer >= 0 && static_cast<size_t>(answer) < answers.size() ? answer : fallback;
}

int seam_clipboard_get(std::string& text) {
    auto clipboard = Gtk::Clipboard::get();
    if (!clipboard->wait_is_text_available()) return 0;
    text = clipboard->wait_for_text();
    return 1;
}

void seam_clipboard_set(const std::string& text) { Gtk::Clipboard::get()->set_text(text); }

void fill_seam() {
    host = HostSeam{};
    host.status_text = seam_status_text;
    host.status_part_text = statusbar_part_text;
    host.led_update = statusbar_led_update;
    host.set_title = seam_set_title;
    host.ask_yes_no = seam_ask_yes_no;
    host.ask_choice = seam_ask_choice;
    host.message_box = seam_message_box;
    host.key_down = gtk_key_down;
    host.char_to_key = gtk_char_to_key;
    host.clipboard_get = seam_clipboard_get;
    host.clipboard_set = seam_clipboard_set;
    host.present_frame = picture_present;
    host.request_quit = seam_request_quit;
    // joystick_read: initJoyInput installs it; counter_ns and sleep_1ms: the steady clock.
}

// The refresh rate of the monitor showing the window, Hz; 0 when GDK cannot tell.
uint32_t display_refresh_hz() {
    auto gdk_window = window->get_window();
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    GdkMonitor* monitor = gdk_window
                              ? gdk_display_get_monitor_at_window(display, gdk_window->gobj())
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) return 0;
    int millihertz = gdk_monitor_get_refresh_rate(monitor);
    return millihertz > 0 ? static_cast<uint32_t>((millihertz + 500) / 1000) : 0;
}

// The processor stopped in front of the breakpoint: the monitor takes over.
void enter_monitor_at_breakpoint() {
    if (g_bDebug) return;
    g_bDebug = 1;
    g_bActive = 0;
    sound_pause();
    ui_set_window_title("(Monitor)");
    monitor_breakpoint_stop();
}

// Gives the window the size whose picture area is area_w x area_h; an area smaller than the
// bitmap needs becomes the smallest it allows.
void resize_for_area(int area_w, int area_h) {
    if (!window || area_w <= 0 || area_h <= 0) return;
    calc_cxcy(static_cast<uint32_t>(std::max(area_w - 2 * VIEW_MARGIN, 0)),
              static_cast<uint32_t>(std::max(area_h - 2 * VIEW_MARGIN, 0)));
    window->resize(cx, cy);
}

// The message bar came or went: the window grows or shrinks by it, so the picture keeps its
// area (maximised or in full screen the picture area gives the room instead).
void keep_picture_area() {
    if (!window || !gui.shown || g_bFullScreen || gui.maximized) return;
    Gtk::Widget& area = picture_widget();
    int w = area.get_allocated_width(), h = area.get_allocated_height();
    if (w <= 1 || h <= 1) {
        w = static_cast<int>(view.area_width);
        h = static_cast<int>(view.area_height);
    }
    resize_for_area(w, h);
}

// What the window manager's frame adds to the window before the window is shown (a title bar
// and thin borders); afterwards the frame is measured.
constexpr int FRAME_ALLOWANCE_WIDTH = 8;
constexpr int FRAME_ALLOWANCE_HEIGHT = 40;

// The work area of the monitor the window is on (before it is shown: the one under the
// pointer, else the primary one); unlimited when GDK cannot tell.
GdkRectangle work_area() {
    GdkRectangle area{0, 0, INT32_MAX / 2, INT32_MAX / 2};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return area;
    GdkMonitor* monitor = nullptr;
    auto gdk_window = window ? window->get_window() : Glib::RefPtr<Gdk::Window>();
    if (gdk_window && window->get_mapped())
        monitor = gdk_display_get_monitor_at_window(display, gdk_window->gobj());
    if (!monitor) {
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        if (pointer) {
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle work{};
    if (monitor) gdk_monitor_get_workarea(monitor, &work);
    if (work.width > 0 && work.height > 0) area = work;
    return area;
}

// The screen's room for the window and what the window puts around its picture area.
ViewFit window_fit() {
    const GdkRectangle work = work_area();
    ViewFit fit{work.width, work.height, FRAME_ALLOWANCE_WIDTH, FRAME_ALLOWANCE_HEIGHT};
    auto gdk_window = window ? window->get_window() : Glib::RefPtr<Gdk::Window>();
    if (gdk_window && window->get_mapped() && !g_bFullScreen) {
        Gdk::Rectangle frame;
        gdk_window->get_frame_extents(frame);
        fit.extra_width = std::max(frame.get_width() - gdk_window->get_width(), 0);
        fit.extra_height = std::max(frame.get_height() - gdk_window->get_height(), 0);
    }
    int menu = 0, natural = 0;
    if (window) window->menubar.get_preferred_height(menu, natural);
    fit.extra_height += menu + STATUS_BAR_ROWS + infobar_height(view_area_width(1));
    return fit;
}

// The picture area the user left at the last exit, as far as it fits the screen (else the
// largest size that does); at the first start the largest size that fits, at most
// VIEW_FIRST_SCALE (Size 2x is the giant screen, which keeps its size).
void open_at_remembered_size() {
    const ViewFit fit = window_fit();
    const int area_w = static_cast<int>(view.area_width), area_h = static_cast<int>(view.area_height);
    if (area_w == 0 || area_h == 0)
        gui_set_window_scale(g_GiantScreen ? 2 : view_fit_scale(fit, VIEW_FIRST_SCALE));
    else if (!view_area_fits(fit, area_w, area_h))
        gui_set_window_scale(view_fit_scale(fit, VIEW_MAX_SCALE));
    else
        resize_for_area(area_w, area_h);
}

// SIGTERM, SIGINT and SIGHUP end the program as they end a headless run: no question is
// asked (one open now is closed unanswered), changed disks are saved when the preferences
// say so and kept in recovery copies otherwise, and the exit status is 128 + the signal.
gboolean on_terminate_signal(gpointer signal_number) {
    if (!gui.signal) gui.signal = GPOINTER_TO_INT(signal_number);
    gui.quit = true;
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::Dialog*>(w); dialog && dialog->get_visible())
            dialog->response(Gtk::RESPONSE_DELETE_EVENT);
    return G_SOURCE_CONTINUE;
}

// Whether the window may close: every changed disk offered for saving (a save that fails
// keeps the window open, the disks attached with their changes, and says why), then the
// preferences written (a folder that takes no file is said, with Retry and Quit anyway).
bool may_quit() {
    const uint64_t before = gui.status_count;
    uint32_t dropped = 0;
    if (!main_disk_save_before_quit(dropped)) {
        gui_report(0, before);
        return false;
    }
    // A signal that came while a question was open answered it: what is not saved is kept.
    if (gui.signal) return true;
    main_disk_drop_changes(dropped);
    if (!prefs_is_open()) return true;
    prefs_write_settings();
    std::string why;
    while (!prefs_try_flush(why)) {
        const std::string question = "The preferences cannot be saved to " + prefs_path() +
                                     ": " + why + ". The settings of this run would be lost.";
        if (host_ask_choice("Preferences not saved", question.c_str(), {"_Retry", "_Quit anyway"},
                            1) != 0)
            break;
    }
    return true;
}

} // namespace

// ---- running rules and commands -------------------------------------------------------------

void gui_guarded(const std::function<void()>& action) {
    // No exception may leave a GTK signal handler (GTK cannot unwind through its own frames):
    // what a command could not do is said, and the machine runs on.
    std::string why;
    try {
        action();
        return;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "an unknown error";
    }
    StatusBarText("The command could not be completed: %s. The machine runs on.", why.c_str());
    infobar_show(InfoKind::Error, gui.last_status);
}

void gui_update_active() {
    g_bActive = (!g_bPaused && !g_bDebug && gui.menus_open == 0 &&
                 (g_bRunInBackground || gui.window_active))
                    ? 1
                    : 0;
    reset_timer();
}

uint64_t gui_status_count() { return gui.status_count; }

void gui_report(int ok, uint64_t status_count_before) {
    if (!ok && gui.status_count > status_count_before)
        infobar_show(InfoKind::Error, gui.last_status);
    else if (ok && infobar_visible() && infobar_kind() == InfoKind::Error)
        infobar_hide(); // the error is behind the user now
}

void gui_start_file(const std::string& path) {
    withdraw_state_message();
    // Dropped files and File > Recent files come here from GTK's handlers.
    gui_guarded([&] {
        const uint64_t before = gui.status_count;
        // The frames the load waits for run in the window's loop, each shown.
        const bool ok = autostart_file(path.c_str()) != 0;
        gui_report(ok, before);
        if (ok) {
            recent_add(path);
            file_dialogs_note_file(path);
        }
    });
}

void gui_show_firmware_notice() {
    const std::string notice = emu_firmware_notice();
    if (notice.empty()) {
        // A configuration that has its firmware: what said otherwise goes.
        if (!gui.notice.empty() && infobar_visible() && infobar_text() == gui.notice) infobar_hide();
        if (gui.status_is_firmware) {
            seam_status_text("");
            gui.status_is_firmware = false;
        }
    } else if (notice != gui.notice && !(infobar_visible() && infobar_kind() == InfoKind::Error)) {
        // (An error shown stays in front, on the status bar too.)
        infobar_show(InfoKind::Info, notice, std::string("_") + FIRMWARE_HELP_TITLE,
                     [] { gui_command(IDM_FIRMWARE_HELP); });
        // In the message line in place of the look-up's own message, not of another one.
        if (gui.status_is_firmware || gui.last_status.empty()) {
            StatusBarText("%s", notice.c_str());
            gui.status_is_firmware = true;
        }
    }
    gui.notice = notice;
}

void gui_pause_toggle() {
    g_bPaused = !g_bPaused;
    g_bActive = g_bActive ? 0 : ((!g_bPaused && !g_bDebug) ? 1 : 0);
    if (g_bDebug) return;
    if (g_bActive)
        title_restarting();
    else
        ui_set_window_title("(Suspended)");
}

void gui_monitor_toggle() {
    g_bDebug = !g_bDebug;
    g_bActive = g_bActive ? 0 : ((!g_bDebug && !g_bPaused) ? 1 : 0);
    if (g_bDebug) {
        ui_set_window_title("(Monitor)");
        monitor_update();
        screen_dirty = 0;
    } else {
        monitor_resume();
        if (g_bActive)
            title_restarting();
        else
            ui_set_window_title("(Suspended)");
        screen_dirty = 1;
    }
    picture_widget().queue_draw();
}

void gui_fullscreen_toggle() {
    screen_dirty = 1;
    if (g_bFullScreen) {
        g_bUseGDI = g_bFullScreen - 1;
        g_bFullScreen = 0;
        window->unfullscreen();
        window->move(gui.backup_x, gui.backup_y);
        window->menubar.show();
        CreateStatusBar();
        machine_show_cfg();
        picture_set_fullscreen(false);
        resize_for_area(static_cast<int>(view.area_width), static_cast<int>(view.area_height));
        if (gui.maximized) window->maximize();
        screen_dirty = 1;
        if (auto w = picture_widget().get_window()) w->set_cursor();
    } else {
        g_bFullScreen = g_bUseGDI + 1;
        window->get_position(gui.backup_x, gui.backup_y);
        window->menubar.hide();
        DestroyStatusBar();
        picture_set_fullscreen(true);
        window->fullscreen();
        // Without a window manager to do it, the window covers its monitor itself.
        GdkDisplay* display = gdk_display_get_default();
        auto gdk_window = window->get_window();
        if (display && gdk_window) {
            GdkRectangle area{};
            gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(display, gdk_window->gobj()),
                                     &area);
            window->move(area.x, area.y);
            window->resize(area.width, area.height);
        }
        if (auto w = picture_widget().get_window())
            w->set_cursor(Gdk::Cursor::create(picture_widget().get_display(), Gdk::BLANK_CURSOR));
    }
    picture_widget().queue_draw();
}

void gui_command(int id) {
    sound_pause();
    if (id == IDM_EXIT) {
        seam_request_quit(0);
        return;
    }
    gui_guarded([id] {
        switch (id) {
        case IDM_PAUSE: gui_pause_toggle(); break;
        case IDM_MONITOR: gui_monitor_toggle(); break;
        case IDM_FULLSCREEN: gui_fullscreen_toggle(); break;
        default: {
            const uint64_t before = gui.status_count;
            commands_run(id);
            if ((id == IDM_STATE_SAVE || id == IDM_STATE_LOAD) && gui.status_count > before)
                gui.status_is_state = true;
            else if (id == IDM_RESET || id == IDM_RESTART)
                withdraw_state_message();
            break;
        }
        }
    });
    prefs_note_user_changes();
    menubar_sync_checks();
    if (g_bActive) sound_resume();
    reset_timer();
}

void calc_cxcy(uint32_t width, uint32_t height) {
    int menu_height = 0;
    if (window && window->menubar.get_visible()) {
        int natural = 0;
        window->menubar.get_preferred_height(menu_height, natural);
    }
    cx = static_cast<int32_t>(width) + 8;
    cy = static_cast<int32_t>(height) + 8 + StatusBarHeight() + menu_height + infobar_height(cx);
}

void set_screen_params(uint32_t giant, uint32_t bits_per_pixel) {
    const uint32_t old_w = canvas ? canvas->width : 0, old_h = canvas ? canvas->height : 0;
    recreate_bitmap(giant, bits_per_pixel);
    if (!canvas) return;
    calc_cxcy(canvas->width, canvas->height);
    StatusBarRedraw();
    picture_set_canvas_size(canvas->width, canvas->height);
    // A new size of bitmap (the giant screen on or off) gives the window its size; otherwise
    // the window keeps the size the user gave it.
    if (window && !g_bFullScreen && (canvas->width != old_w || canvas->height != old_h)) {
        if (gui.maximized) window->unmaximize();
        window->resize(cx, cy);
    }
    // The new bitmap shows the picture at once, also while the machine is paused.
    display_redraw();
}

int gui_max_window_scale() { return window ? view_fit_scale(window_fit(), VIEW_MAX_SCALE) : VIEW_MAX_SCALE; }

void gui_set_window_scale(int n) {
    if (n < 1 || n > VIEW_MAX_SCALE || !window) return;
    if (g_bFullScreen) gui_fullscreen_toggle();
    if (gui.maximized) window->unmaximize();
    // A size larger than the screen's work area is the largest that fits.
    if (const int most = gui_max_window_scale(); n > most) {
        StatusBarText("Size %dx does not fit the screen: the window is at Size %dx", n, most);
        n = most;
    }
    const uint32_t giant = n == 2 ? 1 : 0;
    if (giant != g_GiantScreen) {
        g_GiantScreen = giant;
        set_screen_params(giant, giant || !g_1bitDisplay ? 8 : 1);
    }
    resize_for_area(view_area_width(n), view_area_height(n));
    if (g_bDebug)
        monitor_update();
    else
        screen_dirty = 1;
}

int gui_window_scale() {
    if (g_bFullScreen || gui.maximized) return 0;
    Gtk::Widget& area = picture_widget();
    return view_scale_of_area(area.get_allocated_width(), area.get_allocated_height());
}

// ---- start-up, the loop, shutdown -----------------------------------------------------------

// While the rewind key is held: one step back every quarter of a second, each state's
// picture shown; the machine goes on from the last one when the key is let go.
static void rewind_tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now < gui.next_rewind_step) {
        host_sleep_1ms();
        return;
    }
    gui.next_rewind_step = now + std::chrono::milliseconds(250);
    gui.asked_about_disks = false;
    const int stepped = rewind_step_back();
    if (gui.asked_about_disks || stepped < 0) {
        // Asked once: the hold ends there (the question took the keys), on the state it put
        // back, or where it stood when the answer was Cancel.
        gui.rewinding = false;
        if (stepped > 0) {
            ++gui.rewound;
            gui_show_restored();
            ui_set_window_title("(Rewound: %.1f s back)", gui.rewound / 2.0);
        } else {
            ui_set_window_title("(Not rewound: the disk changes are kept)");
        }
        reset_timer();
        return;
    }
    if (stepped > 0) {
        ++gui.rewound;
        gui_show_restored();
        ui_set_window_title("(Rewinding: %.1f s back)", gui.rewound / 2.0);
    } else {
        ui_set_window_title(rewind_enabled() ? "(Rewinding: %.1f s back, nothing older kept)"
                                             : "(Rewind is off: Options > Rewind)",
                            gui.rewound / 2.0);
    }
}

void gui_rewind_release() {
    if (!gui.rewinding) return;
    gui.rewinding = false;
    // The title said how far back; the machine goes on from there.
    seam_set_title(WINDOW_TITLE);
    reset_timer();
}

void gui_show_restored() {
    update_screen(1);
    reset_timer();
}

int gui_run(const CmdLine& cl) {
    g_set_prgname("prismora");
    g_set_application_name(PROGRAM_NAME);
    gdk_set_program_class(PROGRAM_NAME);
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "prismora: cannot open the display%s%s; use --headless to run without a "
                     "window\n",
                     display ? " " : "", display ? display : "");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();

    window = new MainWindow();
    fill_seam();
    menubar_install(*window);
    file_dialogs_keep_folders();
    avi_ffmpeg_register();
    prefs_desktop_store = 1;
    timer_breakpoint_hook = enter_monitor_at_breakpoint;
    machine_state_drop_question = [](uint32_t drives, std::string& why) {
        gui.asked_about_disks = true;
        return main_disk_confirm_drop(drives, why);
    };
    monitor_set_present_hook([] { picture_widget().queue_draw(); });
    infobar_changed = keep_picture_area;
    gui = GuiState{};
    g_bActive = 1;
    g_bPaused = 0;

    // The window exists (hidden) before start-up, so start-up's messages reach the status bar.
    window->box.show_all();
    const uint64_t before = gui.status_count;
    int status = emu_init(cl);
    if (status != CMDLINE_CONTINUE && status != EXIT_LOAD_FAILED) {
        emu_close();
        delete window;
        window = nullptr;
        return status;
    }
    set_screen_params(g_GiantScreen, g_1bitDisplay && !g_GiantScreen ? 1 : 8);
    // The status bar keeps what start-up said (a firmware file missing, a file on the command
    // line that could not be loaded), and so does the message bar; the window opens all the
    // same.
    gui_report(status != EXIT_LOAD_FAILED, before);
    gui.notice.clear();
    gui.firmware_reports_seen = firmware_reports().size();
    gui_show_firmware_notice();
    open_at_remembered_size();
    if (view.maximized) window->maximize();
    if (status != EXIT_LOAD_FAILED && cl.has_file) {
        recent_add(cl.file);
        file_dialogs_note_file(cl.file);
    }
    if (g_bSound && g_Timer) {
        sdl_audio_init(SOUND_SAMPLE_RATE);
        sound_init();
    }
    initJoyInput();
    menubar_sync_checks(); // the options as the preferences and the command line left them
    gui.shown = true;
    window->show();
    init_timers(display_refresh_hz());
    gui.window_active = window->property_is_active().get_value();
    gui_update_active();

    // A new keyboard layout: the symbolic map is built again, the user's mapping kept.
    if (GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default()))
        g_signal_connect(keymap, "keys-changed", G_CALLBACK(+[](GdkKeymap*, gpointer) {
                             keyboard_init();
                             keyboard_change_mapping(g_KeyMapping);
                         }),
                         nullptr);

    const guint signal_sources[] = {
        g_unix_signal_add(SIGTERM, on_terminate_signal, GINT_TO_POINTER(SIGTERM)),
        g_unix_signal_add(SIGINT, on_terminate_signal, GINT_TO_POINTER(SIGINT)),
        g_unix_signal_add(SIGHUP, on_terminate_signal, GINT_TO_POINTER(SIGHUP))};

    GMainContext* context = g_main_context_default();
    const uint64_t pause_after = settings.pause_after;
    for (;;) {
        if (gui.quit) {
            if (gui.signal || may_quit()) break;
            gui.quit = false; // the window stays: what the user would lose could not be saved
            continue;
        }
        if (!g_bActive) {
            g_main_context_iteration(context, TRUE);
            if (!gui.quit) reset_timer();
            continue;
        }
        if (g_main_context_pending(context)) {
            g_main_context_iteration(context, FALSE);
            continue;
        }
        if (gui.rewinding) {
            rewind_tick();
            continue;
        }
        timer_frame_step();
        if (gui.title_restarting) seam_set_title(WINDOW_TITLE); // it has run again
        rewind_frame();
        ++gui.frames;
        if (pause_after && gui.frames == pause_after) gui_command(IDM_PAUSE);
        if (gui.frames == settings.frames) seam_request_quit(0);
    }
    for (guint source : signal_sources) g_source_remove(source);
    if (gui.signal) main_disk_keep_on_signal();

    recent_flush();
    view.maximized = gui.maximized ? 1 : 0;
    emu_exit_outputs();
    emu_close();
    joystick_sdl_done();
    window->hide();
    delete window;
    window = nullptr;
    host = HostSeam{};
    machine_state_drop_question = main_disk_confirm_drop;
    return gui.signal ? 128 + gui.signal : gui.quit_code;
}
