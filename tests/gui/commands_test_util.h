// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the command tests: the desktop front end run in this process (gui_run) under the
// private X server of dialog_test_util.h, with a script of steps run from a GLib timeout in
// its own loop. A step returns true when it is done; a step that waits on a condition simply
// returns false until the condition holds. The whole script has a bounded time; when it runs
// out the test fails and the window closes.
#pragma once
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dialog_test_util.h"
#include "host/cmdline.h"
#include "host/commands.h"
#include "host/gtk/menubar.h"
#include "host/gtk/gui.h"
#include "host/gtk/statusbar.h"
#include "host/text_screen.h"
#include "video/crtc.h"

namespace commands_test {

namespace fs = std::filesystem;

using Step = std::function<bool()>;

// A folder of its own for the run: preferences, no firmware (the open firmware runs).
inline fs::path make_temp_dir(const char* tag) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() /
                   (std::string("prismora-") + tag + "-" + std::to_string(getpid()) + "-" +
                    std::to_string(rd()));
    fs::create_directories(dir / "no-firmware");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data");
    return dir;
}

// The main window's title (the one toplevel named "Prismora - ...").
inline std::string main_title() {
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
        std::string t = w->get_title();
        if (t.rfind("Prismora - ", 0) == 0) return t;
    }
    return {};
}

inline Gtk::Window* main_gtk_window() {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (std::string(w->get_title()).rfind("Prismora - ", 0) == 0) return w;
    return nullptr;
}

inline std::string status_message() {
    const char* t = statusbar_get_part_text(3);
    return t ? t : "";
}

inline std::string screen_text() { return text_screen_bytes("\n"); }

// A key event in the main window as the X server sends it (`code` the hardware keycode).
inline void send_key(GdkEventType type, guint keyval, guint16 code, guint state = 0) {
    Gtk::Window* w = main_gtk_window();
    ASSERT_NE(w, nullptr);
    GdkEvent* event = gdk_event_new(type);
    event->key.window = static_cast<GdkWindow*>(g_object_ref(w->get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.hardware_keycode = code;
    event->key.state = state;
    gtk_widget_event(GTK_WIDGET(w->gobj()), event);
    gdk_event_free(event);
}

// Runs the desktop front end with `args` (after the program name) and the steps in order.
// Returns the exit status of gui_run; `finished` tells whether every step was done in time.
inline int run_gui(const fs::path& dir, std::vector<std::string> args, std::vector<Step> steps,
                   bool& finished, double seconds = 15) {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("PRISMORA_FIRMWARE", (dir / "no-firmware").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // No window manager gives the window the focus: the machine runs in the background. The
    // window opens at Size 1x, as it was left (a first start would open it as large as fits).
    if (!fs::exists(dir / "p.ini")) {
        std::ofstream ini(dir / "p.ini");
        ini << "[Prismora]\nRunInBackground=1\nPictureWidth=392\nPictureHeight=296\n";
    }
    args.insert(args.begin(), {"--config", (dir / "p.ini").string()});
    std::vector<const char*> argv = {"prismora"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    CmdLine cl;
    if (cmdline_parse(static_cast<int>(argv.size()), argv.data(), cl) != CMDLINE_CONTINUE) return -1;
    if (cmdline_apply(cl, CmdPhase::Early) != CMDLINE_CONTINUE) return -1;

    finished = false;
    size_t next = 0;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    bool quitting = false;
    bool in_step = false; // a step's modal dialog turns the loop: no step runs inside it
    sigc::connection tick = Glib::signal_timeout().connect(
        [&]() -> bool {
            if (in_step && std::chrono::steady_clock::now() > deadline) {
                // A step waits in a dialog nothing answers: close it, so that the step ends
                // and the script fails in its time instead of waiting for ever.
                for (Gtk::Window* w : Gtk::Window::list_toplevels())
                    if (GTK_IS_DIALOG(w->gobj()) && w->get_visible())
                        gtk_dialog_response(GTK_DIALOG(w->gobj()), GTK_RESPONSE_DELETE_EVENT);
            }
            if (quitting || in_step) return true;
            // Steps run one after another in the same tick while they are done at once.
            in_step = true;
            while (next < steps.size() && steps[next]()) ++next;
            in_step = false;
            if (next == steps.size() || std::chrono::steady_clock::now() > deadline) {
                finished = next == steps.size();
                quitting = true;
                gui_command(IDM_EXIT);
            }
            return true;
        },
        10);
    int status = gui_run(cl);
    tick.disconnect();
    return status;
}

// Steps that wait for a condition.
inline Step wait_for(std::function<bool()> condition) { return condition; }
inline Step act(std::function<void()> action) {
    return [action] {
        action();
        return true;
    };
}

// xdotool's key downs and ups (or another of its commands) on the display, as a step.
inline Step xdo_step(const std::string& args) {
    return act([args] {
        const std::string command = "xdotool " + args + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    });
}

// Gives the main window the keyboard (no window manager does it); done once it has it.
inline Step focus_main_step() {
    return [] {
        Gtk::Window* w = main_gtk_window();
        if (!w || !w->get_mapped()) return false;
        (void)std::system("xdotool search --onlyvisible --name '^Prismora - ' windowfocus "
                          ">/dev/null 2>&1");
        return w->property_is_active().get_value();
    };
}

// Waits for the machine to run `n` frames.
inline Step wait_frames(uint32_t n) {
    return [n, start = std::make_shared<int64_t>(-1)] {
        if (*start < 0) *start = crtc.frame_count;
        return crtc.frame_count >= *start + n;
    };
}

// Answers the next file dialog titled `title`: a save dialog with `name` in `dir`, an open
// dialog with the file `dir`/`name`; an empty name cancels it.
inline std::shared_ptr<bool> answer_file_dialog(const std::string& title, const fs::path& dir,
                                                const std::string& name, bool save) {
    return dialog_test::when_shown(title, [dir, name, save](Gtk::Window& w) {
        auto& chooser = dynamic_cast<Gtk::FileChooserDialog&>(w);
        if (name.empty()) {
            chooser.response(Gtk::RESPONSE_CANCEL);
            return;
        }
        if (save) {
            chooser.set_current_folder(dir.string());
            chooser.set_current_name(name);
            dialog_test::wait_for([&] { return chooser.get_current_folder() == dir.string(); });
        } else {
            const std::string file = (dir / name).string();
            chooser.set_filename(file);
            dialog_test::wait_for([&] { return chooser.get_filename() == file; });
        }
        chooser.response(Gtk::RESPONSE_ACCEPT);
    });
}

} // namespace commands_test

#define REQUIRE_DISPLAY()                                                                  \
    do {                                                                                   \
        std::string why_ = dialog_test::ensure_display();                                  \
        if (!why_.empty()) GTEST_SKIP() << why_;                                           \
    } while (0)

namespace commands_test {

// A test's own temporary folder, removed afterwards; the tests skip without a display.
class CommandsTest : public ::testing::Test {
protected:
    explicit CommandsTest(const char* tag) : tag_(tag) {}
    void SetUp() override {
        REQUIRE_DISPLAY();
        dir_ = make_temp_dir(tag_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // The open firmware has printed its prompt.
    static Step firmware_ready() {
        return [] { return screen_text().find(">") != std::string::npos; };
    }
    const char* tag_;
    fs::path dir_;
};

} // namespace commands_test
