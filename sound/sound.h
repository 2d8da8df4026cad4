// SPDX-License-Identifier: GPL-3.0-or-later
// The sound mixer: turns the states of its sources (the YM2149 and the cassette beeper) into
// a 48000 Hz stream of 16-bit mono samples, following the processor's cycle counter, and
// hands it to the output driver in fragments of 960 samples (one 50 Hz frame, 1920 bytes).
//
// Nothing runs on a timer. A device about to change an audible state first calls
// sound_update(z80_state.cycles), so every sample up to that cycle is made with the old
// state; machine_run calls sound_flush(cycles) at the end of each frame. The samples are timed
// by the processor's own clock, exactly: each update turns the cycles since the last one into
// samples at 48000 per clock_hz cycles and carries the remainder, so an emulated second is
// 48000 samples however long the run (960 per 44335-cycle frame at 2216750 Hz). The
// remainder, the moment of the update between two samples, is what sources read to place a
// change between samples (sound_sample_fraction). A small controller measures how far the
// write position in the driver's one-second ring runs ahead of the device and drops one
// update's samples or emits an extra fragment to hold that lead at 4..6 fragments.
//
// Sources produce non-negative levels which are added with 16-bit wrap-around; each fragment
// then passes a 50 Hz high-pass filter, so the driver and WAV recordings get signed PCM.
//
//     sound_add_source(&my_source);        // once, at machine initialisation
//     sound_init();
//     sound_update(z80_state.cycles);      // before each audible change
//     sound_flush(z80_state.cycles);       // once per frame
#pragma once
#include <cstdint>

#include "media/wav.h"

struct Filter;

// A device that joins the mixer. One static record per source, owned by its module.
struct SoundSource {
    const char* name;
    SoundSource* next;
    // Writes count samples and advances the source by count periods of 1/48000 s.
    void (*generate)(uint16_t* buffer, uint32_t count);
    void (*reset)(); // back to the power-on state
};

// A sound output driver: a one-second ring of 96000 bytes (16-bit mono at 48000 Hz) that the
// mixer writes fragments into at byte offsets.
struct OutputDriver {
    const char* name;
    int (*init)(uint32_t sample_rate); // opens the device and registers the driver
    void (*close)();
    // Copies length bytes into the ring at byte offset position, wrapping past its end.
    int (*write)(const void* buffer, uint32_t position, uint32_t length);
    void (*reset)();
    void (*pause)();
    void (*resume)();
    // Byte offset in the ring up to which the device has taken data, or 0xFFFFFFFF when it
    // cannot tell.
    uint32_t (*get_current_position)();
};

enum : uint32_t {
    SOUND_SAMPLE_RATE = 48000,
    SOUND_FRAGMENT_SAMPLES = 960,
    SOUND_FRAGMENT_BYTES = 1920,
    SOUND_RING_BYTES = 96000,
    SOUND_LEAD_HISTORY = 14,
    SOUND_POSITION_UNKNOWN = 0xFFFFFFFFu,
};

// The mixer's state, one instance. Exposed for the monitor, the AVI writer and tests.
struct SoundMixer {
    OutputDriver* sound_driver;     // the registered driver; null_driver from the start
    SoundSource* snd_src_root;      // head of the source list
    SoundSource* snd_src_last;      // tail
    int sound_source_count;
    uint16_t sound_buffer[1920];    // the fragment being built (its first 960 samples)
    uint32_t fragment_size;         // 960 after sound_init
    uint32_t sound_update_pos;      // samples of the current fragment already made, 0..959
    uint32_t last_sample_pos;       // absolute sample index of the last update (wraps)
    uint64_t clock_hz;              // processor cycles per second the samples are timed by
    uint64_t last_cycle;            // z80_state.cycles at the last update
    uint64_t cycle_fraction;        // how far last_cycle lies past the sample last_sample_pos,
                                    // in 1/clock_hz of a sample period: 0..clock_hz - 1
    uint32_t sb_pos;                // ring byte offset of the next fragment, 0..94080
    int next_fragment_count;        // the controller's last answer: 0, 1 or 2
    int lead[SOUND_LEAD_HISTORY];   // last lead measurements in whole fragments
    int leadPosition;               // next slot of lead, 0..13
    int paused;
    Filter* hpfilter;               // 50 Hz high-pass, or null
    WavWriter wav;                  // the recording; its data_bytes: sample bytes written
};

extern SoundMixer sound_mixer;

struct StatePart;
// The mixer's fragment, sample clock and filter as a part of the machine state
// (machine/machine_state.h).
extern const StatePart sound_state_part;
extern OutputDriver null_driver;

void sound_init();
void sound_reset();
void sound_close();
void sound_pause();
void sound_resume();
// The processor clock changes: the samples due are made at the old clock, the later ones at
// this one.
void sound_set_freq(uint32_t clock_hz);
// Generates every sample up to `cycle` (a value of z80_state.cycles). A count below the last
// one (the counter set back) makes nothing and times on from there.
void sound_update(uint64_t cycle);
void sound_flush(uint64_t cycle);
// The moment of the last update's cycle past the last sample made, as a fraction of a sample
// period times `scale` (rounded down; below `scale`).
uint64_t sound_sample_fraction(uint64_t scale);

void sound_add_source(SoundSource* source);
// Closes the driver registered before; the controller starts afresh (its history 0).
void sound_register_driver(OutputDriver* driver);
void sound_null_driver_init();
uint16_t* sound_get_buffer_ptr();

// The steps of an update, callable on their own for the front end's tests and tools. The
// fill step makes n samples, emitting each fragment they complete (asking the controller at
// each boundary); of an update longer than a second only the fragment in progress and the
// part of a fragment at its end are made.
void sound_fill_buffer(uint16_t* buffer, uint32_t n);
void calc_samples(uint16_t* destination, uint32_t count); // count <= 960
void sound_write_samples(uint16_t* buffer);
int getNoFragsToGenerate(); // how many fragments to emit at the next boundary

// WAV recording of the output: 16-bit mono, 48000 Hz. All return 1 on success, 0 on failure.
// The recording replaces its file only when it is closed complete (media/wav.h); a failure
// to start it or to complete it is said on the status bar (a failed output, host/host.h).
int sound_create_wav(const char* path);
int sound_close_wav(); // also 1 when no recording was open
int sound_dump_wav_data(const void* buffer, uint32_t n);
// 1 while a recording is open, storing its byte count through length when not null.
int sound_is_saving(uint32_t* length);
