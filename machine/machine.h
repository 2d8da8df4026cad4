// SPDX-License-Identifier: GPL-3.0-or-later
// The Colour Genie as a whole: the table of machine configurations, applying one to the
// hardware, the warm reset through the NMI, and the frame driver.
//
// Time is counted in processor cycles (T-states, wait states included). One frame is
// clock / screen_freq cycles: 44335 at 2216750 Hz and 50 Hz; the remainder of the division is
// carried, so screen_freq frames are exactly one emulated second at any clock (at 60 Hz
// frames of 36945 and 36946 cycles). The overshoot of the last instruction of a frame is taken
// off the next frame's budget, in both video engines, so the long-run rate is exact and both
// run the same cycles (and make the same number of samples) over any number of frames.
//
//     machine_init();                               // once, at start-up
//     machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
//     for (;;) { MachineFrame f = machine_run(); /* present, take f's screenshot */ }
//
// The machine never presents a frame, sleeps or waits for the host: machine_run returns when
// the frame's cycles have run, with the line-based engine's inputs in memory and the
// cycle-based engine's last finished picture in video_finished_picture, and the frame's
// samples handed to the mixer's output; the front end paces, presents and takes the timed
// screenshot.
//
// Breakpoints: when the processor stops in front of the enabled breakpoint, machine_run ends
// the frame early. The unused budget is dropped (leftover := 0), the frame end still happens
// (CRT controller frame end, timed events, drive LEDs, sound catch-up), and
// z80_state.breakpoint_hit stays set for the front end, which enters the monitor and clears it
// when it resumes.
#pragma once
#include <cstdint>
#include <string>

struct MachineConfig {
    uint32_t basic_rom;     // 0, 1, 2 built-in sets, 3 custom file
    uint32_t expansion_rom; // 0 disk ROM, 1 none, 2 custom file, 3 none
    uint32_t char_rom;      // 0 original, 1 German, 2 emulator set, 3 custom file
    uint32_t ram;           // 0 = 16 KB, anything else = 32 KB
    uint32_t cpu_clock;     // Hz
    uint32_t screen_freq;   // frames per emulated second, Hz
    uint32_t palette;       // bit 0: 0 Southern, 1 Northern
    uint32_t psg_divider;   // sound generator clock = cpu_clock / psg_divider
    char name[32];          // short name for the status bar
};

constexpr uint32_t MACHINE_CONFIGS = 5;
constexpr uint32_t CUSTOM_CONFIG = 4; // index 3 is never filled nor selected

extern MachineConfig machine_cfg[MACHINE_CONFIGS];
extern uint32_t active_machine_cfg;

// The configuration dialog's lists; a position equals the field value it selects.
extern const char models[4][100];
extern const char basic_roms[4][100];
extern const char exp_roms[3][100];
extern const char char_roms[4][100];
extern const char palette_type[2][80];
extern const char ram_size[2][80];

// Overshoot of the previous frame, 0 or negative.
extern int32_t leftover;
// What is left of clock / screen_freq cycles, carried into the next frames' budgets: 0 to
// screen_freq - 1.
extern uint32_t frame_remainder;
// 0 the line-based engine, non-zero the cycle-based engine.
extern uint32_t g_bCycleBasedEngine;
// Processor cycle counts at which the program ends and a screenshot is taken;
// EVENT_NOT_ARMED when not armed. 64 bits, so any number of seconds fits.
constexpr uint64_t EVENT_NOT_ARMED = ~uint64_t{0};
extern uint64_t event_shutdown_timout;
extern uint64_t event_screenshot_timout;
// Base name for screenshots and text-screen dumps: "Prismora" at start, emptied by
// machine_reset, set to a loaded file's path without its extension.
extern std::string last_file_name;
// z80_state.cycles at the last start as from power-on: a configuration applied with restart
// (start-up, /m, the configuration dialog) or machine_power_on. The counter itself runs on.
extern uint64_t power_on_cycle;

struct StatePart;
// The frame driver's carry and the power-on moment as a part of the machine state
// (machine/machine_state.h); it must come after the processor's.
extern const StatePart machine_state_part;

void machine_init();
// Character set and palette at once; with restart also clock, RAM size, ROMs, RAM pattern,
// sound generator hooks and a processor reset.
void machine_change_cfg(const MachineConfig* cfg, uint32_t restart);
// Processor and sound clocks, in Hz.
void machine_set_main_clock(uint32_t hz);
void machine_show_cfg();
// The reset key: the processor takes the NMI after its next instruction; RAM and media stay.
void machine_reset();
// A start as from power-on with the active configuration: the configuration applied with
// restart (RAM filled with its start-up pattern), the video latch cleared, and the floppy
// controller, sound generator, mixer, typing buffer and typing trap reset. Tapes and disks
// stay where they are.
void machine_power_on();
// Emulated time since the last start as from power-on, in processor cycles.
uint64_t machine_cycles_since_power_on();
// What a frame leaves for the front end besides the picture and the samples.
struct MachineFrame {
    uint32_t pictures = 0;       // pictures the cycle-based engine finished in it
    bool screenshot_due = false; // the timed screenshot's moment (/s) came in it
};
// One video frame: a step a load waits for first (machine/autostart.h), the frame's budget
// of cycles, the frame end.
MachineFrame machine_run();
// n frames back to back, unpaced and not presented; stops early when the processor reaches
// the breakpoint.
void machine_run_frames(uint32_t n);
// Arms the timed events for a number of emulated seconds at the current clock (64 bits,
// saturating), as /s and /t do.
void machine_arm_screenshot(uint64_t seconds);
void machine_arm_shutdown(uint64_t seconds);
