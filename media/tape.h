// SPDX-License-Identifier: GPL-3.0-or-later
// The tape deck: the emulated cassette recorder.
//
// Two kinds of tape:
//   - a cassette file (CAS/CGT), read and written a whole tape byte at a time by the ROM
//     traps, so loading and saving take no emulated tape time;
//   - a recording (WAV, TZX/CDT, or a sound file libsndfile reads: FLAC, Ogg, MP3, AIFF)
//     played into the cassette input bit as its changes of level (media/tape_edges.h), each
//     at the cycle it falls on, or
//     the cassette output bit recorded into a new WAV file (mono, 8 or 16 bits). While a
//     recording is attached the traps are out of the ROM, so the ROM's own bit-level
//     routines run against the signal in emulated real time.
//
// Time is the processor's cycle counter (z80_state.cycles): the memory map calls
// tape_load_wav on every read of the cassette input port and tape_save_wav on every change
// of the output bit; tape_update_counter runs once per frame and keeps the file in step when
// the program does not touch the port. The motor is the user's Play/Record switch; nothing
// moves while it is off. A recording that was autostarted has its motor under the machine's
// control instead (tape_set_remote): it runs while the machine reads the cassette input and
// stops half a second after the last read.
//
// Fast loading: while a recording plays with the motor on, tape_fast_loading() answers 1 (when
// the option is on) and the front ends run the machine as fast as they can.
//
// Loads and saves answer 1 or 0; a failure also says why on the status bar.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/tape_source.h"

struct StatePart;
// The deck as a part of the machine state (machine/machine_state.h).
extern const StatePart tape_state_part;

// --- cassette files ---
// Places the cassette traps in the live ROM.
void tape_init();
// Attaches a cassette file for reading (detaching any other and closing any WAV tape).
int tape_attach_cas(const char* path);
// Reads a cassette file whole, refused as tape_attach_cas refuses it (the reason on the status
// bar). 1, or 0.
int tape_read_cas_file(const char* path, std::vector<uint8_t>& bytes);
// Attaches an open stream as a nameless cassette (the BASIC conversion's temporary file);
// the deck owns and closes it.
int tape_attach_stream(FILE* stream);
void tape_detach_cas();
uint32_t tape_cas_attached();
// The next tape byte: 0 with no cassette attached, FFh past the end.
uint8_t tape_read_one_byte();
// The next byte through *value and 1, or 0 at the end (value FFh) or with no cassette.
int tape_cas_next_byte(uint8_t* value);
void tape_cas_seek_start();
void tape_cas_skip_header();
// Trap at the start of a save: asks for a new cassette file (tape_create_cas).
void tape_write_case_header();
// Asks the host for a file name ("Save CAS tape file under name...") and creates it.
int tape_create_cas();
// Appends a byte to the cassette file created for saving; written through at once.
void tape_write_one_byte(uint8_t value);
const char* tape_get_cas_name();
// The remembered file name ("Tape" preference); attaches nothing.
void tape_set_cas_name(const char* path);
uint32_t tape_get_cas_header_size();

// --- sampled tape ---
// Attaches a recording to play: a WAV file (PCM or floating point, any rate, the channels that
// carry the signal), a TZX or CDT tape, or any sound file libsndfile reads. A file that cannot
// be played is refused with the reason on the status bar and leaves the deck as it was; a TZX
// tape cut short is attached and the status bar says it is incomplete.
int tape_open_wav(const char* path);
// The same, read as `setup` says (the comparator and the speed, as tape_decode_setup chose them
// for it); null: chosen here.
int tape_open_recording(const char* path, const struct TapeEdgeSetup* setup);
// Starts a recording: mono PCM of `bits` (8 or 16) at `rate` samples per second.
int tape_create_wav(const char* path, uint32_t rate, uint32_t bits = 8);
// Ends playing or recording; answers 0 when a recording could not be completed.
int tape_close_wav();
uint32_t tape_wav_attached();
uint32_t tape_is_recording();
// The path of the recording played or recorded ("" when none).
const char* tape_get_wav_name();
void tape_set_motor(uint32_t on, uint64_t cycle);
uint32_t tape_get_motor();
// The motor under the machine's control (1), or the user's (0); a new tape is the user's.
void tape_set_remote(uint32_t on);
uint32_t tape_get_remote();
void tape_rewind();
// The cassette input bit at processor cycle `cycle`.
uint32_t tape_load_wav(uint64_t cycle);
// Records the output bit, called when it changes.
void tape_save_wav(uint64_t cycle, uint32_t level);
// Once per frame: keeps the file in step and shows the counter (seconds) in status field 2,
// while a recording plays with the part of it played in percent ("0012 45%").
void tape_update_counter(uint64_t cycle);
// The tape counter in seconds (0 with no WAV tape).
uint32_t tape_get_counter();
// How much of the playing recording has passed the head, 0..100.
uint32_t tape_get_percent();
// 1 when a playing recording has reached its end.
uint32_t tape_at_end();

// The "Fast tape loading" option (on at start), and whether it applies now: a recording
// plays, the motor runs and the tape has not ended.
void tape_set_fast_loading(uint32_t on);
uint32_t tape_get_fast_loading();
uint32_t tape_fast_loading();

// The "Tape speed correction" option (on at start): a recording whose first leader's cells are
// 3% to 10% longer or shorter than the machine's plays at the speed that makes them the
// machine's, as a person sets a deck's speed. Takes effect for the next recording attached.
void tape_set_speed_correction(uint32_t on);
uint32_t tape_get_speed_correction();
// "tape speed corrected by +3.1%" while a recording so corrected plays, else "".
std::string tape_get_speed_text();
// The processor clock the playing machine reads a recording at, for the decoder.
double tape_decode_clock();

// Input comparator level: 0 follows the recording, 1..239 a fixed hysteresis band (see
// media/tape_level.h); and the polarity of recordings made.
int tape_get_compare_level();
void tape_set_compare_level(int level);
uint32_t tape_is_signal_inverted();
void tape_set_signal_invert(uint32_t flag);

// Detaches and closes everything (program end).
void tape_close_all();

// The diagnostic "WAV..." lines on stderr when a WAV tape is opened; on by default.
extern int tape_verbose;
