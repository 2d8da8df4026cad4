// SPDX-License-Identifier: GPL-3.0-or-later
// Machine configurations, reset and the frame driver.
#include "machine/machine.h"

#include <cstring>

#include "core/cpu.h"
#include "host/host.h"
#include "input/kb_cgenie.h"
#include "machine/autostart.h"
#include "machine/cgenie.h"
#include "machine/mem_cgenie.h"
#include "machine/state_io.h"
#include "machine/trap_cgenie.h"
#include "media/wd1771.h"
#include "sound/beeper.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "video/crtc.h"
#include "video/palette.h"
#include "video/video_cgenie.h"

// Holds the table of machine configurations, applies an entry to the emulated hardware, and drives
// emulation frame by frame. Applying an entry with restart sets the clock, memory and ROM choices,
// then resets the processor; without it just the character set and palette change. machine_run
// turns clock and frame rate into a cycle budget, runs one of two engines, then handles timed
// events, drive LEDs and sound. The functions share z80_state, whose running cycle counter is the
// time base for events and for time since power-on. machine_init must come first, since it fills
// the table the others read.
MachineConfig machine_cfg[MACHINE_CONFIGS];
uint32_t active_machine_cfg;

// Each model by its name (the one the status bar and /m use) and what sets it apart.
const char models[4][100] = {
    "CG NZ1 (24 rows, southern palette)",
    "CG NZ2 (25 rows, southern palette)",
    "CG EUR (25 rows, northern palette)",
    "<...Custom model...>",
};
const char basic_roms[4][100] = {
    "DAZU CG MS BASIC v1",
    "DAZU CG MS BASIC v2",
    "DAZU CG MS BASIC v2.0 s/n",
    "<...Use custom BASIC ROM...>",
};
const char exp_roms[3][100] = {
    "Colour Genie DOS",
    "No ROM expansion",
    "<...Use custom expansion ROM...>",
};
const char char_roms[4][100] = {
    "Original Colour Genie charset",
    "German Colour Genie charset",
    "Colour Genie emulator charset",
    "<...Use custom charset...>",
};
const char palette_type[2][80] = {"Southern", "Northern"};
const char ram_size[2][80] = {"16 kbyte", "32 kbyte"};

int32_t leftover;
uint32_t frame_remainder;
uint32_t g_bCycleBasedEngine;
uint64_t event_shutdown_timout = EVENT_NOT_ARMED;
uint64_t event_screenshot_timout = EVENT_NOT_ARMED;
std::string last_file_name = "Prismora";
uint64_t power_on_cycle;

namespace {
constexpr uint32_t STANDARD_CLOCK_HZ = 2216750;
constexpr uint32_t STANDARD_FRAME_HZ = 50;

MachineConfig standard(const char* name, uint32_t basic_rom, uint32_t palette) {
    // Zeroes the whole struct, so the copy below, which stops one byte short of the field, leaves
    // the name terminated; up to 31 characters are kept.
    MachineConfig c{};
    c.basic_rom = basic_rom;
    c.expansion_rom = 1; // none
    c.char_rom = 0;
    c.ram = 2;
    c.cpu_clock = STANDARD_CLOCK_HZ;
    c.screen_freq = STANDARD_FRAME_HZ;
    c.palette = palette;
    c.psg_divider = 1;
    std::strncpy(c.name, name, sizeof c.name - 1);
    return c;
}

uint64_t seconds_to_cycles(uint64_t seconds) {
    uint64_t cycles = 0;
    if (__builtin_mul_overflow(seconds, z80_state.clock, &cycles)) return EVENT_NOT_ARMED - 1;
    return cycles == EVENT_NOT_ARMED ? EVENT_NOT_ARMED - 1 : cycles;
}
} // namespace

