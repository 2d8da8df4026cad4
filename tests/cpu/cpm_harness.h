// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal CP/M for the instruction exercisers: the program at 0100h, BDOS functions 2
// (character in E) and 9 ("$"-terminated string at DE) at 0005h, the end on a jump to
// 0000h. Both entries are emulator traps (ED 01 and ED 00), so the processor runs at full
// speed in large budgets and the harness only looks in between.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/cpu/flat_memory.h"

struct CpmRun {
    std::string output;
    uint64_t cycles = 0; // T-states from the first instruction to the jump to 0000h
    bool finished = false;
};

inline CpmRun cpm_run_state;
inline uint64_t cpm_start_cycles;

inline void cpm_trap(uint32_t n) {
    if (n == 0) {
        cpm_run_state.finished = true;
        cpm_run_state.cycles = z80_state.cycles - cpm_start_cycles;
        return;
    }
    uint8_t c = z80_state.bc & 0xFF;
    if (c == 2) {
        cpm_run_state.output += char(z80_state.de & 0xFF);
    } else if (c == 9) {
        for (uint32_t a = z80_state.de; flat_memory[a & 0xFFFF] != '$'; ++a)
            cpm_run_state.output += char(flat_memory[a & 0xFFFF]);
    }
}

// Loads a .com file; false when it cannot be read.
inline bool cpm_load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    flat_clear();
    f.read(reinterpret_cast<char*>(flat_memory + 0x100), 0x10000 - 0x100 - 0x1000);
    if (f.gcount() <= 0) return false;
    flat_load(0x0000, {0xED, 0x00, 0x18, 0xFE}); // exit trap, then spin
    flat_load(0x0005, {0xC3, 0x00, 0xF0});       // JP F000h; the word at 0006h tops the stack
    flat_load(0xF000, {0xED, 0x01, 0xC9});       // BDOS trap, RET
    flat_trap_hook = cpm_trap;
    z80_init(2216750);
    z80_state.pc = 0x100;
    z80_state.sp = 0xF000;
    cpm_run_state = CpmRun{};
    cpm_start_cycles = z80_state.cycles;
    return true;
}

// Runs until the program ends or max_cycles have passed.
inline const CpmRun& cpm_run(uint64_t max_cycles) {
    while (!cpm_run_state.finished && z80_state.cycles - cpm_start_cycles < max_cycles)
        z80_run(50'000'000);
    return cpm_run_state;
}
