// SPDX-License-Identifier: GPL-3.0-or-later
// The sound mixer: fragments, catch-up, the lead controller, the null driver, WAV recording.
#include "sound/sound.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "host/host.h"
#include "machine/state_io.h"
#include "media/wav.h"
#include "sound/filter.h"

// ---- the null driver ----------------------------------------------------------------------

static int null_init(uint32_t) { return 0; }
static void null_void() {}
static int null_write(const void*, uint32_t, uint32_t) { return 0; }
static uint32_t null_position() { return 0; }

OutputDriver null_driver = {"No sound", null_init, null_void, null_write,
                            null_void,  null_void, null_void, null_position};

SoundMixer sound_mixer = {
    .sound_driver = &null_driver,
    .snd_src_root = nullptr,
    .snd_src_last = nullptr,
    .sound_source_count = 0,
    .sound_buffer = {},
    .fragment_size = SOUND_FRAGMENT_SAMPLES,
    .sound_update_pos = 0,
    .last_sample_pos = 0,
    .clock_hz = 0,
    .last_cycle = 0,
    .cycle_fraction = 0,
    .sb_pos = 0,
    .next_fragment_count = 1,
    .lead = {},
    .leadPosition = 0,
    .paused = 0,
    .hpfilter = nullptr,
    .wav = {},
};

// Scratch for every source after the first; a little larger than a fragment.
static uint16_t mix_scratch[968];

// ---- lifecycle ----------------------------------------------------------------------------

void sound_init() {
    SoundMixer& s = sound_mixer;
    s.fragment_size = SOUND_FRAGMENT_SAMPLES;
    s.sb_pos = 0;
    s.sound_update_pos = 0;
    s.sound_driver->reset();
    if (s.hpfilter == nullptr) s.hpfilter = filter_iir_create(FILTER_HIGH_PASS, 50);
}

void sound_reset() {
    sound_mixer.sound_driver->reset();
    for (SoundSource* src = sound_mixer.snd_src_root; src != nullptr; src = src->next)
        src->reset();
}

void sound_close() {
    sound_close_wav();
    sound_mixer.sound_driver->close();
    filter_destroy(&sound_mixer.hpfilter);
}

void sound_pause() {
    sound_mixer.paused = 1;
    sound_mixer.sound_driver->pause();
}

void sound_resume() {
    sound_mixer.paused = 0;
    sound_mixer.sound_driver->resume();
}

void sound_set_freq(uint32_t clock_hz) {
    SoundMixer& s = sound_mixer;
    if (s.clock_hz == clock_hz) return;
    // What is due so far at the old clock; the moment between samples keeps its place.
    if (s.clock_hz != 0) {
        sound_update(z80_state.cycles);
        s.cycle_fraction = static_cast<uint64_t>(static_cast<unsigned __int128>(s.cycle_fraction) *
                                                 clock_hz / s.clock_hz);
    } else {
        s.last_cycle = z80_state.cycles;
        s.cycle_fraction = 0;
    }
    s.clock_hz = clock_hz;
}

void sound_add_source(SoundSource* source) {
    // Joining twice would link the record to itself and loop the mixer forever.
    for (SoundSource* s = sound_mixer.snd_src_root; s != nullptr; s = s->next)
        if (s == source) return;
    source->next = nullptr;
    if (sound_mixer.snd_src_last == nullptr)
        sound_mixer.snd_src_root = source;
    else
        sound_mixer.snd_src_last->next = source;
    sound_mixer.snd_src_last = source;
    sound_mixer.sound_source_count++;
}

void sound_register_driver(OutputDriver* driver) {
    SoundMixer& s = sound_mixer;
    if (s.sound_driver != nullptr) s.sound_driver->close();
    s.sound_driver = driver != nullptr ? driver : &null_driver;
    // A new device's queue starts empty: what the controller measured of the old one means
    // nothing for it, so it starts afresh, as at program start.
    std::memset(s.lead, 0, sizeof s.lead);
    s.leadPosition = 0;
    s.next_fragment_count = 1;
}

void sound_null_driver_init() { sound_register_driver(&null_driver); }

uint16_t* sound_get_buffer_ptr() { return sound_mixer.sound_buffer; }

// ---- catching up --------------------------------------------------------------------------

