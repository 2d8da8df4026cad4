// SPDX-License-Identifier: GPL-3.0-or-later
// Flat 64 KB memory and 256 ports for running the processor alone.
//
// Include from exactly one source file of a program linked against prismora_cpu: it defines
// the functions the core calls (mem_read, mem_write, z80_in, z80_out, trap_handle).
// Reads of a port answer from `flat_ports`, unless `flat_in_hook` is set; traps are handed
// to `flat_trap_hook` when set, otherwise counted in `flat_traps`. With FLAT_MEMORY_LOG
// defined before the include, every memory access is also logged in `flat_accesses` while
// `flat_log_memory` is set (kept out of the fast programs at compile time). Without it,
// flat_clear also points the core's page tables and memory_flat at flat_memory, so the core
// reads and writes it inline; with it, every access is a call.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/cpu.h"
#include "core/memory_pages.h"

inline uint8_t flat_memory[0x10000];
inline uint8_t flat_ports[0x100];
struct FlatPortWrite {
    uint32_t port;
    uint8_t value;
};
inline std::vector<FlatPortWrite> flat_port_writes;
inline std::vector<uint32_t> flat_port_reads;
inline std::vector<uint32_t> flat_traps;
inline bool flat_log_ports = false;
struct FlatAccess {
    char kind; // 'r' or 'w'
    uint32_t addr;
    uint8_t value;
};
inline std::vector<FlatAccess> flat_accesses;
inline bool flat_log_memory = false;
inline uint8_t (*flat_in_hook)(uint32_t port) = nullptr;
inline void (*flat_trap_hook)(uint32_t n) = nullptr;

inline void flat_clear() {
    std::memset(flat_memory, 0, sizeof flat_memory);
    std::memset(flat_ports, 0xFF, sizeof flat_ports);
    flat_port_writes.clear();
    flat_port_reads.clear();
    flat_traps.clear();
    flat_accesses.clear();
    flat_in_hook = nullptr;
    flat_trap_hook = nullptr;
#ifndef FLAT_MEMORY_LOG
    for (uint32_t p = 0; p < 256; ++p) {
        memory_read_pages[p] = {flat_memory + p * 256, 0};
        memory_write_pages[p] = {flat_memory + p * 256, 0};
    }
    memory_flat = flat_memory;
#else
    memory_flat = nullptr;
#endif
}

inline void flat_load(uint32_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) flat_memory[addr++ & 0xFFFF] = b;
}

#ifdef FLAT_MEMORY_LOG
uint8_t mem_read(uint32_t addr) {
    if (flat_log_memory) flat_accesses.push_back({'r', addr, flat_memory[addr]});
    return flat_memory[addr];
}
void mem_write(uint32_t addr, uint8_t value) {
    if (flat_log_memory) flat_accesses.push_back({'w', addr, value});
    flat_memory[addr] = value;
}
#else
uint8_t mem_read(uint32_t addr) { return flat_memory[addr]; }
void mem_write(uint32_t addr, uint8_t value) { flat_memory[addr] = value; }
#endif
uint8_t z80_in(uint32_t port) {
    if (flat_log_ports) flat_port_reads.push_back(port);
    if (flat_in_hook) return flat_in_hook(port);
    return flat_ports[port & 0xFF];
}
void z80_out(uint32_t port, uint8_t value) {
    if (flat_log_ports) flat_port_writes.push_back({port, value});
}
void trap_handle(uint32_t n) {
    if (flat_trap_hook)
        flat_trap_hook(n);
    else
        flat_traps.push_back(n);
}