void machine_init() {
    machine_cfg[0] = standard("CG NZ1", 0, 0);
    machine_cfg[1] = standard("CG NZ2", 2, 0);
    machine_cfg[2] = standard("CG EUR", 1, 1);
    machine_cfg[3] = MachineConfig{};
    machine_cfg[CUSTOM_CONFIG] = machine_cfg[1];
    machine_cfg[CUSTOM_CONFIG].cpu_clock = STANDARD_CLOCK_HZ;
    machine_cfg[CUSTOM_CONFIG].screen_freq = STANDARD_FRAME_HZ;

    machine_specific_init();

    // Selected before the two calls below, because the clock set-up reads the sound divider, and
    // the status bar the name, from the active entry.
    active_machine_cfg = 0;
    machine_set_main_clock(machine_cfg[0].cpu_clock);
    machine_change_cfg(&machine_cfg[0], 1);

    // The custom entry began as a copy of entry 1, so the old name is wiped before the new one
    // goes in.
    std::memset(machine_cfg[CUSTOM_CONFIG].name, 0, sizeof machine_cfg[CUSTOM_CONFIG].name);
    std::strcpy(machine_cfg[CUSTOM_CONFIG].name, "Custom");

    memory_init();
    z80_init(machine_cfg[active_machine_cfg].cpu_clock);
    beeper_init();
    wd1771_init();
    keyboard_init();
    sound_init();
}

void machine_change_cfg(const MachineConfig* cfg, uint32_t restart) {
    if (!cfg) return;
    video_set_charset(cfg->char_rom);
    calculate_palette(cfg->palette & 1);
    if (restart) {
        machine_set_main_clock(cfg->cpu_clock);
        memory_set_active_setup(cfg->ram);
        memory_set_basic_rom(cfg->basic_rom);
        memory_set_eprom(cfg->expansion_rom);
        memory_reset();
        memory_init();
        z80_reset();
        power_on_cycle = z80_state.cycles;
        leftover = 0; // a machine started again owes no overshoot of the run before
    }
    machine_show_cfg();
}

void machine_set_main_clock(uint32_t hz) {
    z80_state.clock = hz;
    // Whole cycles only: 2216750 / 15625 gives 141 and the fraction is dropped.
    z80_state.cycles_per_line = hz / 15625;
    // The sound due so far at the old clock, before the generator restarts at the new one.
    sound_set_freq(hz);
    uint32_t divider = machine_cfg[active_machine_cfg].psg_divider;
    // A divider of 0, as in the zeroed entry 3, counts as 1 and avoids a division by zero.
    ym2149_init(hz / (divider ? divider : 1));
    wd1771_set_clock(hz);
}

void machine_show_cfg() { StatusBarPartText(0, "%s", machine_cfg[active_machine_cfg].name); }

void machine_reset() {
    wd1771_reset_all();
    z80_state.irq = 0;
    z80_state.nmi = 1;
    z80_state.nmi_in_service = 0;
    z80_update_pending();
    memory_remove_bas_trap();
    keyboard_type_reset();
    ym2149_reset();
    sound_reset();
    video_reset();
    last_file_name.clear();
}

void machine_power_on() {
    // Applied before the device resets below, so those already run with the configured clock and
    // memory.
    machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    z80_out(0xFF, 0); // the latch as the machine starts: text mode, first character set
    wd1771_reset_all();
    memory_remove_bas_trap();
    keyboard_type_reset();
    ym2149_reset();
    sound_reset();
    video_reset();
}

uint64_t machine_cycles_since_power_on() {
    // The counter only runs forward; one set back (as tests do) counts as starting now.
    return z80_state.cycles > power_on_cycle ? z80_state.cycles - power_on_cycle : 0;
}

