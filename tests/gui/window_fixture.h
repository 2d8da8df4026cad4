// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a user meets it: the real program started on the private X server of
// xvfb_session.h with a folder of its own (preferences, data, no firmware but where the test
// says), found by its title, driven with xdotool and looked at with ImageMagick.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "xvfb_session.h"

namespace fs = std::filesystem;

namespace window_test {

inline std::map<std::string, std::string> read_key_file(const fs::path& p) {
    std::map<std::string, std::string> values;
    std::istringstream in(read_text(p));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '[' && line[0] != '#')
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        missing_ = missing_gui_tools();
        if (!missing_.empty()) return;
        x_ = std::make_unique<XvfbSession>();
    }
    static void TearDownTestSuite() { x_.reset(); }

    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << "window tests need " << missing_ << " (tools/install-deps.sh)";
        // A server that went away (or never answered) is started again.
        for (int attempt = 0; attempt < 3 && !display_answers(); ++attempt)
            x_ = std::make_unique<XvfbSession>();
        ASSERT_TRUE(display_answers()) << "Xvfb did not start";
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("prismora-window-" + std::to_string(getpid()) + "-" +
                                           std::to_string(rd()));
        fs::create_directories(dir_ / "no-firmware");
        fs::create_directories(dir_ / "data");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The environment of a run: no firmware anywhere but where the test says, the test's own
    // configuration folder.
    std::vector<std::string> env() const {
        return {"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_DATA_DIRS=" + (dir_ / "data").string(),
                "PRISMORA_FIRMWARE=" + (dir_ / "no-firmware").string()};
    }

    std::unique_ptr<GuiProcess> start(const std::vector<std::string>& args) {
        std::vector<std::string> full;
        full.reserve(args.size() + 1);
        full.emplace_back(PRISMORA_BINARY);
        for (const std::string& a : args) full.push_back(a);
        return std::make_unique<GuiProcess>(*x_, full, env(), (dir_ / "out.txt").string(),
                                            (dir_ / "err.txt").string());
    }

    // The main window's id once it is mapped ("Prismora - ..."), or empty.
    std::string find_window(GuiProcess& p) {
        std::string id;
        wait_until(
            [&] {
                if (!p.running()) return true;
                std::string out = x_->run("xdotool search --onlyvisible --name '^Prismora - ' 2>/dev/null");
                std::istringstream in(out);
                in >> id;
                return !id.empty();
            },
            30);
        return id;
    }

    // The visible window named `name` exactly (a dialog, another window of the program), or
    // empty when none is shown within `seconds`.
    std::string find_named(const std::string& name, double seconds = 20) {
        std::string id;
        wait_until(
            [&] {
                std::istringstream in(
                    x_->run("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null"));
                in >> id;
                return !id.empty();
            },
            seconds);
        return id;
    }

    std::string title(const std::string& id) {
        std::string t = x_->run("xdotool getwindowname " + id + " 2>/dev/null");
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        return t;
    }

    // Gives the window the keyboard focus (there is no window manager to do it), again until
    // the title shows the machine running: a focus given before the window took it is lost.
    void focus(const std::string& id) {
        wait_until(
            [&] {
                x_->run("xdotool windowfocus " + id + " 2>/dev/null");
                return wait_until(
                    [&] {
                        std::string t = title(id);
                        return t.find("CPU at") != std::string::npos ||
                               t.find("(Suspended)") != std::string::npos;
                    },
                    2.5);
            },
            40);
    }

    // A Shift tap, which the machine ignores at its prompt: the start-up's information (the
    // open firmware runs) leaves the top of the picture.
    void dismiss_information() { x_->run("xdotool keydown Shift_L keyup Shift_L"); }
    // The same, and the window's height once it has lost the message bar's (if the bar had
    // already gone by itself, after a few seconds' wait).
    int dismiss_information_and_settle(const std::string& id) {
        const int before = geometry(id)["HEIGHT"];
        dismiss_information();
        wait_until([&] { return geometry(id)["HEIGHT"] < before; }, 5);
        return geometry(id)["HEIGHT"];
    }

    bool wait_for_title(const std::string& id, const std::string& part, double seconds = 30) {
        return wait_until([&] { return title(id).find(part) != std::string::npos; }, seconds);
    }

    std::map<std::string, int> geometry(const std::string& id) {
        std::map<std::string, int> g;
        std::istringstream in(x_->run("xdotool getwindowgeometry --shell " + id));
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        return g;
    }

    std::string err() { return read_text(dir_ / "err.txt"); }

    // A preferences file of the test's own (p.ini) that leaves the window at Size 1x, as if
    // the user had chosen it (a first start opens it as large as fits), with `more` values.
    std::string ini_at_1x(const std::string& more = {}) {
        std::ofstream(dir_ / "p.ini") << "[Prismora]\nPictureWidth=392\nPictureHeight=296\n" << more;
        return (dir_ / "p.ini").string();
    }

    static bool display_answers() {
        if (!x_ || x_->display().empty()) return false;
        // A new server may take a moment to take connections.
        return wait_until(
            [] {
                int status = -1;
                x_->run("xdotool getdisplaygeometry >/dev/null 2>&1", &status);
                return status == 0;
            },
            10);
    }

    static inline std::string missing_;
    static inline std::unique_ptr<XvfbSession> x_;
    fs::path dir_;
};

} // namespace window_test
