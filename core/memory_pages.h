// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's fast path to memory: one table entry per 256-byte page, which the memory
// map fills and the core reads inline before every access.
//
// An entry with `data` set says the page is plain memory: a read returns data[addr & FFh], a
// write stores there (a page whose writes are ignored points at a scratch page), and `wait`
// T-states are added to z80_state.cycles, as the memory map's own functions would add them.
// An entry with `data` null sends the access to mem_read or mem_write (devices, memory that
// reads back altered, anything with a side effect). Tables left all null, as they start, make
// every access a call, so a memory map that fills nothing is served as before.
//
// The memory map rebuilds its tables whenever what a page holds changes (RAM size, ROM
// selection); the tables are derived, never saved.
//
//     memory_read_pages[0x40] = {&memory[0x4000], 1};   // RAM page 4000h, one wait state
#pragma once
#include <cstdint>

#include "core/cpu.h"

struct MemoryPage {
    uint8_t* data; // the page's 256 bytes, or null: the access is a call
    uint32_t wait; // T-states added per access
};

extern MemoryPage memory_read_pages[256];
extern MemoryPage memory_write_pages[256];

// A memory map whose whole 64 KB is one block of plain memory without wait states, read and
// written alike (the processor tests' flat memory), may point this at the block besides
// filling the tables to match: the loop then reads and writes it directly, an array access
// each. Null, as it starts, for any other map; the tables serve the rest of the core (the
// prefix groups, the breakpoint's loop) either way.
extern uint8_t* memory_flat;

// The accesses as the processor makes them. `cycles` is the caller's running copy of
// z80_state.cycles, kept in a register while it runs: inline accesses add their wait states
// to it; before a call it is handed to z80_state.cycles and taken back after it, so the memory
// map and the devices see the count they always saw (and may add to it).
#define Z80_MEM_INLINE inline __attribute__((always_inline))

Z80_MEM_INLINE uint8_t z80_mem_read(uint32_t addr, uint64_t& cycles) {
    const MemoryPage& page = memory_read_pages[(addr >> 8) & 0xFF];
    if (__builtin_expect(page.data != nullptr, 1)) {
        cycles += page.wait;
        return page.data[addr & 0xFF];
    }
    z80_state.cycles = cycles;
    const uint8_t v = mem_read(addr);
    cycles = z80_state.cycles;
    return v;
}

Z80_MEM_INLINE void z80_mem_write(uint32_t addr, uint8_t value, uint64_t& cycles) {
    const MemoryPage& page = memory_write_pages[(addr >> 8) & 0xFF];
    if (__builtin_expect(page.data != nullptr, 1)) {
        cycles += page.wait;
        page.data[addr & 0xFF] = value;
        return;
    }
    z80_state.cycles = cycles;
    mem_write(addr, value);
    cycles = z80_state.cycles;
}

// The same on z80_state.cycles itself.
Z80_MEM_INLINE uint8_t z80_mem_read(uint32_t addr) {
    uint64_t cycles = z80_state.cycles;
    const uint8_t v = z80_mem_read(addr, cycles);
    z80_state.cycles = cycles;
    return v;
}

Z80_MEM_INLINE void z80_mem_write(uint32_t addr, uint8_t value) {
    uint64_t cycles = z80_state.cycles;
    z80_mem_write(addr, value, cycles);
    z80_state.cycles = cycles;
}
