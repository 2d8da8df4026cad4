// SPDX-License-Identifier: GPL-3.0-or-later
// Pacing of the desktop front end.
#include "host/gtk/timer.h"

#include <cstdarg>
#include <cstdio>

#include "core/cpu.h"
#include "host/avi.h"
#include "host/display.h"
#include "host/emu.h"
#include "host/host.h"
#include "host/settings.h"
#include "machine/autostart.h"
#include "machine/machine.h"
#include "media/tape.h"
#include "sound/sound.h"

// Runs the emulated machine one frame at a time and fits it to host time. init_timers derives the
// intervals, reset_timer restarts the deadlines from the present, and each timer_frame_step runs a
// frame, sleeps while its deadline is a full period or more ahead, then measures and presents
// against deadlines of their own. All of them share the timers record, and init_timers has to come
// first because the deadlines build on the periods it sets.
Timers timers{};
void (*timer_breakpoint_hook)() = nullptr;

namespace {
constexpr int64_t COUNTER_FREQUENCY = 1000000000; // nanoseconds

int64_t counter() { return static_cast<int64_t>(host_counter_ns()); }

// Falls back to 50 Hz for a configured rate of 0, so show_frame_rate can divide by the result.
uint32_t frame_rate() {
    uint32_t fps = machine_cfg[active_machine_cfg].screen_freq;
    return fps ? fps : 50;
}
} // namespace

void reset_timer() {
    timers.g_ElapsedCounter = counter();
    timers.g_NextFrame = timers.g_ElapsedCounter;
    timers.g_ElapsedTemp = timers.g_ElapsedCounter;
    timers.g_NextMeasure = timers.g_ElapsedCounter + timers.g_1sFreq;
    timers.g_Ticks = 0;
    timers.g_LastTotFrames = 0;
    timers.g_TotFrames = 0;
}

void init_timers(uint32_t monitor_refresh_hz) {
    timers.g_MonitorRefresh = monitor_refresh_hz ? monitor_refresh_hz : 100;
    timers.g_1sFreq = COUNTER_FREQUENCY;
    timers.g_ElapsedCounter = counter();
    timers.g_LastTotFrames = 0;
    timers.g_TotFrames = 0;
    // Taken before g_1sFreq is doubled below, so this is one second divided by the refresh rate:
    // 100 Hz gives 10,000,000 ns.
    timers.g_FrameInterval = timers.g_1sFreq / timers.g_MonitorRefresh;
    timers.g_NextFrame = timers.g_ElapsedCounter;
    timers.g_1sFreq *= 2;
    timers.g_NextMeasure = timers.g_ElapsedCounter + timers.g_1sFreq;
    timer_recalibrate_fps(frame_rate());
}

void timer_recalibrate_fps(uint32_t fps) {
    // g_1sFreq already covers two seconds, hence the 2 in the divisor: 2,000,000,000 / (2 * 50) is
    // 20,000,000 ns per frame.
    timers.g_50HzFreq = timers.g_1sFreq / (2 * static_cast<int64_t>(fps ? fps : 50));
    reset_timer();
}

void show_frame_rate() {
    // The ticks cover two seconds, so 50 / rate turns them into percent: 120 frames at 60 Hz give
    // 120 * 50 / 60 = 100.
    int speed = static_cast<int>(static_cast<int64_t>(timers.g_Ticks) * 50 /
                                 static_cast<int64_t>(frame_rate()));
    int presented = static_cast<int>((timers.g_TotFrames - timers.g_LastTotFrames) >> 1);
    ui_set_window_title("%1.3f MHz CPU at %d%% (%d Hz video)",
                        static_cast<double>(z80_state.clock) / 1000000.0, speed, presented);
    uint32_t bytes = 0;
    if (sound_is_saving(&bytes))
        StatusBarText("Saving to WAV: %6.1f kbyte so far...", bytes / 1024.0);
}

void timer_frame_step() {
    emu_frame_done(machine_run());
    if (z80_state.breakpoint_hit && timer_breakpoint_hook) timer_breakpoint_hook();
    timers.g_ElapsedCounter = counter();
    // A tape loading fast, or a load's frames before its next step (machine/autostart.h): no
    // pacing, no sound; real time again from the moment it ends.
    const bool fast = emu_tape_fast_loading() != 0 || autostart_busy();
    if (fast) {
        if (!sound_mixer.paused) sound_pause();
        timers.g_ElapsedTemp = timers.g_ElapsedCounter;
    } else if (timers.fast_tape) {
        if (g_bSound && g_Timer) {
            sound_resume();
            sound_reset();
        }
        // The deadline still includes the period added after the last fast frame; setting it to
        // the present lets this frame pass the loop below without a sleep.
        timers.g_ElapsedTemp = timers.g_ElapsedCounter;
    }
    timers.fast_tape = fast;
    if (g_Timer && !fast) {
        // Frame k after a reset waits until the counter has passed k - 1 frame periods; a
        // machine that fell behind runs on without sleeping until it has caught up.
        while (timers.g_ElapsedTemp - timers.g_ElapsedCounter >= timers.g_50HzFreq) {
            host_sleep_1ms();
            timers.g_ElapsedCounter = counter();
        }
    }
    ++timers.g_Ticks;
    if (timers.g_ElapsedCounter >= timers.g_NextMeasure) {
        // Steps from the old deadline, not from the present, so a late frame does not shift the
        // later measurements.
        timers.g_NextMeasure += timers.g_1sFreq;
        show_frame_rate();
        timers.g_Ticks = 0;
        timers.g_LastTotFrames = timers.g_TotFrames;
    }
    if (timers.g_ElapsedCounter >= timers.g_NextFrame || g_bRecordingVideo) {
        // The cycle-based engine's frames were presented as they were finished.
        if (!g_bCycleBasedEngine) update_screen(1);
        ++timers.g_TotFrames;
        timers.g_NextFrame += timers.g_FrameInterval;
        if (g_bRecordingVideo) avi_add_frame();
    }
    timers.g_ElapsedTemp += timers.g_50HzFreq;
    tape_update_counter(z80_state.cycles);
}

void ui_set_window_title(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char title[300];
    // The prefix of 11 characters, at most 255 of text and the terminator fit in 300.
    std::snprintf(title, sizeof title, "%s - %s", "Prismora", text);
    if (host.set_title) host.set_title(title);
}