void sound_update(uint64_t cycle) {
    SoundMixer& s = sound_mixer;
    // Without a clock set, the processor's (a test or tool that never set one).
    if (s.clock_hz == 0) s.clock_hz = z80_state.clock;
    if (s.clock_hz == 0) return; // no processor clock yet: no time has passed for sound
    if (cycle <= s.last_cycle) {
        if (cycle < s.last_cycle) { // set back: time on from here
            s.last_cycle = cycle;
            s.cycle_fraction = 0;
        }
        return;
    }
    // In 128 bits, so that no jump of the counter overflows.
    const unsigned __int128 t = static_cast<unsigned __int128>(cycle - s.last_cycle) *
                                    SOUND_SAMPLE_RATE + s.cycle_fraction;
    const unsigned __int128 samples = t / s.clock_hz;
    s.cycle_fraction = static_cast<uint64_t>(t % s.clock_hz);
    s.last_cycle = cycle;
    // A jump beyond 2^32 samples costs no more than one of 2^32 - 1: either is one fragment.
    const uint32_t n = samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(samples);
    s.last_sample_pos += n;
    if (n != 0) sound_fill_buffer(s.sound_buffer, n);
}

uint64_t sound_sample_fraction(uint64_t scale) {
    const SoundMixer& s = sound_mixer;
    if (s.clock_hz == 0) return 0;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(s.cycle_fraction) * scale /
                                 s.clock_hz);
}

void sound_flush(uint64_t cycle) { sound_update(cycle); }

void sound_fill_buffer(uint16_t* buffer, uint32_t n) {
    SoundMixer& s = sound_mixer;
    if (s.next_fragment_count == 0) {
        // The controller asked to drop: these samples are never made and the sources do not
        // advance. Ask again for the next call.
        s.next_fragment_count = getNoFragsToGenerate();
        return;
    }
    // An update may span several fragments: a frame longer than 20 ms, at a screen frequency
    // below 50 Hz, makes them all. One of more than a second is a jump in time (a long pause,
    // a counter far off): only the fragment in progress and the part of a fragment at its end
    // are made. In 64 bits: n may be anything up to 2^32 - 1.
    uint64_t left = n;
    const bool jump = s.sound_update_pos + left > SOUND_SAMPLE_RATE;
    while (s.sound_update_pos + left >= s.fragment_size) {
        s.next_fragment_count = getNoFragsToGenerate();
        const uint32_t missing = s.fragment_size - s.sound_update_pos;
        calc_samples(buffer + s.sound_update_pos, missing);
        sound_write_samples(buffer);
        left -= missing;
        s.sound_update_pos = 0;
        if (s.next_fragment_count == 2) {
            calc_samples(buffer, s.fragment_size);
            sound_write_samples(buffer);
            return; // the rest is dropped
        }
        if (s.next_fragment_count == 0 || jump) {
            left %= s.fragment_size;
            break;
        }
    }
    if (left != 0) {
        calc_samples(buffer + s.sound_update_pos, static_cast<uint32_t>(left));
        s.sound_update_pos += static_cast<uint32_t>(left);
    }
}

void calc_samples(uint16_t* destination, uint32_t count) {
    const SoundSource* src = sound_mixer.snd_src_root;
    if (src == nullptr) {
        std::memset(destination, 0, count * sizeof(uint16_t));
        return;
    }
    src->generate(destination, count);
    for (src = src->next; src != nullptr; src = src->next) {
        src->generate(mix_scratch, count);
        for (uint32_t i = 0; i < count; i++)
            destination[i] = static_cast<uint16_t>(destination[i] + mix_scratch[i]);
    }
}

void sound_write_samples(uint16_t* buffer) {
    SoundMixer& s = sound_mixer;
    // The sources' levels are offsets above zero; the high-pass turns them into signed PCM.
    filter_buffer_output(s.hpfilter, s.fragment_size, reinterpret_cast<int16_t*>(buffer),
                         SOUND_SAMPLE_RATE);
    s.sound_driver->write(buffer, s.sb_pos, SOUND_FRAGMENT_BYTES);
    s.sb_pos = (s.sb_pos + SOUND_FRAGMENT_BYTES) % SOUND_RING_BYTES;
    if (s.wav.file != nullptr) sound_dump_wav_data(buffer, SOUND_FRAGMENT_BYTES);
}

// ---- the lead controller ------------------------------------------------------------------

int getNoFragsToGenerate() {
    SoundMixer& s = sound_mixer;
    if (s.paused) return 0;
    const uint32_t pos = s.sound_driver->get_current_position();
    if (pos == SOUND_POSITION_UNKNOWN) return 1;
    // How far the write position runs ahead of the device, in -48000..47999 bytes.
    int32_t d = static_cast<int32_t>((s.sb_pos - pos + SOUND_RING_BYTES) % SOUND_RING_BYTES);
    if (d > 47999) d -= static_cast<int32_t>(SOUND_RING_BYTES);
    s.lead[s.leadPosition] = d / static_cast<int32_t>(SOUND_FRAGMENT_BYTES);
    s.leadPosition = (s.leadPosition + 1) % SOUND_LEAD_HISTORY;
    int sum = 0;
    for (int f : s.lead) sum += f;
    const int avg = sum / static_cast<int>(SOUND_LEAD_HISTORY);
    // A recording takes every fragment as it comes, so that it stays continuous.
    if (s.wav.file != nullptr) return 1;
    // After a correction the whole history moves by one fragment, so that the same old
    // measurements do not trigger it again.
    if (avg > 6) {
        for (int& f : s.lead) f--;
        return 0;
    }
    if (avg < 4) {
        for (int& f : s.lead) f++;
        return 2;
    }
    return 1;
}

