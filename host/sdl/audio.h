// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL2 audio output driver: the mixer's one-second ring played on the host's audio device.
//
// The ring holds 96000 bytes, one second of 16-bit mono samples at 48000 Hz. The mixer writes
// 1920-byte fragments into it at byte offsets (wrapping past the end); SDL's audio thread
// takes data from the play position onward, leaves silence behind what it took (so a mixer
// that falls behind is heard as a gap, not as the last second repeating) and advances the
// position, which is what get_current_position reports. Nothing but the ring and the position
// is shared with the audio thread.
//
//     if (!sdl_audio_init(48000)) { /* reported once; the null driver stays registered */ }
//     sound_init();
//
// Setting SDL_AUDIODRIVER=dummy in the environment selects SDL's silent device (tests, CI).
#pragma once
#include <cstdint>

struct OutputDriver;

extern OutputDriver sdl_audio_driver; // name "SDL audio"

// Opens the default output device at `rate` and registers the driver (which closes the one
// registered before). Returns 1, or 0 after reporting once why no device could be opened; the
// driver registered before then stays.
int sdl_audio_init(uint32_t rate);
void sdl_audio_close();
int sdl_audio_write(const void* buffer, uint32_t position, uint32_t length);
void sdl_audio_reset();
void sdl_audio_pause();
void sdl_audio_resume();
// The play position as a byte offset in the ring, or 0xFFFFFFFF when no device is open.
uint32_t sdl_audio_get_current_position();
// SDL's id of the open device, 0 while closed. Holding SDL_LockAudioDevice on it keeps the
// audio thread out of the ring.
uint32_t sdl_audio_device();
// What the device's callback does with each request: copies len bytes of the ring from the
// play position on, silences them in the ring and advances the position. While paused it
// hands out silence and the position stays.
void sdl_audio_consume(uint8_t* stream, int len);
