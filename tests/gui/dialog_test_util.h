// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the dialog tests: a private X server (Xvfb) when there is no display, GTK set up
// once, and helpers that find a dialog's widgets by name and act on a modal dialog from inside
// its own loop.
#pragma once
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace dialog_test {

// Starts Xvfb on a free display number when DISPLAY is unset; ends it when the test exits.
// Returns the reason when no display can be had, or an empty text.
inline std::string ensure_display() {
    static std::string failure = [] () -> std::string {
        const char* display = std::getenv("DISPLAY");
        if (display && *display) return {};
        const char* xvfb = nullptr;
        for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (access(p, X_OK) == 0) xvfb = p;
        if (!xvfb) return "no DISPLAY and no Xvfb (install xvfb)";
        for (int attempt = 0; attempt < 3; ++attempt) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        pid_t pid = fork();
        if (pid < 0) return "fork failed";
        if (pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) { dup2(devnull, 1); dup2(devnull, 2); }
            execl(xvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            waitpid(pid, nullptr, 0);
            continue;
        }
        static pid_t server = pid;
        std::atexit([] { kill(server, SIGTERM); waitpid(server, nullptr, 0); });
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return {};
        }
        return "Xvfb did not start";
    }();
    return failure;
}

// Display and GTK, once per process. Returns false (with the reason in `why`) when there is
// no display.
inline bool gtk_ready(std::string& why) {
    why = ensure_display();
    if (!why.empty()) return false;
    static bool ok = [] {
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        if (!gtk_init_check(nullptr, nullptr)) return false;
        Gtk::Main::init_gtkmm_internals();
        return true;
    }();
    if (!ok) why = "GTK could not open the display";
    return ok;
}

#define REQUIRE_GTK()                                                                      \
    do {                                                                                   \
        std::string why_;                                                                  \
        if (!dialog_test::gtk_ready(why_)) GTEST_SKIP() << "no display: " << why_;         \
    } while (0)

// The first widget of type T under `root` (itself included) that `match` takes, internal
// children (a dialog's action area, a chooser's extra widget) included.
template <class T, class Match> T* find_first(Gtk::Widget& root, const Match& match) {
    if (auto* w = dynamic_cast<T*>(&root))
        if (match(*w)) return w;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        std::vector<Gtk::Widget*> children;
        gtk_container_forall(
            container->gobj(),
            [](GtkWidget* child, gpointer data) {
                static_cast<std::vector<Gtk::Widget*>*>(data)->push_back(Glib::wrap(child));
            },
            &children);
        for (Gtk::Widget* child : children)
            if (T* found = find_first<T>(*child, match)) return found;
    }
    return nullptr;
}

// The first widget of `name` in the tree under `root`, cast to T.
template <class T> T* find(Gtk::Widget& root, const std::string& name) {
    return find_first<T>(root, [&](T& w) { return w.get_name() == name; });
}

// The first widget of type T under `root` whose label (with mnemonic marks) is `label`.
template <class T> T* find_labelled(Gtk::Widget& root, const std::string& label) {
    return find_first<T>(root, [&](T& w) { return w.get_label() == label; });
}

// The visible top-level window titled `title`, or null.
inline Gtk::Window* window_titled(const std::string& title) {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w->get_visible() && w->get_mapped() && w->get_title() == title) return w;
    return nullptr;
}

// Runs `act` on the window titled `title` as soon as it is shown; the act typically ends with
// a response, which ends the dialog's own loop. Returns a flag that says it ran.
inline std::shared_ptr<bool> when_shown(const std::string& title,
                                        std::function<void(Gtk::Window&)> act) {
    auto ran = std::make_shared<bool>(false);
    Glib::signal_timeout().connect(
        [title, act, ran] {
            Gtk::Window* w = window_titled(title);
            if (!w) return true;
            *ran = true;
            act(*w);
            return false;
        },
        10);
    return ran;
}

// Runs GTK's loop until `done` holds (a file chooser loads its folder in the background); gives
// up after a few seconds' worth of turns. Returns whether it holds.
inline bool wait_for(const std::function<bool()>& done) {
    auto tick = Glib::signal_timeout().connect([] { return true; }, 10);
    for (int i = 0; i < 500 && !done(); ++i) Gtk::Main::iteration(true);
    tick.disconnect();
    return done();
}

// Lets GTK handle what is pending (redraws, deferred signals).
inline void drain() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

} // namespace dialog_test