// ---- WAV recording ------------------------------------------------------------------------

int sound_create_wav(const char* path) {
    // A second recording ends the first properly instead of leaking it with open sizes.
    sound_close_wav();
    if (wav_create(sound_mixer.wav, path, SOUND_SAMPLE_RATE, 16)) return 1;
    StatusBarFailure("Cannot create the sound recording %s: %s", path ? path : "",
                     path ? sound_mixer.wav.error.c_str() : "the file name is empty");
    return 0;
}

int sound_close_wav() {
    const std::string path = wav_path(sound_mixer.wav);
    if (path.empty()) return 1;
    if (wav_close(sound_mixer.wav)) {
        StatusBarText("Sound recording saved: %s", path.c_str());
        return 1;
    }
    StatusBarFailure("The sound recording %s could not be completed (%s); it is not saved, and "
                     "a file of that name is left as it was.",
                     path.c_str(), sound_mixer.wav.error.c_str());
    return 0;
}

int sound_dump_wav_data(const void* buffer, uint32_t n) {
    return wav_append(sound_mixer.wav, buffer, n) != 0 ? 1 : 0;
}

int sound_is_saving(uint32_t* length) {
    if (sound_mixer.wav.file == nullptr) return 0;
    if (length != nullptr) *length = sound_mixer.wav.data_bytes;
    return 1;
}

// ---- its part of the machine state --------------------------------------------------------
// The fragment being built, the sample clock, the high-pass filter's memory and the lead
// controller's last answer (which decides whether the next samples are made at all). The
// driver's ring, the controller's measurements and a recording belong to the host's side of
// the output and stay.

namespace {
struct MixerState {
    uint16_t fragment[SOUND_FRAGMENT_SAMPLES];
    uint32_t update_pos, last_sample_pos;
    uint64_t clock_hz, last_cycle, cycle_fraction;
    double filter_state;
    int fragment_count;
};
MixerState loaded_mixer;

// The fields of the mixer or of a loaded copy, one way or the other.
template <class Mixer> void mixer_fields(StateIo& io, Mixer& m, uint16_t* fragment, int& count) {
    io.bytes(fragment, SOUND_FRAGMENT_SAMPLES * sizeof(uint16_t));
    io.num(m.sound_update_pos), io.num(m.last_sample_pos), io.num(m.clock_hz);
    io.num(m.last_cycle), io.num(m.cycle_fraction), io.num(count);
}

struct MixerFields {
    uint32_t &sound_update_pos, &last_sample_pos;
    uint64_t &clock_hz, &last_cycle, &cycle_fraction;
};

void mixer_save(StateIo& io) {
    SoundMixer& s = sound_mixer;
    mixer_fields(io, s, s.sound_buffer, s.next_fragment_count);
    double filter = s.hpfilter ? s.hpfilter->state : 0.0;
    io.num(filter);
}

bool mixer_load(StateIo& io) {
    MixerState& m = loaded_mixer;
    MixerFields f{m.update_pos, m.last_sample_pos, m.clock_hz, m.last_cycle, m.cycle_fraction};
    mixer_fields(io, f, m.fragment, m.fragment_count);
    io.num(m.filter_state);
    return m.update_pos < SOUND_FRAGMENT_SAMPLES && m.clock_hz != 0 &&
           // The filter's memory follows the samples, so it stays within their range.
           m.cycle_fraction < m.clock_hz && std::isfinite(m.filter_state) &&
           std::fabs(m.filter_state) <= 32768.0 &&
           m.fragment_count >= 0 && m.fragment_count <= 2;
}

void mixer_apply() {
    SoundMixer& s = sound_mixer;
    const MixerState& m = loaded_mixer;
    std::memcpy(s.sound_buffer, m.fragment, sizeof m.fragment);
    s.sound_update_pos = m.update_pos;
    s.last_sample_pos = m.last_sample_pos;
    s.clock_hz = m.clock_hz;
    s.last_cycle = m.last_cycle;
    s.cycle_fraction = m.cycle_fraction;
    if (s.hpfilter) s.hpfilter->state = m.filter_state;
    s.next_fragment_count = m.fragment_count;
}
} // namespace

const StatePart sound_state_part = {{'M', 'I', 'X', ' '}, mixer_save, mixer_load, mixer_apply,
                                    nullptr};
