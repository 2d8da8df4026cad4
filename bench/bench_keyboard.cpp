// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the keyboard matrix reads that the ROM makes many times per frame, and of port B
// reads of the joysticks, with the host seam answering from tables.
#include <benchmark/benchmark.h>

#include "host/host.h"
#include "input/joy_cgenie.h"
#include "input/kb_cgenie.h"
#include "input/vk.h"

namespace {

// Starts all false as a static; scan_all_rows sets 'G' and nothing clears it, so that key stays
// down for the benchmarks that follow.
bool keys[VK_COUNT];
int table_key_down(int vk) { return keys[vk & 0xFF]; }
// Both cases of a letter give the same key code and differ only in mods: 'g' (103) becomes 71 with
// mods 0, 'G' stays 71 with mods 1. For other characters it returns 0 and leaves vk and mods
// untouched.
int plain_char_to_key(int ch, int& vk, int& mods) {
    if (ch >= 'a' && ch <= 'z') { vk = ch - 32; mods = 0; return 1; }
    if (ch >= 'A' && ch <= 'Z') { vk = ch; mods = 1; return 1; }
    if (ch >= '0' && ch <= '9') { vk = ch; mods = 0; return 1; }
    return 0;
}
int centred_stick(int, uint32_t& x, uint32_t& y, uint32_t& buttons) {
    x = y = 32767;
    buttons = 0;
    return 1;
}

void scan_all_rows(benchmark::State& state, uint32_t mapping) {
    host = HostSeam{};
    host.key_down = table_key_down;
    host.char_to_key = plain_char_to_key;
    keyboard_init();
    keyboard_change_mapping(mapping);
    keys['G'] = true;
    for (auto _ : state) {
        uint32_t sum = 0;
        // One row bit per read, 0x01 up to 0x80; the sum uses every result, so no read can be
        // optimised away.
        for (uint32_t r = 0; r < 8; ++r) sum += keyboard_read(1u << r);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 8);
    host = HostSeam{};
}

void BM_KeyboardScanSymbolic(benchmark::State& state) { scan_all_rows(state, 1); }
void BM_KeyboardScanPositional(benchmark::State& state) { scan_all_rows(state, 0); }

void BM_JoystickPortB(benchmark::State& state) {
    host = HostSeam{};
    host.key_down = table_key_down;
    host.joystick_read = centred_stick;
    uint8_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(joystick_port_b(a));
        // Steps through 0 to 63 and wraps, since 0x40 & 0x3F is 0.
        a = static_cast<uint8_t>((a + 1) & 0x3F);
    }
    host = HostSeam{};
}

} // namespace

BENCHMARK(BM_KeyboardScanSymbolic);
BENCHMARK(BM_KeyboardScanPositional);
BENCHMARK(BM_JoystickPortB);
BENCHMARK_MAIN();