MachineFrame machine_run() {
    // A load waiting for the frames before it has had them takes its next step first.
    autostart_next_step();
    MachineFrame frame;
    const uint32_t pictures_before = video_pictures_finished;
    const uint32_t configured = machine_cfg[active_machine_cfg].screen_freq;
    const uint32_t freq = configured ? configured : STANDARD_FRAME_HZ;
    const uint32_t clock = static_cast<uint32_t>(z80_state.clock);
    // clock / freq cycles, and the division's remainder carried from frame to frame, so that
    // freq frames are exactly one emulated second (at 60 Hz: 36945 and 36946 cycles).
    frame_remainder += clock % freq;
    int32_t budget = static_cast<int32_t>(clock / freq);
    if (frame_remainder >= freq) {
        frame_remainder -= freq;
        budget++;
    }

    // Each frame's budget is shortened by the overshoot of the one before, so that both
    // engines run exactly the cycles of the frames over any run; the cycle-based engine ends
    // the controller's frames itself, where its beam does.
    if (g_bCycleBasedEngine) {
        leftover = video_run_cycles(budget + leftover);
    } else {
        leftover = z80_run(budget + leftover);
        crtc_vblank();
    }
    if (z80_state.breakpoint_hit) leftover = 0; // the frame ends at the breakpoint

    uint64_t now = z80_state.cycles;
    if (event_shutdown_timout != EVENT_NOT_ARMED && now >= event_shutdown_timout) {
        host_request_quit(0);
    } else if (event_screenshot_timout != EVENT_NOT_ARMED && now >= event_screenshot_timout) {
        frame.screenshot_due = true;
        event_screenshot_timout = EVENT_NOT_ARMED;
    }

    led_update(wd1771_is_active());
    sound_flush(z80_state.cycles);
    frame.pictures = video_pictures_finished - pictures_before;
    autostart_frame_done();
    return frame;
}

void machine_run_frames(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        machine_run();
        if (z80_state.breakpoint_hit) break;
    }
}

// The target is a value of the running cycle counter, not a delay from now, and is worked out at
// the current clock; a later clock change does not move it.
void machine_arm_screenshot(uint64_t seconds) { event_screenshot_timout = seconds_to_cycles(seconds); }

void machine_arm_shutdown(uint64_t seconds) { event_shutdown_timout = seconds_to_cycles(seconds); }

// Its part of the machine state: the frame driver's carry and the start as from power-on.
// The timed events of /s and /t belong to the run that armed them: they keep the emulated
// time they had left, whatever the cycle counter of a loaded state.
namespace {
int32_t loaded_leftover;
uint32_t loaded_remainder;
uint64_t loaded_power_on, cycles_before;

void machine_fields(StateIo& io, int32_t& left, uint32_t& remainder, uint64_t& power_on) {
    io.num(left), io.num(remainder), io.num(power_on);
}

void frame_driver_save(StateIo& io) { machine_fields(io, leftover, frame_remainder, power_on_cycle); }

bool frame_driver_load(StateIo& io) {
    machine_fields(io, loaded_leftover, loaded_remainder, loaded_power_on);
    cycles_before = z80_state.cycles;
    const uint32_t freq = machine_cfg[active_machine_cfg].screen_freq;
    return loaded_leftover <= 0 && loaded_remainder < (freq ? freq : STANDARD_FRAME_HZ);
}

uint64_t follow(uint64_t event, uint64_t before, uint64_t now) {
    if (event == EVENT_NOT_ARMED) return event;
    const uint64_t left = event > before ? event - before : 0;
    uint64_t at = 0;
    if (__builtin_add_overflow(now, left, &at) || at == EVENT_NOT_ARMED) return EVENT_NOT_ARMED - 1;
    return at;
}

void frame_driver_apply() {
    leftover = loaded_leftover;
    frame_remainder = loaded_remainder;
    power_on_cycle = loaded_power_on;
    event_shutdown_timout = follow(event_shutdown_timout, cycles_before, z80_state.cycles);
    event_screenshot_timout = follow(event_screenshot_timout, cycles_before, z80_state.cycles);
}
} // namespace

const StatePart machine_state_part = {{'M', 'A', 'C', 'H'}, frame_driver_save, frame_driver_load,
                                      frame_driver_apply, nullptr};
