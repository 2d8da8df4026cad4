// SPDX-License-Identifier: GPL-3.0-or-later
// The picture's costs: the line-based engine's frame plus the 8-bit copy into the output
// bitmap, the filtered 32-bit path, the cycle-based engine with the real BASIC ROM (in strides,
// and one instruction at a time as before), and the headless frame of the line-based engine
// rendering every frame and drawing only when used.
//
// Targets on the development machine: render + copy under 100 us, filtered path under
// 400 us, the cycle-based engine at 1500 frames per second or more, the headless runner with
// rendering at 5000 frames per second or more.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "host/dib.h"
#include "host/display.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "video/crtc.h"
#include "video/palette.h"
#include "video/video_cgenie.h"
#include "video/video_cycles.h"

namespace {

std::string firmware_dir() {
    const char* env = std::getenv("PRISMORA_FIRMWARE");
    std::string dir = (env && *env) ? env : PRISMORA_SHARED_DIR "/firmware";
    return std::filesystem::exists(dir + "/cgenie.rom") ? dir : std::string();
}

// A full 40 x 25 text screen of varied characters and colours, programmed as the ROM does.
void text_screen() {
    crtc = Crtc{};
    const uint32_t regs[16] = {0x46, 0x28, 0x34, 0x96, 0x26, 0x00, 0x19, 0x1F,
                               0xA0, 0x07, 0x40, 0x07, 0x04, 0x00, 0x44, 0x0A};
    crtc_reset();
    for (uint32_t r = 0; r < 16; ++r)
        crtc_write_register(r, regs[r]);
    for (int i = 0; i < 8; ++i)
        crtc_vblank();
    for (uint32_t a = 0; a < 0x4000; ++a)
        memory[0x4000 + a] = static_cast<uint8_t>(0x20 + a % 0x60);
    for (uint32_t a = 0; a < 0x400; ++a)
        memory[0xF000 + a] = static_cast<uint8_t>(a % 16);
    for (uint32_t i = 0; i < 2048; ++i)
        current_charset[i] = static_cast<uint8_t>(i * 37);
    video_graphic_background(0x84);
    calculate_palette(0);
}

void BM_LineRenderAndCopy8(benchmark::State& state) {
    text_screen();
    std::vector<uint8_t> canvas8(VIDEO_WIDTH * VIDEO_HEIGHT);
    for (auto _ : state) {
        video_render_frame();
        video_resize_frame(canvas8.data(), 0, VIDEO_WIDTH, 0, 0);
        benchmark::DoNotOptimize(canvas8.data());
    }
}
BENCHMARK(BM_LineRenderAndCopy8)->Unit(benchmark::kMicrosecond);

void BM_LineRenderGiant8(benchmark::State& state) {
    text_screen();
    std::vector<uint8_t> canvas8(4 * VIDEO_WIDTH * VIDEO_HEIGHT);
    for (auto _ : state) {
        video_render_frame();
        video_resize_frame(canvas8.data(), 0, 2 * VIDEO_WIDTH, 0, 1);
        benchmark::DoNotOptimize(canvas8.data());
    }
}
BENCHMARK(BM_LineRenderGiant8)->Unit(benchmark::kMicrosecond);

void BM_LineRenderFiltered32(benchmark::State& state) {
    text_screen();
    std::vector<uint32_t> canvas32(VIDEO_WIDTH * VIDEO_HEIGHT);
    for (auto _ : state) {
        video_render_frame();
        video_resize_frame(reinterpret_cast<uint8_t*>(canvas32.data()), 0, VIDEO_WIDTH, 66, 0);
        benchmark::DoNotOptimize(canvas32.data());
    }
}
BENCHMARK(BM_LineRenderFiltered32)->Unit(benchmark::kMicrosecond);

void BM_LineRenderFilteredGiant32(benchmark::State& state) {
    text_screen();
    std::vector<uint32_t> canvas32(4 * VIDEO_WIDTH * VIDEO_HEIGHT);
    for (auto _ : state) {
        video_render_frame();
        video_resize_frame(reinterpret_cast<uint8_t*>(canvas32.data()), 0, 2 * VIDEO_WIDTH, 66, 1);
        benchmark::DoNotOptimize(canvas32.data());
    }
}
BENCHMARK(BM_LineRenderFilteredGiant32)->Unit(benchmark::kMicrosecond);

// The machine booted to the ROM's question, with an 8-bit canvas; frames then as the
// headless runner runs them.
bool boot_machine(benchmark::State& state, bool cycle_based) {
    std::string dir = firmware_dir();
    if (dir.empty()) {
        state.SkipWithError("the machine's BASIC ROM (cgenie.rom) is not present");
        return false;
    }
    host = HostSeam{};
    host.status_text = [](const char*) {};
    firmware_set_override_dir(dir);
    memory_reload_firmware();
    machine_init();
    video_init();
    machine_change_cfg(&machine_cfg[active_machine_cfg], 1);
    g_bCycleBasedEngine = cycle_based ? 1 : 0;
    g_CompositeBlur = 0;
    recreate_bitmap(0, 8);
    for (int i = 0; i < 150; ++i) {
        machine_run();
        if (!cycle_based) update_screen(1);
    }
    return true;
}

void BM_CycleEngineFrame(benchmark::State& state) {
    if (!boot_machine(state, true)) return;
    for (auto _ : state)
        machine_run();
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    g_bCycleBasedEngine = 0;
}
BENCHMARK(BM_CycleEngineFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The cycle-based engine as it ran before the strides: one instruction at a time.
void BM_CycleEngineFrameInstructionByInstruction(benchmark::State& state) {
    if (!boot_machine(state, true)) return;
    video_cycles_exact = 1;
    for (auto _ : state)
        machine_run();
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    video_cycles_exact = 0;
    g_bCycleBasedEngine = 0;
}
BENCHMARK(BM_CycleEngineFrameInstructionByInstruction)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The line-based engine on the same work, headless: the picture is drawn only when used.
void BM_HeadlessFrameLineEngine(benchmark::State& state) {
    if (!boot_machine(state, false)) return;
    for (auto _ : state) machine_run();
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrameLineEngine)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_HeadlessFrameWithLineRender(benchmark::State& state) {
    if (!boot_machine(state, false)) return;
    for (auto _ : state) {
        machine_run();
        update_screen(1);
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrameWithLineRender)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
