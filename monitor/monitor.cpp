// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/monitor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/cpu.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "monitor/ui-monitor.h"
#include "monitor/z80dis.h"

// Turns key codes, wheel turns and breakpoint stops into changes of one shared state object and
// redraws the page it selects. Keys and wheel move local_pc or memdump_pc through getpc_dir, or
// let the processor execute instructions; drawing then ends in step or monitor_mem_show. Both size
// the grid with new_2d, write their rows and call monitor_present, so the text area must have been
// set first. A negative local_pc means no listing address has been chosen yet, and the code that
// needs one falls back to the processor's pc.
MonitorState monitor;

namespace {

const char disass_file[] = "dazu_disass.txt";

// One dump line, reused between redraws.
std::string dump_line;

uint32_t current_pc() { return cpu_get_pc() & 0xFFFF; }

// Runs one instruction (and an interrupt accepted after it) with the breakpoint off.
void run_one_unbroken() {
    // The old setting is put back rather than 1, so a breakpoint that was off stays off.
    const uint32_t enabled = z80_state.breakpoint_enabled;
    z80_state.breakpoint_enabled = 0;
    z80_run(0);
    z80_state.breakpoint_enabled = enabled;
}

void append_hex(std::string& s, uint32_t value, int digits) {
    static const char set[] = "0123456789ABCDEF";
    // Highest digit first, with leading zeros: 1A2h in four digits gives "01A2". Bits above the
    // requested digits are dropped.
    for (int d = digits - 1; d >= 0; --d) s += set[(value >> (4 * d)) & 0xF];
}

} // namespace

void monitor_update() {
    if (monitor.monitor_page == 1)
        monitor_memdump();
    else
        step(current_pc());
}

void monitor_select_page(int page) {
    monitor.monitor_page = page == 1 ? 1 : 0;
    monitor_update();
}

void debug() {
    // Set unconditionally, because step alone would keep an address that is already there and the
    // listing would not follow pc.
    monitor.local_pc = static_cast<int32_t>(current_pc());
    step(static_cast<uint32_t>(monitor.local_pc));
}

void step(uint32_t address) {
    if (monitor.local_pc < 0) monitor.local_pc = static_cast<int32_t>(address & 0xFFFF);
    const int rows = monitor_get_rows();
    // Without a grid nothing is presented, and no memory is read for the listing.
    if (!new_2d(rows, monitor_get_cols())) return;
    char line[DISASM_LINE_SIZE];
    for (int r = 0; r < 3; ++r) {
        regdump(line, r);
        OutDisassString(r, line);
    }
    // The line lies along the top edge of row 3, so the listing can start in that same row.
    DrawSeparator(3);
    uint32_t a = static_cast<uint32_t>(monitor.local_pc);
    for (int r = 3; r < rows; ++r) {
        a = disassemble(a, line);
        OutDisassString(r, line);
    }
    monitor_present();
}

void step_dir(int direction) {
    getpc_dir(direction);
    monitor_update();
}

void step_dir_page(int direction) { step_dir_rows(direction, monitor_get_rows()); }

void step_dir_rows(int direction, int count) {
    // Instructions differ in length, so the distance cannot be calculated; the view moves line by
    // line and is drawn once at the end.
    for (int i = 0; i < count; ++i) getpc_dir(direction);
    monitor_update();
}

