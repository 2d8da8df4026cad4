// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/tape.h"

#include "core/cpu.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "machine/state_io.h"
#include "machine/trap_cgenie.h"
#include "media/byte_order.h"
#include "media/cas.h"
#include "media/tape_decode.h"
#include "media/tape_edges.h"
#include "media/tape_source.h"
#include "media/user_file.h"
#include "media/wav.h"
#include "sound/beeper.h"
#include "sound/filter.h"
#include "sound/sound.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

int tape_verbose = 1;

namespace {

// How long the machine-controlled motor runs on after the last read of the cassette input.
constexpr double remote_run_on = 0.5;

struct TapeDeck {
    // cassette file
    FILE* cas = nullptr;
    std::string casfilename;
    uint32_t cas_header_size = 0;
    bool cas_write_error = false;
    bool cas_writing = false; // created by a save (CSAVE), not attached for reading
    UserFile cas_out;         // that save: `cas` is its temporary file

    // sampled tape: a recording played from `src`, or the output recorded into `wav`
    TapeSource src;
    bool playing = false;
    WavWriter wav;
    std::string wav_path;
    uint32_t tape_recording = 0;
    uint32_t rolling = 0;
    uint8_t tape_read_in = 0;
    int tape_compare_level = 0;
    uint8_t tape_signal_inverted = 0;
    uint8_t tape_last_level = 1;
    // The output bit has held tape_last_level since prev_save_clock; run_written samples of
    // that stretch are in the file. A stretch gets the whole number of samples nearest to its
    // length however often it is written out, so the per-frame updates never shorten or
    // lengthen a pulse.
    uint64_t prev_save_clock = 0;
    int64_t run_written = 0;
    Filter* tape_filter = nullptr;
    char old_mp[24] = {}; // the counter text last shown ("" before the first)
    uint32_t shown_counter = 0, shown_percent = 0; // and what it shows

    // playing: the recording's edges, timed from where the tape stood when the motor last
    // started: it stood at tick `origin_tick` at cycle `origin_cycle` and moves
    // 1 / cycles_per_tick ticks a cycle from then, so frequent port reads add up no rounding
    TapeEdgeSetup setup;
    TapeEdges edges;
    uint64_t play_clock = 0; // the processor clock when the tape was attached
    double cycles_per_tick = 0;
    uint64_t origin_tick = 0;
    uint64_t origin_cycle = 0;
    TapeEdge next{};      // the next change, and the cycle it comes at while the motor runs
    bool have_next = false;
    uint64_t next_cycle = UINT64_MAX;
    uint64_t last_cycle = 0; // the latest cycle the tape was brought to

    // The motor under the machine's control: it starts when the machine reads the cassette
    // input and stops once it has not read it for remote_run_on seconds.
    uint32_t remote = 0;
    uint64_t remote_last_read = 0;
    uint32_t fast_loading = 1;
    uint32_t speed_correction = 1;

