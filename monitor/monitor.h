// SPDX-License-Identifier: GPL-3.0-or-later
// The debug monitor: a text screen that replaces the picture while the machine is stopped.
//
// Page 0 shows three register lines, a separator and a disassembly listing from `local_pc`;
// page 1 a hex and character dump of memory from `memdump_pc`. The keys move the view, execute
// single instructions, run until the program counter comes back, set the breakpoint and write
// memory and disassembly dumps. Every action formats the page into the text grid of
// ui-monitor.h, which the front end paints. Memory is read through mem_read, exactly as the
// processor reads it (side effects and wait states included).
//
// The front end owns the monitor mode itself (entering and leaving, the window title, whether
// the machine runs). It routes key-down codes and mouse-wheel deltas here while the monitor is
// shown:
//
//     monitor_set_screen_params(rows, cols);   // ui-monitor.h, whenever the text area changes
//     monitor_update();                        // on entering, and after a change of size
//     monitor_key(vk);                         // returns 1 when the key was a monitor key
//     monitor_wheel(delta);                    // 120 per notch, positive away from the user
//
// Formatting a page reads memory (and so adds wait states to the cycle counter); a repaint
// that only needs the same picture again paints the grid as it stands.
//
// An enabled breakpoint stops the running machine in front of the instruction at its address:
// the processor sets z80_state.breakpoint_hit and the frame ends early. The front end then
// enters the monitor and calls monitor_breakpoint_stop() (listing at pc); when it leaves the
// monitor to run again it calls monitor_resume().
#pragma once
#include <cstdint>
#include <string>

// The key codes routed to monitor_key (the classic virtual-key numbering).
enum MonitorKey : int {
    MONITOR_KEY_BACK = 0x08,   // while an address is typed: its last digit off
    MONITOR_KEY_RETURN = 0x0D, // single step; while an address is typed: view from there
    MONITOR_KEY_ESCAPE = 0x1B, // while an address is typed: no address after all
    MONITOR_KEY_0 = 0x30,      // ... MONITOR_KEY_0 + 9: the digits
    MONITOR_KEY_A = 0x41,      // ... MONITOR_KEY_A + 5: the hex digits A-F
    MONITOR_KEY_G = 0x47,      // go to an address: type it (hex), Enter views the page from it
    MONITOR_KEY_NUMPAD0 = 0x60, // ... + 9: the keypad's digits
    MONITOR_KEY_PRIOR = 0x21,  // Page Up: one screen back
    MONITOR_KEY_NEXT = 0x22,   // Page Down: one screen on
    MONITOR_KEY_UP = 0x26,     // one line back
    MONITOR_KEY_DOWN = 0x28,   // one line on
    MONITOR_KEY_F1 = 0x70,     // page 0: registers and disassembly
    MONITOR_KEY_F2 = 0x71,     // page 1: memory dump
    MONITOR_KEY_F4 = 0x73,     // breakpoint on the listing's top line (again: off); while an
                               // address is typed: the listing from it and the breakpoint there
    MONITOR_KEY_F5 = 0x74,     // redraw
    MONITOR_KEY_F7 = 0x76,     // run until pc comes back (at most 10001 instructions)
    MONITOR_KEY_F8 = 0x77,     // memory image to "memdump.bin"
    MONITOR_KEY_F9 = 0x78,     // disassembly to "dazu_disass.txt" (also outside the monitor)
};

// The monitor's own state; it lives for the whole run and survives leaving the monitor.
struct MonitorState {
    int32_t local_pc = -1;    // first listing line, 0..0xFFFF; -1 until page 0 is first drawn
    int32_t monitor_page = 0; // 0 registers and disassembly, 1 memory dump
    int32_t memdump_pc = 0;   // first dump line's address, 0..0xFFFF
    bool entering_address = false; // G was pressed: the keys type an address
    std::string address;           // its hex digits so far (at most four)
};

extern MonitorState monitor;

// The most instructions F7 executes before giving up on pc coming back.
constexpr int MONITOR_RUN_LIMIT = 10001;

// Redraws the current page (page 0 from the live registers and `local_pc`).
void monitor_update();
void monitor_select_page(int page);
// Moves the listing to the current pc and draws page 0.
void debug();
// Draws page 0; `address` becomes `local_pc` only while that is not yet set.
void step(uint32_t address);
// Move the current page's view by one line, by a screenful (monitor_get_rows lines) or by
// `count` lines, and redraw.
void step_dir(int direction);
void step_dir_page(int direction);
void step_dir_rows(int direction, int count);
// Moves the view by one line without drawing. Backwards on page 0 it steps to the earliest of
// the five preceding addresses whose instruction ends at the top line, or one byte back.
void getpc_dir(int direction);
int32_t monitor_get_current_pc();
void monitor_memdump();
// Draws the dump lines; `start` replaces `memdump_pc` only while that is 0.
void monitor_mem_show(uint32_t start, int width);
// ((columns - 16) / 2) AND F8h: the dump shows half as many bytes per line; 0 below 16
// columns.
int monitor_get_memdump_width();

// One instruction with the breakpoint switched off for it, then page 0 from the new pc.
void monitor_single_step();
// F7: single instructions, the listing one line on after each, until pc is back where it
// was, a breakpoint is reached, or MONITOR_RUN_LIMIT instructions have run.
void monitor_run_to_return();
// F9: the whole address space disassembled to "dazu_disass.txt" in the current directory,
// with the outcome on the status bar.
void monitor_write_disassembly();

// Handles a key-down code while the monitor is shown; returns 1 when it was one of the
// monitor's keys. While an address is being typed (after G) every key is the entry's: hex
// digits, Backspace, Enter (the page from the address), F4 (the listing from it and the
// breakpoint there) and Escape (no address after all).
int monitor_key(int vk);
// A mouse-wheel turn: 120 per notch, positive away from the user (view moves back). The
// listing moves two lines per notch.
void monitor_wheel(int delta);

// After the running machine stopped in front of the breakpoint: listing at pc, page 0.
void monitor_breakpoint_stop();
// Before the machine runs again: clears breakpoint_hit, and when pc sits on the enabled
// breakpoint executes that instruction with the breakpoint off, so the machine goes on
// instead of stopping there again at once.
void monitor_resume();