void getpc_dir(int direction) {
    if (monitor.monitor_page == 1) {
        const int32_t width = monitor_get_memdump_width();
        // Half the width is one line's bytes. With width 32, one line back from 0008h is 8 - 16 =
        // -8, which the mask wraps to FFF8h.
        monitor.memdump_pc = (monitor.memdump_pc + (width * direction) / 2) & 0xFFFF;
        return;
    }
    if (monitor.local_pc < 0) monitor.local_pc = static_cast<int32_t>(current_pc());
    char line[DISASM_LINE_SIZE];
    const int32_t top = monitor.local_pc;
    if (direction > 0) {
        monitor.local_pc = static_cast<int32_t>(disassemble(static_cast<uint32_t>(top), line));
        return;
    }
    // Back: the earliest of the five addresses before the top line whose instruction ends
    // exactly there, or one byte back when none does. Below 5 the first candidate lies at the
    // top of memory and is taken as it is.
    int32_t c = (top - 5) & 0xFFFF;
    // With top at 4003h the candidates run from 3FFEh to 4002h. Going upward, the longest
    // instruction that fits wins, even if the program never executes it from that address.
    for (;;) {
        if (static_cast<int32_t>(disassemble(static_cast<uint32_t>(c), line)) == top) break;
        if (!(c < top - 1)) break;
        ++c;
    }
    monitor.local_pc = c;
}

int32_t monitor_get_current_pc() { return monitor.local_pc; }

void monitor_memdump() {
    monitor_mem_show(static_cast<uint32_t>(monitor.memdump_pc), monitor_get_memdump_width());
}

void monitor_mem_show(uint32_t start, int width) {
    if (monitor.memdump_pc == 0) monitor.memdump_pc = static_cast<int32_t>(start & 0xFFFF);
    const int rows = monitor_get_rows();
    if (!new_2d(rows, monitor_get_cols())) return;
    // At 80 columns width is 32 and n is 16: 7 characters of address, 52 of hex with a gap before
    // each group of four, a colon and 16 characters make 76.
    const uint32_t n = width > 0 ? static_cast<uint32_t>(width) / 2 : 0;
    uint32_t a = static_cast<uint32_t>(monitor.memdump_pc) & 0xFFFF;
    for (int r = 0; r < rows; ++r) {
        std::string& s = dump_line;
        s.clear();
        s += ' ';
        append_hex(s, a, 4);
        s += ": ";
        for (uint32_t i = 0; i < n; ++i) {
            if (i % 4 == 0) s += ' ';
            append_hex(s, mem_read((a + i) & 0xFFFF), 2);
            s += ' ';
        }
        s += ':';
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = mem_read((a + i) & 0xFFFF);
            // A zero byte would end the C string early and a tab would be expanded by
            // OutDisassString; dots keep one column per byte.
            s += (b < 32 || b > 125) ? '.' : static_cast<char>(b);
        }
        OutDisassString(r, s.c_str());
        a = (a + n) & 0xFFFF;
    }
    monitor_present();
}

int monitor_get_memdump_width() {
    const int cols = monitor_get_cols();
    // Below 16 columns the formula would go negative; no bytes fit there anyway.
    if (cols < 16) return 0;
    // The mask rounds down to a multiple of 8, so half of it is whole groups of four bytes: 90
    // columns give 37, cut to 32.
    return ((cols - 16) / 2) & 0xF8;
}

void monitor_single_step() {
    run_one_unbroken();
    monitor.monitor_page = 0;
    debug();
}

void monitor_run_to_return() {
    const uint32_t start = current_pc();
    for (int i = 0; i < MONITOR_RUN_LIMIT; ++i) {
        // The first instruction may sit on the breakpoint itself; it runs regardless.
        if (i == 0) {
            run_one_unbroken();
        } else {
            z80_run(0);
            if (z80_state.breakpoint_hit) {
                // Stopped in front of the breakpoint, which has not run.
                z80_state.breakpoint_hit = 0;
                debug();
                return;
            }
        }
        step_dir(+1);
        // Tested after each instruction, so starting on the first instruction of a loop ends after
        // one pass.
        if (current_pc() == start) return;
    }
}

void monitor_write_disassembly() {
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    // The directory serves only the messages; the file itself is opened by its relative name.
    if (ec) dir = ".";
    std::string why;
    if (fulldisasm(disass_file, &why))
        StatusBarText("Disassembly dump to: %s", dir.c_str());
    else
        StatusBarFailure("Disassembly dump failed: cannot write %s/%s: %s", dir.c_str(),
                         disass_file, why.c_str());
}