    // recording
    uint32_t record_rate = 0;
    uint32_t record_bits = 8;
};

TapeDeck deck;

// A CAS file the machine saved (CSAVE) replaces its target only now, complete; one whose
// bytes could not all be written was given up already, and the target is as it was.
void finish_cas_save() {
    const std::string path = deck.cas_out.path;
    if (user_file_commit(deck.cas_out)) {
        StatusBarText("CAS file saved: %s", path.c_str());
    } else {
        StatusBarFailure("Error writing CAS file %s: %s. The tape is not saved; a file of that "
                         "name is left as it was.",
                         path.c_str(), deck.cas_out.error.c_str());
    }
    deck.cas_out = UserFile{};
}

void close_cas() {
    if (deck.cas_writing)
        finish_cas_save();
    else if (deck.cas)
        std::fclose(deck.cas); // a temporary tape disappears with it
    deck.cas = nullptr;
    deck.cas_header_size = 0;
    deck.cas_write_error = false;
    deck.cas_writing = false;
}

uint64_t clock_hz() { return z80_state.clock ? z80_state.clock : 2216750; }

// --- playing ---

// Where the tape stands at `cycle` (its end at most).
uint64_t tick_at(uint64_t cycle) {
    uint64_t t = deck.origin_tick;
    if (deck.rolling && cycle > deck.origin_cycle)
        t += static_cast<uint64_t>(static_cast<double>(cycle - deck.origin_cycle) / deck.cycles_per_tick);
    return t < deck.edges.end_tick ? t : deck.edges.end_tick;
}

// The cycle the next change comes at, counted from the motor's start.
void schedule() {
    if (!deck.have_next) {
        deck.next_cycle = UINT64_MAX;
        return;
    }
    const double ahead = deck.next.tick > deck.origin_tick
                             ? std::ceil(static_cast<double>(deck.next.tick - deck.origin_tick) * deck.cycles_per_tick)
                             : 0;
    deck.next_cycle = ahead < 1.8e19 - static_cast<double>(deck.origin_cycle)
                          ? deck.origin_cycle + static_cast<uint64_t>(ahead)
                          : UINT64_MAX;
}

void fetch_next() {
    deck.have_next = tape_edges_next(deck.edges, deck.next) != 0;
    schedule();
}

// The motor stops at `cycle` with the tape where it stands then.
void stop_at(uint64_t cycle) {
    deck.origin_tick = tick_at(cycle);
    deck.rolling = 0;
}

// Moves the playing tape to where it stands at `cycle`: every change that has passed the
// head by then sets the input; a stop on the recording stops the motor there.
void play_until(uint64_t cycle) {
    if (cycle > deck.last_cycle) deck.last_cycle = cycle;
    while (deck.rolling && cycle >= deck.next_cycle) {
        const TapeEdge e = deck.next;
        if (e.stop) {
            // as a person pressing Stop: the motor stays off until Play is pressed
            const uint64_t at = deck.next_cycle;
            fetch_next();
            stop_at(at);
            deck.origin_tick = e.tick;
            deck.remote = 0;
            StatusBarText("The tape has stopped where the recording says to stop: press Play (Tape "
                          "menu) to go on.");
            return;
        }
        deck.tape_read_in = e.bit;
        fetch_next();
    }
}

// Starts reading the recording from its start.
void start_edges() {
    tape_edges_start(deck.edges, deck.src, deck.setup);
    deck.origin_tick = 0;
    deck.tape_read_in = 0;
    deck.play_clock = clock_hz();
    deck.cycles_per_tick =
        static_cast<double>(deck.play_clock) / (static_cast<double>(deck.edges.tick_hz) * deck.setup.speed);
    fetch_next();
}

void close_playing() {
    deck.edges = TapeEdges{};
    tape_source_close(deck.src);
    deck.playing = false;
    deck.remote = 0;
    deck.have_next = false;
    deck.next_cycle = UINT64_MAX;
}

// --- recording ---

void write_samples(int64_t n, uint8_t level) {
    uint8_t chunk[1024];
    const bool wide = deck.record_bits == 16;
    const size_t per_chunk = wide ? sizeof chunk / 2 : sizeof chunk;
    const int32_t x = level ? (wide ? 32767 : 128) : 0;
    while (n > 0) {
        size_t count = n < static_cast<int64_t>(per_chunk) ? static_cast<size_t>(n) : per_chunk;
        for (size_t i = 0; i < count; ++i) {
            int32_t y = filter_output(deck.tape_filter, x, deck.record_rate);
            if (wide) {
                int32_t v = y > 32767 ? 32767 : (y < -32767 ? -32767 : y);
                if (deck.tape_signal_inverted) v = -v;
                put_le16(chunk + 2 * i, static_cast<uint16_t>(v));
            } else {
                chunk[i] = static_cast<uint8_t>(static_cast<uint8_t>(y - 128) ^ deck.tape_signal_inverted);
            }
        }
        wav_append(deck.wav, chunk, wide ? 2 * count : count);
        n -= static_cast<int64_t>(count);
    }
}

// Writes the current stretch up to `cycle`: rounded when the stretch ends there, else only
// the samples it has wholly covered.
void record_until(uint64_t cycle, bool stretch_ends) {
    int64_t d = cycle > deck.prev_save_clock ? static_cast<int64_t>(cycle - deck.prev_save_clock) : 0;
    int64_t clock = static_cast<int64_t>(clock_hz());
    int64_t rate = deck.record_rate;
    int64_t total = stretch_ends ? (d * rate + clock / 2) / clock : d * rate / clock;
    if (total > deck.run_written) {
        write_samples(total - deck.run_written, deck.tape_last_level);
        deck.run_written = total;
    }
}

void start_stretch(uint64_t cycle, uint8_t level) {
    deck.tape_last_level = level;
    deck.prev_save_clock = cycle;
    deck.run_written = 0;
}


} // namespace

// --- cassette files ---

void tape_init() { tape_place_traps(rom_pointer()); }

