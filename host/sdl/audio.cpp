// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL2 audio output driver.
#include "host/sdl/audio.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/host.h"
#include "sound/sound.h"

namespace {

struct SdlAudio {
    SDL_AudioDeviceID device;   // 0 while closed
    bool subsystem;             // SDL's audio subsystem initialised by us
    bool paused;                // written under the device lock
    bool failure_reported;      // the "no device" message is given once per run
    std::atomic<uint32_t> play; // byte offset of the next byte the device takes
    uint8_t ring[SOUND_RING_BYTES];
};

SdlAudio sdl_audio{};

void SDLCALL audio_callback(void*, Uint8* stream, int len) { sdl_audio_consume(stream, len); }

void report_failure(const char* what) {
    if (sdl_audio.failure_reported) return;
    sdl_audio.failure_reported = true;
    StatusBarText("No sound: %s (%s). Running silent.", what, SDL_GetError());
}

} // namespace

OutputDriver sdl_audio_driver = {
    "SDL audio",       sdl_audio_init,   sdl_audio_close,  sdl_audio_write,
    sdl_audio_reset,   sdl_audio_pause,  sdl_audio_resume, sdl_audio_get_current_position,
};

void sdl_audio_consume(uint8_t* stream, int len) {
    if (len <= 0) return;
    const uint32_t n = static_cast<uint32_t>(len);
    if (sdl_audio.paused) {
        std::memset(stream, 0, n);
        return;
    }
    uint32_t pos = sdl_audio.play.load(std::memory_order_relaxed);
    uint32_t done = 0;
    while (done < n) {
        const uint32_t part = std::min(n - done, SOUND_RING_BYTES - pos);
        std::memcpy(stream + done, sdl_audio.ring + pos, part);
        std::memset(sdl_audio.ring + pos, 0, part);
        done += part;
        pos = (pos + part) % SOUND_RING_BYTES;
    }
    sdl_audio.play.store(pos, std::memory_order_release);
}

int sdl_audio_init(uint32_t rate) {
    // Reopening: give up the old device first, and do not let the registration below close
    // the new one.
    if (sound_mixer.sound_driver == &sdl_audio_driver) sound_null_driver_init();
    sdl_audio_close();

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        report_failure("the audio system could not be started");
        return 0;
    }
    sdl_audio.subsystem = true;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512; // about 11 ms per request at 48000 Hz
    want.callback = audio_callback;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        report_failure("no audio output device could be opened");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio.subsystem = false;
        return 0;
    }
    std::memset(sdl_audio.ring, 0, sizeof sdl_audio.ring);
    sdl_audio.play.store(0);
    sdl_audio.paused = false;
    sdl_audio.device = dev;

    sound_register_driver(&sdl_audio_driver);
    SDL_PauseAudioDevice(dev, 0);
    return 1;
}

void sdl_audio_close() {
    if (sdl_audio.device != 0) {
        SDL_CloseAudioDevice(sdl_audio.device);
        sdl_audio.device = 0;
    }
    if (sdl_audio.subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio.subsystem = false;
    }
}

int sdl_audio_write(const void* buffer, uint32_t position, uint32_t length) {
    if (sdl_audio.device == 0 || buffer == nullptr) return 0;
    if (length > SOUND_RING_BYTES) length = SOUND_RING_BYTES;
    position %= SOUND_RING_BYTES;
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    SDL_LockAudioDevice(sdl_audio.device);
    const uint32_t first = std::min(length, SOUND_RING_BYTES - position);
    std::memcpy(sdl_audio.ring + position, src, first);
    std::memcpy(sdl_audio.ring, src + first, length - first);
    SDL_UnlockAudioDevice(sdl_audio.device);
    // Playback resumes by itself after the device stopped, but not while the user paused.
    if (!sdl_audio.paused) SDL_PauseAudioDevice(sdl_audio.device, 0);
    return 1;
}

// The ring lives in our own memory; there is nothing for the device to lose or restore.
void sdl_audio_reset() {}

void sdl_audio_pause() {
    if (sdl_audio.device == 0) return;
    SDL_LockAudioDevice(sdl_audio.device);
    sdl_audio.paused = true;
    SDL_UnlockAudioDevice(sdl_audio.device);
    SDL_PauseAudioDevice(sdl_audio.device, 1);
}

void sdl_audio_resume() {
    if (sdl_audio.device == 0) return;
    SDL_LockAudioDevice(sdl_audio.device);
    sdl_audio.paused = false;
    SDL_UnlockAudioDevice(sdl_audio.device);
    SDL_PauseAudioDevice(sdl_audio.device, 0);
}

uint32_t sdl_audio_device() { return sdl_audio.device; }

uint32_t sdl_audio_get_current_position() {
    if (sdl_audio.device == 0) return SOUND_POSITION_UNKNOWN;
    return sdl_audio.play.load(std::memory_order_acquire);
}
