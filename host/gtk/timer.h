// SPDX-License-Identifier: GPL-3.0-or-later
// Pacing of the desktop front end: frames against a monotonic counter, the speed display in
// the window title every two seconds, and presentation of at most one frame per display
// refresh. No toolkit in here: the counter and the 1 ms sleep come through the host seam
// (host_counter_ns, host_sleep_1ms), the title through its set_title, so a test drives the
// loop with a clock of its own.
//
// Counter values are nanoseconds (the counter frequency is 10^9). g_1sFreq is the frequency
// times two: the speed is measured over two seconds.
//
//     init_timers(refresh_hz);        // once after start-up (0 Hz: 100)
//     for (;;) {                      // whenever no window event is waiting
//         timer_frame_step();
//     }
//     reset_timer();                  // after anything that took host time (menus, dialogs)
#pragma once
#include <cstdint>

struct Timers {
    int64_t g_1sFreq;           // counter ticks per two seconds (the measuring window)
    int64_t g_50HzFreq;         // ticks per emulated frame
    int64_t g_FrameInterval;    // ticks per display refresh
    uint32_t g_MonitorRefresh;  // display refresh rate, Hz (100 when the display says 0)
    int64_t g_ElapsedCounter;   // the latest counter reading
    int64_t g_ElapsedTemp;      // the pacing deadline, one frame period on after each frame
    int64_t g_NextFrame;        // earliest time of the next presented frame
    int64_t g_NextMeasure;      // time of the next speed display
    uint32_t g_Ticks;           // frames run since the last speed display
    uint32_t g_TotFrames;       // frames presented
    uint32_t g_LastTotFrames;   // frames presented at the last speed display
    bool fast_tape;             // the last frame ran unpaced for the tape (host/emu.h)
};

extern Timers timers;

// Called by timer_frame_step when the processor stopped at a breakpoint (null: nothing).
extern void (*timer_breakpoint_hook)();

// Pacing restarts from the present: no frame is made up for the time before.
void reset_timer();
void init_timers(uint32_t monitor_refresh_hz);
void timer_recalibrate_fps(uint32_t fps);
// "Prismora - 2.217 MHz CPU at 100% (50 Hz video)" from the frames of the last two seconds.
void show_frame_rate();
// One frame: machine_run, pacing in 1 ms sleeps while g_Timer is set (not while a tape
// loads fast, emu_tape_fast_loading, when the sound is paused too), the speed display,
// presentation when a display refresh is due (every frame, and to the recorder, while an
// AVI recording runs), the tape counter.
void timer_frame_step();
// The title: "Prismora - " and the formatted text.
void ui_set_window_title(const char* format, ...) __attribute__((format(printf, 1, 2)));