namespace {

// The hex digit of a key, or -1.
int hex_digit(int vk) {
    if (vk >= MONITOR_KEY_0 && vk <= MONITOR_KEY_0 + 9) return vk - MONITOR_KEY_0;
    if (vk >= MONITOR_KEY_NUMPAD0 && vk <= MONITOR_KEY_NUMPAD0 + 9) return vk - MONITOR_KEY_NUMPAD0;
    // Key 43h gives 10 + 43h - 41h = 12.
    if (vk >= MONITOR_KEY_A && vk <= MONITOR_KEY_A + 5) return 10 + vk - MONITOR_KEY_A;
    return -1;
}

// A key while an address is being typed.
void address_key(int vk) {
    std::string& text = monitor.address;
    if (const int digit = hex_digit(vk); digit >= 0) {
        // A fifth digit is ignored, which keeps the parsed address within FFFFh.
        if (text.size() < 4) text += "0123456789ABCDEF"[digit];
    } else if (vk == MONITOR_KEY_BACK) {
        if (!text.empty()) text.pop_back();
    } else if (vk == MONITOR_KEY_ESCAPE) {
        monitor.entering_address = false;
    } else if ((vk == MONITOR_KEY_RETURN || vk == MONITOR_KEY_F4) && !text.empty()) {
        const int32_t address = static_cast<int32_t>(std::strtoul(text.c_str(), nullptr, 16));
        monitor.entering_address = false;
        if (vk == MONITOR_KEY_F4) {
            // Must precede the page test below, so that the address goes to the listing even when
            // the dump was showing.
            monitor.monitor_page = 0;
            z80_cpu_set_breakpoint(static_cast<uint32_t>(address));
        }
        if (monitor.monitor_page == 1)
            monitor.memdump_pc = address;
        else
            monitor.local_pc = address;
    }
    monitor_update();
}

} // namespace

int monitor_key(int vk) {
    if (monitor.entering_address) {
        address_key(vk);
        return 1;
    }
    switch (vk) {
    case MONITOR_KEY_G:
        monitor.entering_address = true;
        monitor.address.clear();
        monitor_update();
        return 1;
    case MONITOR_KEY_RETURN: monitor_single_step(); return 1;
    case MONITOR_KEY_UP: step_dir(-1); return 1;
    case MONITOR_KEY_DOWN: step_dir(+1); return 1;
    case MONITOR_KEY_PRIOR: step_dir_page(-1); return 1;
    case MONITOR_KEY_NEXT: step_dir_page(+1); return 1;
    case MONITOR_KEY_F1: monitor_select_page(0); return 1;
    case MONITOR_KEY_F2: monitor_select_page(1); return 1;
    case MONITOR_KEY_F4: {
        int32_t top = monitor_get_current_pc();
        if (top < 0) top = static_cast<int32_t>(current_pc());
        z80_cpu_set_breakpoint(static_cast<uint32_t>(top));
        monitor_update();
        return 1;
    }
    case MONITOR_KEY_F5: monitor_update(); return 1;
    case MONITOR_KEY_F7: monitor_run_to_return(); return 1;
    case MONITOR_KEY_F8: mem_dump(); return 1;
    case MONITOR_KEY_F9: monitor_write_disassembly(); return 1;
    default: return 0;
    }
}

void monitor_wheel(int delta) {
    // The cast restores the sign of a delta passed as an unsigned 16-bit word: FF88h becomes -120,
    // one notch forward in memory. Less than a full notch truncates to 0 and only redraws.
    const int notches = static_cast<int16_t>(delta) / 120;
    const int direction = notches < 0 ? +1 : -1;
    step_dir_rows(direction, std::abs(notches * 256 / 120));
}

void monitor_breakpoint_stop() {
    monitor.monitor_page = 0;
    debug();
}

void monitor_resume() {
    // A half-typed address is abandoned, so keys act as commands again when the monitor is next
    // shown.
    monitor.entering_address = false;
    z80_state.breakpoint_hit = 0;
    if (z80_state.breakpoint_enabled && current_pc() == z80_state.breakpoint) run_one_unbroken();
}
