// SPDX-License-Identifier: GPL-3.0-or-later
// The headless front end.
#include "host/headless/headless.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/cpu.h"
#include "host/avi.h"
#include "host/cmdline.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/ffmpeg/avi.h"
#include "host/host.h"
#include "host/settings.h"
#include "machine/machine.h"
#include "media/disk_drives.h"
#include "media/tape.h"

namespace {
bool quit_requested;
int quit_code;
volatile sig_atomic_t stop_signal; // SIGINT, SIGTERM or SIGHUP received

void on_stop_signal(int signo) { stop_signal = signo; }

// Ctrl+C, SIGTERM and SIGHUP (the terminal closed) end the run between frames, so that the
// exit outputs are written, changed disks saved as asked (or kept in recovery copies) and a
// recording is closed with its sizes; the exit status is then 128 + the signal number.
void catch_stop_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void headless_request_quit(int code) {
    if (!quit_requested) quit_code = code;
    quit_requested = true;
}

// The line-based engine's picture into the output bitmap, as every frame shown is drawn.
void draw_picture() {
    if (!g_bCycleBasedEngine) update_screen(1);
}

// Whether the next frame may reach the timed screenshot (/s), which shows the picture as the
// frame before it left it.
bool timed_screenshot_in_next_frame() {
    if (event_screenshot_timout == EVENT_NOT_ARMED) return false;
    const uint32_t hz = machine_cfg[active_machine_cfg].screen_freq;
    const uint64_t longest_frame = z80_state.clock / (hz ? hz : 50) + 1;
    return z80_state.cycles + longest_frame >= event_screenshot_timout;
}

// A run that falls more than this far behind real time stops trying to catch up.
constexpr auto MAX_LAG = std::chrono::milliseconds(200);
} // namespace

int headless_main(int argc, char** argv) {
    CmdLine cl;
    int status = cmdline_parse(argc, argv, cl);
    if (status != CMDLINE_CONTINUE) return status;
    status = cmdline_apply(cl, CmdPhase::Early);
    if (status != CMDLINE_CONTINUE) return status;
    return headless_run(cl);
}

int headless_run(const CmdLine& cl) {
    host = HostSeam{}; // messages to standard error, questions answered "no"
    host.request_quit = headless_request_quit;
    quit_requested = false;
    quit_code = 0;
    stop_signal = 0;
    host_failed_outputs = 0;
    catch_stop_signals();
    g_Timer = 0; // unpaced unless --realtime
    avi_ffmpeg_register();

    int status = emu_init(cl);
    if (status != CMDLINE_CONTINUE) {
        emu_close();
        return status;
    }

    using clock = std::chrono::steady_clock;
    auto next_frame = clock::now();
    uint64_t frames = 0;
    while (!quit_requested && !stop_signal) {
        if (frames >= settings.frames) break;
        // The picture is drawn only for what uses it: the timed screenshot (of the picture
        // of the frame before it), an AVI frame and the exit outputs. The cycle-based engine
        // draws as it goes.
        if (timed_screenshot_in_next_frame()) draw_picture();
        emu_frame_done(machine_run());
        ++frames;
        tape_update_counter(z80_state.cycles);
        if (g_bRecordingVideo) {
            draw_picture();
            avi_add_frame(); // every frame while recording, none skipped
        }
        if (z80_state.breakpoint_hit) {
            std::fprintf(stderr, "prismora: breakpoint at %04Xh; no monitor here, continuing\n",
                         z80_state.pc);
            z80_state.breakpoint_hit = 0;
            z80_state.breakpoint_enabled = 0;
        }
        if (g_Timer && emu_tape_fast_loading()) {
            next_frame = clock::now(); // real time again from where the fast load ends
        } else if (g_Timer) {
            uint32_t hz = machine_cfg[active_machine_cfg].screen_freq;
            next_frame += std::chrono::nanoseconds(1000000000LL / (hz ? hz : 50));
            auto now = clock::now();
            if (next_frame > now)
                std::this_thread::sleep_until(next_frame);
            else if (now - next_frame > MAX_LAG)
                next_frame = now;
        }
    }

    // A signal asks nothing: changed disks are saved with --save-disks, else kept in recovery
    // copies beside their images.
    if (stop_signal) main_disk_keep_on_signal();
    // Every exit output is tried; then one that failed makes the status 1.
    draw_picture();
    emu_exit_outputs();
    emu_close();
    if (stop_signal) return 128 + stop_signal;
    return quit_code == 0 && host_failed_outputs ? EXIT_LOAD_FAILED : quit_code;
}