namespace {
// A cassette file opened for reading, or null after saying why on the status bar: one that
// cannot be opened, a folder or a FIFO, or one larger than any cassette.
FILE* open_cas(const char* path) {
    // A tape the machine is saving is completed first: it may be the file asked for.
    if (deck.cas_writing) close_cas();
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) {
        StatusBarText("Error opening image: %s (%s)", path, why.c_str());
        return nullptr;
    }
    struct stat st{};
    if (::fstat(::fileno(f), &st) == 0 && static_cast<uint64_t>(st.st_size) > CAS_MAX_BYTES) {
        std::fclose(f);
        StatusBarText("Tape refused: %s: at %llu bytes it is larger than any cassette (a tape of the "
                      "machine's format holds less than %zu KB).",
                      path, static_cast<unsigned long long>(st.st_size), CAS_MAX_BYTES / 1024);
        return nullptr;
    }
    return f;
}
} // namespace

int tape_read_cas_file(const char* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FILE* f = path && *path ? open_cas(path) : nullptr;
    if (!f) return 0;
    uint8_t chunk[16384];
    size_t n;
    while (bytes.size() <= CAS_MAX_BYTES && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0 || bytes.size() > CAS_MAX_BYTES;
    std::fclose(f);
    if (failed) {
        StatusBarText("Error reading image: %s", path);
        bytes.clear();
        return 0;
    }
    return 1;
}

int tape_attach_cas(const char* path) {
    if (!path || !*path) return 0;
    // A file that cannot be opened leaves the deck as it was; so does a folder or a FIFO.
    FILE* f = open_cas(path);
    if (!f) return 0;
    tape_detach_cas();
    // By its absolute path: a machine state or the preference that names it finds the same
    // file from any folder.
    deck.casfilename = user_file_absolute_path(path);
    tape_close_wav();
    deck.cas = f;
    deck.cas_header_size = cg_get_header_size(f);
    tape_place_traps(rom_pointer());
    return 1;
}

int tape_attach_stream(FILE* stream) {
    if (!stream) return 0;
    tape_close_wav();
    tape_detach_cas();
    deck.cas = stream;
    deck.cas_header_size = cg_get_header_size(stream);
    tape_place_traps(rom_pointer());
    return 1;
}

void tape_detach_cas() {
    close_cas();
    deck.casfilename.clear();
    deck.tape_read_in = 0;
}

uint32_t tape_cas_attached() { return deck.cas ? 1 : 0; }

uint8_t tape_read_one_byte() {
    if (!deck.cas) return 0;
    int c = std::fgetc(deck.cas);
    return c == EOF ? 0xFF : static_cast<uint8_t>(c);
}

int tape_cas_next_byte(uint8_t* value) {
    if (!deck.cas) {
        *value = 0;
        return 0;
    }
    int c = std::fgetc(deck.cas);
    *value = c == EOF ? 0xFF : static_cast<uint8_t>(c);
    return c != EOF;
}

void tape_cas_seek_start() {
    if (deck.cas) std::fseek(deck.cas, 0, SEEK_SET);
}

void tape_cas_skip_header() {
    if (!deck.cas) return;
    long pos = std::ftell(deck.cas);
    if (pos >= 0 && static_cast<uint32_t>(pos) < deck.cas_header_size)
        std::fseek(deck.cas, static_cast<long>(deck.cas_header_size), SEEK_SET);
}

void tape_write_case_header() { tape_create_cas(); }

int tape_create_cas() {
    deck.casfilename.clear();
    std::string path;
    if (!ui_select_file(FileDialogKind::SaveCas, path) || path.empty()) {
        StatusBarText("Tape save not written: no file was chosen.");
        return 0;
    }
    tape_close_wav();
    close_cas();
    tape_place_traps(rom_pointer());
    // Saved whole: into a temporary file beside the target, which replaces it when the tape
    // is closed (another save, a detach, the end of the run).
    if (!user_file_create(deck.cas_out, path.c_str())) {
        StatusBarFailure("Error creating CAS file %s: %s", path.c_str(),
                         deck.cas_out.error.c_str());
        deck.cas_out = UserFile{};
        return 0;
    }
    deck.cas = deck.cas_out.stream;
    deck.casfilename = path;
    deck.cas_writing = true;
    StatusBarText("Saving to CAS file: %s", path.c_str());
    return 1;
}

void tape_write_one_byte(uint8_t value) {
    if (!deck.cas || deck.casfilename.empty() || deck.cas_write_error) return;
    if (std::fputc(value, deck.cas) == EOF || std::fflush(deck.cas) != 0) {
        // The save is given up at once (its space freed); the bytes that follow are lost.
        StatusBarFailure("Error writing CAS file %s: %s. The tape is not saved; a file of that "
                         "name is left as it was.",
                         deck.casfilename.c_str(), std::strerror(errno ? errno : EIO));
        deck.cas_write_error = true;
        if (deck.cas_writing) {
            user_file_abort(deck.cas_out);
            deck.cas_out = UserFile{};
            deck.cas = nullptr;
            deck.cas_writing = false;
        }
    }
}

const char* tape_get_cas_name() { return deck.casfilename.c_str(); }
void tape_set_cas_name(const char* path) { deck.casfilename = path ? path : ""; }
uint32_t tape_get_cas_header_size() { return deck.cas_header_size; }

// --- sampled tape ---

int tape_open_wav(const char* path) { return tape_open_recording(path, nullptr); }

int tape_open_recording(const char* path, const TapeEdgeSetup* how) {
    if (!path || !*path) {
        tape_close_wav();
        return 0;
    }
    // A file that cannot be played leaves the deck as it was.
    TapeSource src;
    if (!tape_source_open_or_report(src, path)) return 0;
    TapeEdgeSetup setup = how ? *how : tape_decode_setup(src, deck.tape_compare_level, deck.speed_correction != 0);
    setup.level = deck.tape_compare_level;
    tape_close_wav();
    deck.src = std::move(src);
    src = TapeSource{}; // the deck owns the open file now
    deck.playing = true;
    deck.wav_path = user_file_absolute_path(path); // as the cassette file's
    deck.tape_recording = 0;
    tape_remove_traps();
    deck.setup = setup;
    start_edges();
    deck.origin_cycle = z80_state.cycles;
    deck.last_cycle = z80_state.cycles;
    schedule();
    deck.old_mp[0] = '\0';
    if (tape_verbose && deck.src.kind == TapeSourceKind::Wav) {
        std::fprintf(stderr, "WAV. Resolution: %i\n", static_cast<int>(deck.src.format.bits));
        std::fprintf(stderr, "WAV. Samples per second: %i\n", static_cast<int>(deck.src.rate));
        std::fprintf(stderr, "WAV. Samples per clk: %f\n",
                     static_cast<double>(deck.src.rate) / static_cast<double>(deck.play_clock));
        std::fprintf(stderr, "WAV. Data offset: %u\n",
                     static_cast<unsigned>(deck.src.format.data_offset));
    }
    if (!deck.src.incomplete.empty())
        StatusBarText("The tape %s is incomplete: %s.", path, deck.src.incomplete.c_str());
    return 1;
}

int tape_create_wav(const char* path, uint32_t rate, uint32_t bits) {
    tape_close_wav();
    deck.tape_read_in = 0;
    if (!path || !*path) return 0;
    if (rate == 0) {
        StatusBarFailure("Error creating tape recording %s: sample rate 0.", path);
        return 0;
    }
    const uint32_t record_bits = bits == 16 ? 16 : 8;
    // Recorded into a temporary file that replaces the target when the recording is closed
    // complete; a FIFO or a device named here is refused without being opened.
    if (!wav_create(deck.wav, path, rate, record_bits)) {
        StatusBarFailure("Error creating tape recording %s: %s", path, deck.wav.error.c_str());
        return 0;
    }
    deck.wav_path = path;
    deck.tape_recording = 1;
    deck.record_rate = rate;
    deck.record_bits = record_bits;
    tape_remove_traps();
    // The recording starts with the line as the machine holds it, so its first change is in.
    start_stretch(z80_state.cycles, ports[0xFF] & 1);
    if (!deck.tape_filter) deck.tape_filter = filter_iir_create(FILTER_HIGH_PASS, 100);
    deck.old_mp[0] = '\0';
    return 1;
}

int tape_close_wav() {
    deck.tape_read_in = 0;
    sound_update(z80_state.cycles);
    beeper_set_level(0);
    if (!deck.wav.file && !deck.playing) return 1;
    int ok = 1;
    if (deck.tape_recording) {
        tape_set_motor(0, z80_state.cycles);
        uint8_t silence[64];
        if (deck.record_bits == 16)
            std::memset(silence, 0, sizeof silence);
        else
            std::memset(silence, 128, sizeof silence);
        wav_append(deck.wav, silence, deck.record_bits == 16 ? 64 : 32);
        if (!wav_close(deck.wav)) {
            StatusBarFailure("Error writing tape recording %s: %s. It is not saved; a file of "
                             "that name is left as it was.",
                             deck.wav_path.c_str(), deck.wav.error.c_str());
            ok = 0;
        } else {
            StatusBarText("Tape recording saved: %s", deck.wav_path.c_str());
        }
    }
    close_playing();
    deck.tape_recording = 0;
    deck.wav_path.clear();
    // Its counter goes with it.
    StatusBarPartText(2, "%s", "");
    deck.old_mp[0] = '\0';
    filter_destroy(&deck.tape_filter);
    tape_place_traps(rom_pointer());
    return ok;
}

uint32_t tape_wav_attached() { return deck.wav.file || deck.playing ? 1 : 0; }
uint32_t tape_is_recording() { return deck.wav.file && deck.tape_recording ? 1 : 0; }
const char* tape_get_wav_name() { return deck.wav_path.c_str(); }

void tape_set_motor(uint32_t on, uint64_t cycle) {
    if (on && !deck.rolling) {
        deck.origin_cycle = cycle;
        deck.last_cycle = cycle;
        deck.remote_last_read = cycle;
        start_stretch(cycle, deck.tape_last_level);
        deck.rolling = 1;
        if (deck.playing) schedule();
        return;
    }
    if (!on && deck.rolling) {
        if (deck.tape_recording) {
            // what is pending is written; the line then rests at 0
            record_until(cycle, true);
            start_stretch(cycle, 0);
        } else if (deck.playing) {
            play_until(cycle);
            if (deck.rolling) stop_at(cycle);
        }
    }
    deck.rolling = on ? 1 : 0;
}

uint32_t tape_get_motor() { return deck.rolling; }

void tape_set_remote(uint32_t on) { deck.remote = on && deck.playing ? 1 : 0; }
uint32_t tape_get_remote() { return deck.remote; }

void tape_rewind() {
    if (deck.wav.file || deck.playing) {
        if (deck.tape_recording) {
            wav_rewind(deck.wav);
        } else {
            deck.rolling = 0;
            start_edges();
        }
        tape_update_counter(z80_state.cycles);
        StatusBarText("Tape rewound.");
    }
    if (deck.cas) std::fseek(deck.cas, 0, SEEK_SET);
    tape_set_motor(0, z80_state.cycles);
}

uint32_t tape_load_wav(uint64_t cycle) {
    if (!deck.playing || deck.tape_recording) return 0;
    if (deck.remote) {
        if (!deck.rolling) tape_set_motor(1, cycle);
        deck.remote_last_read = cycle;
    }
    if (!deck.rolling) return 0;
    if (cycle >= deck.next_cycle) play_until(cycle);
    return deck.rolling ? deck.tape_read_in : 0;
}

void tape_save_wav(uint64_t cycle, uint32_t level) {
    if (!deck.wav.file || !deck.tape_recording || !deck.rolling) return;
    uint8_t bit = level ? 1 : 0;
    bool edge = bit != deck.tape_last_level;
    record_until(cycle, edge);
    if (edge) start_stretch(cycle, bit);
}

uint32_t tape_get_counter() {
    if (deck.tape_recording && deck.wav.file) {
        const uint64_t rate = deck.record_rate, bytes = deck.record_bits / 8;
        return static_cast<uint32_t>((deck.wav.data_bytes / bytes + rate / 2) / rate);
    }
    if (!deck.playing || deck.edges.tick_hz == 0) return 0;
    return static_cast<uint32_t>((tick_at(deck.last_cycle) + deck.edges.tick_hz / 2) / deck.edges.tick_hz);
}

uint32_t tape_get_percent() {
    if (!deck.playing || deck.edges.end_tick == 0) return 0;
    const uint64_t p = static_cast<uint64_t>(static_cast<double>(tick_at(deck.last_cycle)) * 100.0 /
                                             static_cast<double>(deck.edges.end_tick));
    return static_cast<uint32_t>(p > 100 ? 100 : p);
}

uint32_t tape_at_end() {
    return deck.playing && !deck.have_next && tick_at(deck.last_cycle) >= deck.edges.end_tick ? 1 : 0;
}

void tape_update_counter(uint64_t cycle) {
    if (deck.rolling) {
        if (deck.tape_recording) {
            tape_save_wav(cycle, deck.tape_last_level);
        } else if (deck.playing) {
            const uint64_t run_on = static_cast<uint64_t>(remote_run_on * static_cast<double>(clock_hz()));
            if (deck.remote && cycle - deck.remote_last_read > run_on) {
                // the machine has stopped reading: the motor stops
                const uint64_t at = deck.remote_last_read + run_on;
                play_until(at);
                if (deck.rolling) stop_at(at);
                deck.last_cycle = cycle;
            } else {
                play_until(cycle);
            }
        }
    }
    if (cycle > deck.last_cycle) deck.last_cycle = cycle;
    if (deck.wav.file || deck.playing) {
        // While a recording plays, how far it has got, beside the counter; written out only
        // when it changes.
        const uint32_t counter = tape_get_counter();
        const uint32_t percent = deck.playing && deck.rolling && !tape_at_end() ? tape_get_percent() : 101;
        if (counter != deck.shown_counter || percent != deck.shown_percent || deck.old_mp[0] == '\0') {
            char text[sizeof deck.old_mp];
            if (percent <= 100)
                std::snprintf(text, sizeof text, "%04u %u%%", counter, percent);
            else
                std::snprintf(text, sizeof text, "%04u", counter);
            deck.shown_counter = counter;
            deck.shown_percent = percent;
            if (std::strcmp(text, deck.old_mp) != 0) {
                StatusBarPartText(2, "%s", text);
                std::memcpy(deck.old_mp, text, sizeof text);
            }
        }
    }
}

int tape_get_compare_level() { return deck.tape_compare_level; }
void tape_set_compare_level(int level) {
    deck.tape_compare_level = level;
    if (deck.setup.level == level) return;
    deck.setup.level = level;
    if (!deck.playing) return;
    // The recording read again up to where it stands, at the new level.
    const uint64_t cycle = deck.last_cycle;
    const uint64_t at = tick_at(cycle);
    tape_edges_start(deck.edges, deck.src, deck.setup);
    deck.tape_read_in = 0;
    while ((deck.have_next = tape_edges_next(deck.edges, deck.next) != 0) && deck.next.tick <= at)
        if (!deck.next.stop) deck.tape_read_in = deck.next.bit;
    deck.origin_tick = at;
    deck.origin_cycle = cycle;
    schedule();
}
uint32_t tape_is_signal_inverted() { return deck.tape_signal_inverted == 255 ? 1 : 0; }
void tape_set_signal_invert(uint32_t flag) { deck.tape_signal_inverted = flag ? 255 : 0; }

void tape_set_fast_loading(uint32_t on) { deck.fast_loading = on ? 1 : 0; }
void tape_set_speed_correction(uint32_t on) { deck.speed_correction = on ? 1 : 0; }
uint32_t tape_get_speed_correction() { return deck.speed_correction; }
std::string tape_get_speed_text() { return deck.playing ? tape_speed_text(deck.setup) : std::string(); }
double tape_decode_clock() { return static_cast<double>(clock_hz()); }
uint32_t tape_get_fast_loading() { return deck.fast_loading; }
uint32_t tape_fast_loading() {
    return deck.fast_loading && deck.playing && deck.rolling && !tape_at_end() ? 1 : 0;
}

void tape_close_all() {
    tape_close_wav();
    tape_detach_cas();
    deck.rolling = 0;
}

// ---------------------------------------------------------------------------------------------
// Its part of the machine state: the cassette file by path and its read position, the played
// recording by path with where it stands, the comparator and the motor. A recording being
// made (a WAV tape or a CAS file being saved) is no part of it: loading a state closes such a
// recording first, completed, and a state taken meanwhile holds no tape being recorded. The
// user's settings (the head's level, the polarity, fast loading) stay as they are.

namespace {
enum : uint8_t { STORED_NONE = 0, STORED_FILE = 1, STORED_NAMELESS = 2 };
constexpr uint32_t max_path = 4096;

struct TapeState {
    uint8_t cas_kind = STORED_NONE;
    std::string cas_path;
    uint64_t cas_position = 0;
    FILE* cas = nullptr; // opened while parsing, when the deck holds another file

    uint8_t wav_kind = STORED_NONE;
    std::string wav_path;
    uint8_t method = 0;
    double speed = 1, cell = 0;
    TapeEdgeState edges;
    uint64_t origin_tick = 0, origin_cycle = 0, last_cycle = 0, next_cycle = 0;
    TapeEdge next{};
    uint8_t have_next = 0;
    uint64_t play_clock = 0, remote_last_read = 0;
    double cycles_per_tick = 0;
    uint32_t remote = 0;
    TapeSource src; // opened while parsing, when the deck plays another recording
    bool src_open = false;

    uint32_t rolling = 0;
    uint8_t read_in = 0, last_level = 1;
};
TapeState loaded_tape;

bool same_cas(const TapeState& t) {
    if (!deck.cas || deck.cas_writing) return false;
    return t.cas_kind == STORED_NAMELESS ? deck.casfilename.empty() : deck.casfilename == t.cas_path;
}
bool same_recording(const TapeState& t) {
    return deck.playing && !deck.tape_recording && deck.wav_path == t.wav_path;
}

// The playing recording's place, between the deck and the state, one way or the other.
template <class T> void pass(T& in_deck, T& in_state, bool to_deck) {
    if (to_deck)
        in_deck = in_state;
    else
        in_state = in_deck;
}
void playing_fields(TapeState& t, bool to_deck) {
    pass(deck.edges.s, t.edges, to_deck);
    pass(deck.origin_tick, t.origin_tick, to_deck);
    pass(deck.origin_cycle, t.origin_cycle, to_deck);
    pass(deck.last_cycle, t.last_cycle, to_deck);
    pass(deck.next_cycle, t.next_cycle, to_deck);
    pass(deck.next, t.next, to_deck);
    uint8_t have = deck.have_next ? 1 : 0;
    pass(have, t.have_next, to_deck);
    deck.have_next = have != 0;
    pass(deck.play_clock, t.play_clock, to_deck);
    pass(deck.remote_last_read, t.remote_last_read, to_deck);
    pass(deck.cycles_per_tick, t.cycles_per_tick, to_deck);
    pass(deck.remote, t.remote, to_deck);
    uint8_t method = static_cast<uint8_t>(deck.setup.method);
    pass(method, t.method, to_deck);
    deck.setup.method = static_cast<TapeEdgeMethod>(method);
    pass(deck.setup.speed, t.speed, to_deck);
    pass(deck.setup.cell, t.cell, to_deck);
}

void edge_fields(StateIo& io, TapeEdgeState& e) {
    io.num(e.bit), io.num(e.done), io.num(e.pos), io.num(e.previous), io.num(e.have_previous);
    io.num(e.last_edge), io.num(e.chunk_end);
    io.num(e.levels.high), io.num(e.levels.low), io.num(e.levels.middle), io.num(e.levels.deciding);
    TapeLevel& c = e.comparator;
    io.num(c.crossings), io.num(c.bits), io.num(c.chunk), io.num(c.started), io.num(c.high), io.num(c.low);
    io.num(c.height), io.num(c.mean), io.num(c.release), io.num(c.forget), io.num(c.follow);
    TzxCursor& z = e.cursor;
    io.num(z.segment), io.num(z.index), io.num(z.level), io.num(z.half), io.num(z.phase), io.num(z.repeat);
    io.num(z.pulse), io.num(z.samples), io.num(z.loop_start), io.num(z.loop_left);
    io.num(e.cell_start), io.num(e.middle), io.num(e.cell_bit), io.num(e.cell_last);
}

void tape_fields(StateIo& io, TapeState& t) {
    io.num(t.cas_kind);
    if (t.cas_kind != STORED_NONE) io.str(t.cas_path, max_path), io.num(t.cas_position);
    io.num(t.wav_kind);
    if (t.wav_kind != STORED_NONE) {
        io.str(t.wav_path, max_path);
        io.num(t.method), io.num(t.speed), io.num(t.cell);
        edge_fields(io, t.edges);
        io.num(t.origin_tick), io.num(t.origin_cycle), io.num(t.last_cycle), io.num(t.next_cycle);
        io.num(t.next.tick), io.num(t.next.bit), io.num(t.next.stop), io.num(t.have_next);
        io.num(t.play_clock), io.num(t.remote_last_read), io.num(t.cycles_per_tick);
        io.num(t.remote);
    }
    io.num(t.rolling), io.num(t.read_in), io.num(t.last_level);
}

void tape_state_save(StateIo& io) {
    TapeState t;
    if (deck.cas && !deck.cas_writing) {
        t.cas_kind = deck.casfilename.empty() ? STORED_NAMELESS : STORED_FILE;
        t.cas_path = deck.casfilename;
        long at = std::ftell(deck.cas);
        t.cas_position = at > 0 ? static_cast<uint64_t>(at) : 0;
    }
    if (deck.playing && !deck.tape_recording) {
        t.wav_kind = STORED_FILE;
        t.wav_path = deck.wav_path;
        playing_fields(t, false);
    }
    t.rolling = deck.tape_recording ? 0 : deck.rolling;
    t.read_in = deck.tape_read_in;
    t.last_level = deck.tape_recording ? 1 : deck.tape_last_level;
    tape_fields(io, t);
}

void tape_state_discard() {
    TapeState& t = loaded_tape;
    if (t.cas) std::fclose(t.cas);
    t.cas = nullptr;
    if (t.src_open) tape_source_close(t.src);
    t.src = TapeSource{};
    t.src_open = false;
}

// The edges' place fits the recording: the reader can carry on from it.
bool edges_fit(const TapeState& t, const TapeSource& src) {
    const TapeEdgeState& e = t.edges;
    const TapeLevel& c = e.comparator;
    if (e.bit > 1 || e.done > 1 || e.have_previous > 1 || t.next.bit > 1 || t.next.stop > 1 || t.have_next > 1 ||
        t.method > 2 || !(t.speed > 0.5 && t.speed < 2) || !(t.cell >= 0 && t.cell < 1) ||
        e.middle > 1 || e.cell_bit > 1 || !std::isfinite(e.cell_start) || !(t.cycles_per_tick > 0) ||
        !std::isfinite(t.cycles_per_tick) || !std::isfinite(c.mean) || !std::isfinite(c.follow))
        return false;
    if (src.kind == TapeSourceKind::Tzx)
        return e.cursor.segment <= src.tzx.segments.size() && e.cursor.loop_start <= src.tzx.segments.size() &&
               e.pos <= src.tzx.length;
    // levels of the 16-bit scale, an envelope no wider than it
    constexpr int32_t most = 1 << 17;
    auto in_scale = [](int32_t v) { return v >= -most && v <= most; };
    if (!in_scale(e.previous) || !in_scale(e.levels.high) || !in_scale(e.levels.low) || !in_scale(e.levels.middle) ||
        !in_scale(c.high) || !in_scale(c.low) || c.height < 0 || c.height > 2 * most ||
        !(c.follow >= 0 && c.follow <= 1) || !(c.mean >= -most && c.mean <= most))
        return false;
    return (c.bits == 8 || c.bits == 16) && c.chunk >= 1 && c.chunk <= 65536 && c.release >= 1 &&
           c.release <= 65536 && c.forget >= 1 && c.forget <= 65536 && e.pos <= src.frames &&
           e.chunk_end <= e.pos + c.chunk;
}

// Parses the part and opens the files the deck does not hold yet, so that a tape that is gone
// refuses the state before anything changes.
bool tape_state_load(StateIo& io) {
    tape_state_discard();
    TapeState& t = loaded_tape;
    t = TapeState{};
    tape_fields(io, t);
    if (!io.ok() || t.cas_kind > STORED_NAMELESS || t.wav_kind > STORED_FILE || t.rolling > 1 ||
        t.read_in > 1 || t.last_level > 1 || t.remote > 1)
        return false;
    if (t.cas_kind != STORED_NONE && !same_cas(t)) {
        if (t.cas_kind == STORED_NAMELESS) {
            io.refuse("its tape was a converted listing that is no longer in the deck");
            return false;
        }
        std::string why;
        t.cas = user_file_open(t.cas_path.c_str(), why);
        if (!t.cas) {
            io.refuse("its tape " + t.cas_path + " cannot be opened (" + why + ")");
            return false;
        }
    }
    if (t.wav_kind != STORED_NONE && !same_recording(t)) {
        std::string why;
        if (tape_source_open(t.src, t.wav_path.c_str(), why) != 1) {
            tape_source_close(t.src);
            io.refuse("its tape recording " + t.wav_path + " cannot be played (" + why + ")");
            return false;
        }
        t.src_open = true;
    }
    if (t.wav_kind != STORED_NONE) {
        const TapeSource& src = t.src_open ? t.src : deck.src;
        if (t.play_clock == 0 || !edges_fit(t, src)) {
            io.refuse("its tape recording " + t.wav_path + " is not the one it played");
            return false;
        }
    }
    return true;
}

void tape_state_apply() {
    TapeState& t = loaded_tape;
    // A recording being made is completed first; so is whatever the state does not hold.
    if (deck.tape_recording || (deck.playing && (t.wav_kind == STORED_NONE || t.src_open)))
        tape_close_wav();
    if (deck.cas && (deck.cas_writing || t.cas_kind == STORED_NONE || t.cas)) tape_detach_cas();
    if (t.cas) {
        deck.cas = t.cas;
        deck.casfilename = t.cas_path;
        deck.cas_header_size = cg_get_header_size(t.cas);
        t.cas = nullptr;
    }
    if (deck.cas) std::fseek(deck.cas, static_cast<long>(t.cas_position), SEEK_SET);
    if (t.src_open) {
        deck.src = std::move(t.src);
        t.src = TapeSource{};
        t.src_open = false;
        deck.playing = true;
        deck.wav_path = t.wav_path;
        deck.tape_recording = 0;
    }
    if (deck.playing) {
        playing_fields(t, true);
        deck.setup.level = deck.tape_compare_level; // the user's setting, not the state's
        tape_edges_resume(deck.edges, deck.src, deck.setup, t.edges);
    }
    deck.rolling = t.rolling;
    deck.tape_read_in = t.read_in;
    deck.tape_last_level = t.last_level;
    deck.old_mp[0] = '\0'; // the counter is shown again
}
} // namespace

const StatePart tape_state_part = {{'T', 'A', 'P', 'E'}, tape_state_save, tape_state_load,
                                   tape_state_apply, tape_state_discard};
