// SPDX-License-Identifier: GPL-3.0-or-later
// A virtual X display for the window tests: an Xvfb server of our own (its display number
// chosen by the server), programs started on it with their own environment, xdotool and
// ImageMagick run against it, and conditions waited for with bounded timeouts.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

inline bool program_on_path(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// What the window tests need; empty when everything is there, else what is missing.
inline std::string missing_gui_tools() {
    std::string missing;
    for (const char* tool : {"xvfb-run", "Xvfb", "xdotool", "import", "convert"})
        if (!program_on_path(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing;
}

// Polls `condition` every 50 ms until it holds or `seconds` have passed.
inline bool wait_until(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class XvfbSession {
public:
    // Starts Xvfb with a 24-bit 1280 x 1024 screen on a display number of its own (chosen at
    // random, another one when that is taken); display() is empty when none would start.
    XvfbSession() {
        std::random_device rd;
        for (int attempt = 0; attempt < 8 && display_.empty(); ++attempt) {
            const std::string name = ":" + std::to_string(200 + rd() % 3000);
            pid_ = fork();
            if (pid_ == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                       "tcp", "-noreset", static_cast<char*>(nullptr));
                _exit(127);
            }
            display_ = name;
            const bool up = wait_until(
                [&] {
                    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                        pid_ = -1; // gone: the number was taken
                        return true;
                    }
                    int status = -1;
                    run("xdotool getdisplaygeometry >/dev/null 2>&1", &status);
                    return status == 0;
                },
                15);
            if (!up || pid_ < 0) {
                if (pid_ > 0) {
                    kill(pid_, SIGTERM);
                    waitpid(pid_, nullptr, 0);
                }
                pid_ = -1;
                display_.clear();
            }
        }
    }
    ~XvfbSession() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    const std::string& display() const { return display_; }

    // Runs a shell command on this display; returns its standard output.
    std::string run(const std::string& command, int* status = nullptr) const {
        std::string full = "DISPLAY=" + display_ + " " + command;
        std::FILE* p = popen(full.c_str(), "r");
        std::string out;
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int rc = pclose(p);
        if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return out;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The exit status of a program that ended on SIGTERM as it should: 128 + the signal.
constexpr int ENDED_BY_SIGTERM = 128 + SIGTERM;

// A program started on the display, its standard output and error going to files.
class GuiProcess {
public:
    GuiProcess(const XvfbSession& x, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& out_file,
               const std::string& err_file) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", x.display().c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("GDK_BACKEND", "x11", 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("NO_AT_BRIDGE", "1", 1);
            // The toolkit keeps some memory to the end on purpose; a sanitizer build would
            // report it and change the exit status.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~GuiProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    GuiProcess(const GuiProcess&) = delete;
    GuiProcess& operator=(const GuiProcess&) = delete;

    bool running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        return true;
    }
    pid_t pid() const { return pid_; }

    // Waits for the program to end by itself; its exit status, or -1 after `seconds`.
    int wait(double seconds) {
        if (!wait_until([this] { return !running(); }, seconds)) return -1;
        return status_;
    }

    // Ends the program with SIGTERM, as the end of a session does (no question is asked);
    // returns its exit status, ENDED_BY_SIGTERM when it ended on the signal, or -1 when it
    // did not end within `seconds`.
    int terminate(double seconds = 20) {
        if (running()) kill(pid_, SIGTERM);
        if (!wait_until([this] { return !running(); }, seconds)) return -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};
