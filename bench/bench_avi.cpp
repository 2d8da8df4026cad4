// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's own share of an AVI frame: the output bitmap turned into B, G, R, 0 pixels
// and the frame's 960 samples taken from the sound tap, with a back end that keeps nothing
// (the encoder's time is FFmpeg's and comes on top).
#include <benchmark/benchmark.h>
#include <cstring>

#include "host/avi.h"
#include "host/dib.h"
#include "host/host.h"
#include "sound/sound.h"

namespace {

int sink;

void list_none(std::vector<AviEncoder>& out) {
    out.push_back({"null", "keeps nothing", true});
}
AviOpenResult open_null(const char*, const char*, uint32_t, uint32_t, uint32_t, bool,
                        const char*, std::string&) {
    return AviOpenResult::Ok;
}
int video_null(const uint8_t* pixels, uint32_t, uint32_t h, uint32_t stride) {
    sink += pixels[size_t{stride} * (h - 1)];
    return 1;
}
int sound_null(const int16_t* samples, uint32_t count) {
    sink += samples[count - 1];
    return 1;
}
int close_null(std::string&) {
    return 1;
}
void quiet(const char*) {}
const AviBackend null_backend = {"null", list_none, open_null, video_null, sound_null, close_null};

// Frames of a bitmap of the given size and depth, each with one fragment of sound.
void BM_AviFrame(benchmark::State& state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto bpp = static_cast<uint32_t>(state.range(1));
    if (!dib_create(&canvas, width, width * 3 / 4, bpp)) {
        state.SkipWithError("no bitmap");
        return;
    }
    if (bpp <= 8) dib_create_rgb_palette(canvas);
    std::memset(canvas->pixels, 5, size_t{dib_row_bytes(canvas)} * canvas->height);
    host.status_text = quiet; // the progress texts
    avi_register_backend(&null_backend);
    sound_null_driver_init();
    if (!video_save_to_avi(0, "/dev/null")) {
        state.SkipWithError("no recording");
        return;
    }
    uint16_t fragment[SOUND_FRAGMENT_SAMPLES] = {};
    for (auto _ : state) {
        sound_mixer.sound_driver->write(fragment, 0, SOUND_FRAGMENT_BYTES);
        avi_add_frame();
    }
    Video_CloseOutput();
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AviFrame)
    ->Args({384, 8})
    ->Args({768, 8})
    ->Args({384, 32})
    ->Args({768, 32})
    ->Args({384, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
