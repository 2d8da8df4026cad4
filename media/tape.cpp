#include "media/tape.h"

#include "core/cpu.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "machine/trap_cgenie.h"
#include "media/cas.h"
#include "media/user_file.h"
#include "sound/beeper.h"
#include "sound/filter.h"
#include "sound/sound.h"

#include <cerrno>
#include <cstring>
#include <vector>

int tape_verbose = 1;

namespace {

constexpr uint32_t wav_header_size = 44;
constexpr uint32_t no_counter = 0xFFFFFFFF;
// Samples held in memory while playing; refilled from the file as the tape moves on.
constexpr size_t play_buffer_bytes = 1 << 16;

struct TapeDeck {
    // cassette file
    FILE* cas = nullptr;
    std::string casfilename;
    uint32_t cas_header_size = 0;
    bool cas_write_error = false;

    // sampled tape
    FILE* wav = nullptr;
    std::string wav_path;
    uint32_t tape_recording = 0;
    uint32_t rolling = 0;
    uint8_t tape_read_in = 0;
    // The tape stood at frame `read_origin_pos` at cycle `tape_last_read_cycle`; from there
    // it moves rate / clock samples per cycle, counted from that moment, so frequent port
    // reads never add up rounding and the tape keeps its speed.
    uint64_t tape_last_read_cycle = 0;
    uint64_t read_origin_pos = 0;
    uint64_t play_clock = 0; // the processor clock when the tape was attached
    double samples_per_clk = 0;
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
    uint32_t old_mp = no_counter;

    // playing: the data chunk and the frame the tape stands at
    WavFormat format{};
    uint64_t play_pos = 0;
    int32_t last_sample = 0;
    std::vector<uint8_t> buffer;
    uint64_t buffer_first = 0;  // frame index of buffer[0]
    uint64_t buffer_frames = 0; // frames in the buffer

    // recording
    uint32_t record_rate = 0;
};

TapeDeck deck;

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void put_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

void close_cas() {
    if (deck.cas) std::fclose(deck.cas); // a temporary tape disappears with it
    deck.cas = nullptr;
    deck.cas_header_size = 0;
    deck.cas_write_error = false;
}

uint64_t clock_hz() { return z80_state.clock ? z80_state.clock : 2216750; }

// --- playing ---

// The first channel of frame `index`, or false past the end of the data.
bool read_frame(uint64_t index, int32_t& value) {
    const WavFormat& f = deck.format;
    if (index >= f.frames) return false;
    if (index < deck.buffer_first || index >= deck.buffer_first + deck.buffer_frames) {
        uint64_t want = play_buffer_bytes / f.frame_bytes;
        if (want > f.frames - index) want = f.frames - index;
        deck.buffer_first = index;
        deck.buffer_frames = 0;
        if (std::fseek(deck.wav, static_cast<long>(f.data_offset + index * f.frame_bytes),
                       SEEK_SET) != 0)
            return false;
        size_t got = std::fread(deck.buffer.data(), 1, want * f.frame_bytes, deck.wav);
        deck.buffer_frames = got / f.frame_bytes;
        if (deck.buffer_frames == 0) return false;
    }
    const uint8_t* p = deck.buffer.data() + (index - deck.buffer_first) * f.frame_bytes;
    value = f.bits == 16 ? static_cast<int16_t>(le16(p)) : p[0];
    return true;
}

// Moves the tape on by n samples; the last one decides the input bit.
void consume_samples(int64_t n) {
    const WavFormat& f = deck.format;
    uint64_t available = f.frames > deck.play_pos ? f.frames - deck.play_pos : 0;
    uint64_t k = static_cast<uint64_t>(n) < available ? static_cast<uint64_t>(n) : available;
    bool got = false;
    int32_t sample = 0;
    if (k > 0) {
        got = read_frame(deck.play_pos + k - 1, sample);
        deck.play_pos += k;
    }
    if (k < static_cast<uint64_t>(n)) {
        // Past the end an 8-bit tape reads as the value 255; a 16-bit tape keeps its bit.
        if (f.bits == 8) {
            sample = 255;
            got = true;
        }
    }
    if (!got) return;
    deck.last_sample = sample;
    int level = deck.tape_compare_level;
    if (f.bits == 8) {
        int h = level / 2;
        if (sample > 128 + h)
            deck.tape_read_in = 0;
        else if (sample <= 128 - h)
            deck.tape_read_in = 1;
    } else {
        int32_t t = static_cast<int16_t>(level) * 128;
        if (sample > t)
            deck.tape_read_in = 0;
        else if (sample <= -t)
            deck.tape_read_in = 1;
    }
}

// --- recording ---

void write_wav_header(uint32_t riff_size, uint32_t data_size) {
    uint8_t h[wav_header_size];
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, riff_size);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1); // PCM
    put_le16(h + 22, 1); // mono
    put_le32(h + 24, deck.record_rate);
    put_le32(h + 28, deck.record_rate); // bytes per second
    put_le16(h + 32, 1);                // bytes per sample frame
    put_le16(h + 34, 8);                // bits
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_size);
    std::fwrite(h, 1, sizeof h, deck.wav);
}

void write_samples(int64_t n, uint8_t level) {
    uint8_t chunk[512];
    int32_t x = level ? 128 : 0;
    while (n > 0) {
        size_t count = n < static_cast<int64_t>(sizeof chunk) ? static_cast<size_t>(n) : sizeof chunk;
        for (size_t i = 0; i < count; ++i) {
            int32_t y = filter_output(deck.tape_filter, x, deck.record_rate);
            chunk[i] = static_cast<uint8_t>(static_cast<uint8_t>(y - 128) ^ deck.tape_signal_inverted);
        }
        std::fwrite(chunk, 1, count, deck.wav);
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

uint64_t wav_position() {
    if (!deck.wav) return 0;
    if (deck.tape_recording) {
        long p = std::ftell(deck.wav);
        return p > static_cast<long>(wav_header_size) ? static_cast<uint64_t>(p) - wav_header_size : 0;
    }
    return deck.play_pos * (deck.format.bits / 8);
}

} // namespace

// --- cassette files ---

void tape_init() { tape_place_traps(rom_pointer()); }

int tape_attach_cas(const char* path) {
    if (!path || !*path) return 0;
    // A file that cannot be opened leaves the deck as it was; so does a folder or a FIFO.
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) {
        StatusBarText("Error opening image: %s (%s)", path, why.c_str());
        return 0;
    }
    tape_detach_cas();
    deck.casfilename = path;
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
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        StatusBarFailure("Error creating CAS file %s: %s", path.c_str(), std::strerror(errno));
        return 0;
    }
    deck.cas = f;
    deck.casfilename = path;
    StatusBarText("Saving to CAS file: %s", path.c_str());
    return 1;
}

void tape_write_one_byte(uint8_t value) {
    if (!deck.cas || deck.casfilename.empty()) return;
    if (std::fputc(value, deck.cas) == EOF || std::fflush(deck.cas) != 0) {
        if (!deck.cas_write_error)
            StatusBarFailure("Error writing CAS file %s: %s", deck.casfilename.c_str(),
                             std::strerror(errno));
        deck.cas_write_error = true;
    }
}

const char* tape_get_cas_name() { return deck.casfilename.c_str(); }
void tape_set_cas_name(const char* path) { deck.casfilename = path ? path : ""; }
uint32_t tape_get_cas_header_size() { return deck.cas_header_size; }

// --- sampled tape ---

int wav_read_format(FILE* file, WavFormat& format, std::string& error) {
    format = WavFormat{};
    if (!file || std::fseek(file, 0, SEEK_END) != 0) {
        error = "it cannot be read";
        return 0;
    }
    long end = std::ftell(file);
    uint64_t file_size = end > 0 ? static_cast<uint64_t>(end) : 0;
    uint8_t riff[12];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(riff, 1, 12, file) != 12 ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = "it is not a RIFF WAVE file";
        return 0;
    }
    bool have_fmt = false, have_data = false;
    uint32_t tag = 0, bits = 0, channels = 0, rate = 0;
    uint64_t data_offset = 0, data_bytes = 0;
    uint64_t pos = 12;
    while (pos + 8 <= file_size && !(have_fmt && have_data)) {
        uint8_t ch[8];
        if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0 ||
            std::fread(ch, 1, 8, file) != 8)
            break;
        uint64_t size = le32(ch + 4);
        uint64_t body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0 && !have_fmt) {
            uint8_t f[40] = {};
            size_t want = size < sizeof f ? static_cast<size_t>(size) : sizeof f;
            if (size < 16 || std::fread(f, 1, want, file) != want) {
                error = "its format chunk is damaged";
                return 0;
            }
            tag = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            bits = le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format's first bytes.
            if (tag == 0xFFFE && want >= 26) tag = le16(f + 24);
            have_fmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0 && !have_data) {
            data_offset = body;
            uint64_t left = file_size - body;
            // 0 or too large: a recording that was never closed, or a streamed file
            data_bytes = (size == 0 || size > left) ? left : size;
            have_data = true;
        }
        pos = body + size + (size & 1);
    }
    if (!have_fmt) {
        error = "it has no format chunk";
        return 0;
    }
    if (!have_data) {
        error = "it has no data chunk";
        return 0;
    }
    if (tag != 1) {
        error = "it is not PCM (format " + std::to_string(tag) + ")";
        return 0;
    }
    if (bits != 8 && bits != 16) {
        error = "it has " + std::to_string(bits) + " bits per sample; 8 or 16 are read";
        return 0;
    }
    if (rate == 0) {
        error = "its sample rate is 0";
        return 0;
    }
    if (channels == 0) {
        error = "it has no channels";
        return 0;
    }
    format.rate = rate;
    format.channels = channels;
    format.bits = bits;
    format.frame_bytes = channels * (bits / 8);
    format.data_offset = data_offset;
    format.frames = data_bytes / format.frame_bytes;
    return 1;
}

int tape_open_wav(const char* path) {
    if (!path || !*path) {
        tape_close_wav();
        return 0;
    }
    // A file that cannot be played leaves the deck as it was.
    std::string why;
    FILE* f = user_file_open(path, why);
    if (!f) {
        StatusBarText("Error opening WAV tape %s: %s", path, why.c_str());
        return 0;
    }
    WavFormat format;
    if (!wav_read_format(f, format, why)) {
        std::fclose(f);
        StatusBarText("WAV tape refused: %s: %s.", path, why.c_str());
        return 0;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(play_buffer_bytes, 0);
    } catch (...) {
        std::fclose(f);
        StatusBarText("WAV tape refused: %s: out of memory.", path);
        return 0;
    }
    tape_close_wav();
    deck.buffer = std::move(buffer);
    deck.wav = f;
    deck.wav_path = path;
    deck.format = format;
    deck.play_pos = 0;
    deck.buffer_first = 0;
    deck.buffer_frames = 0;
    deck.last_sample = 0;
    deck.tape_recording = 0;
    tape_remove_traps();
    deck.tape_read_in = 0;
    deck.play_clock = clock_hz();
    deck.samples_per_clk = static_cast<double>(format.rate) / static_cast<double>(deck.play_clock);
    deck.read_origin_pos = 0;
    deck.tape_last_read_cycle = z80_state.cycles;
    deck.old_mp = no_counter;
    if (!tape_verbose) return 1;
    std::fprintf(stderr, "WAV. Resolution: %i\n", static_cast<int>(format.bits));
    std::fprintf(stderr, "WAV. Samples per second: %i\n", static_cast<int>(format.rate));
    std::fprintf(stderr, "WAV. Samples per clk: %f\n", deck.samples_per_clk);
    std::fprintf(stderr, "WAV. Data offset: %u\n", static_cast<unsigned>(format.data_offset));
    return 1;
}

int tape_create_wav(const char* path, uint32_t rate) {
    tape_close_wav();
    deck.tape_read_in = 0;
    if (!path || !*path) return 0;
    if (rate == 0) {
        StatusBarFailure("Error creating tape recording %s: sample rate 0.", path);
        return 0;
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        StatusBarFailure("Error creating tape recording %s: %s", path, std::strerror(errno));
        return 0;
    }
    deck.wav = f;
    deck.wav_path = path;
    deck.tape_recording = 1;
    deck.record_rate = rate;
    deck.format = WavFormat{rate, 1, 8, 1, wav_header_size, 0};
    tape_remove_traps();
    write_wav_header(0, 0);
    if (std::fflush(f) != 0) {
        StatusBarFailure("Error writing tape recording %s: %s", path, std::strerror(errno));
        std::fclose(f);
        deck.wav = nullptr;
        deck.tape_recording = 0;
        tape_place_traps(rom_pointer());
        return 0;
    }
    start_stretch(z80_state.cycles, deck.tape_last_level);
    if (!deck.tape_filter) deck.tape_filter = filter_iir_create(FILTER_HIGH_PASS, 100);
    deck.old_mp = no_counter;
    return 1;
}

int tape_close_wav() {
    deck.tape_read_in = 0;
    sound_update(z80_state.cycles);
    beeper_set_level(0);
    if (!deck.wav) return 1;
    int ok = 1;
    if (deck.tape_recording) {
        tape_set_motor(0, z80_state.cycles);
        uint8_t silence[32];
        std::memset(silence, 128, sizeof silence);
        std::fwrite(silence, 1, sizeof silence, deck.wav);
        long end = std::ftell(deck.wav);
        uint32_t riff = end >= 8 ? static_cast<uint32_t>(end - 8) : 0;
        if (std::fseek(deck.wav, 0, SEEK_SET) == 0) write_wav_header(riff, riff - 36);
        bool failed = std::ferror(deck.wav) != 0;
        int err = errno;
        if (std::fclose(deck.wav) != 0 && !failed) {
            failed = true;
            err = errno;
        }
        if (failed) {
            StatusBarFailure("Error writing tape recording %s: %s", deck.wav_path.c_str(),
                             std::strerror(err));
            ok = 0;
        } else {
            StatusBarText("Tape recording saved: %s", deck.wav_path.c_str());
        }
    } else {
        std::fclose(deck.wav);
    }
    deck.wav = nullptr;
    deck.tape_recording = 0;
    deck.wav_path.clear();
    deck.buffer.clear();
    deck.buffer.shrink_to_fit();
    filter_destroy(&deck.tape_filter);
    tape_place_traps(rom_pointer());
    return ok;
}

uint32_t tape_wav_attached() { return deck.wav ? 1 : 0; }
uint32_t tape_is_recording() { return deck.wav && deck.tape_recording ? 1 : 0; }

void tape_set_motor(uint32_t on, uint64_t cycle) {
    if (on && !deck.rolling) {
        deck.tape_last_read_cycle = cycle;
        deck.read_origin_pos = deck.play_pos;
        start_stretch(cycle, deck.tape_last_level);
    } else if (!on && deck.rolling && deck.tape_recording) {
        // what is pending is written; the line then rests at 0
        record_until(cycle, true);
        start_stretch(cycle, 0);
    }
    deck.rolling = on ? 1 : 0;
}

uint32_t tape_get_motor() { return deck.rolling; }

void tape_rewind() {
    if (deck.wav) {
        if (deck.tape_recording) {
            std::fseek(deck.wav, wav_header_size, SEEK_SET);
        } else {
            deck.play_pos = 0;
            deck.read_origin_pos = 0;
            deck.tape_last_read_cycle = z80_state.cycles;
        }
        tape_update_counter(z80_state.cycles);
        StatusBarText("Tape rewound.");
    }
    if (deck.cas) std::fseek(deck.cas, 0, SEEK_SET);
    deck.tape_last_read_cycle = z80_state.cycles;
    tape_set_motor(0, z80_state.cycles);
}

uint32_t tape_load_wav(uint64_t cycle) {
    if (!deck.wav || !deck.rolling || deck.tape_recording) return 0;
    if (cycle <= deck.tape_last_read_cycle) return deck.tape_read_in;
    // Samples that have passed the head since the origin, rounded to the nearest.
    uint64_t elapsed = cycle - deck.tape_last_read_cycle;
    uint64_t clock = deck.play_clock ? deck.play_clock : clock_hz();
    uint64_t passed = (elapsed * deck.format.rate * 2 + clock) / (2 * clock);
    uint64_t target = deck.read_origin_pos + passed;
    if (target <= deck.play_pos) return deck.tape_read_in;
    consume_samples(static_cast<int64_t>(target - deck.play_pos));
    return deck.tape_read_in;
}

void tape_save_wav(uint64_t cycle, uint32_t level) {
    if (!deck.wav || !deck.tape_recording || !deck.rolling) return;
    uint8_t bit = level ? 1 : 0;
    bool edge = bit != deck.tape_last_level;
    record_until(cycle, edge);
    if (edge) start_stretch(cycle, bit);
}

uint32_t tape_get_counter() {
    if (!deck.wav) return 0;
    uint64_t rate = deck.tape_recording ? deck.record_rate : deck.format.rate;
    uint64_t bits = deck.tape_recording ? 8 : deck.format.bits;
    uint64_t s = (wav_position() * 8 + rate / 2) / rate;
    return static_cast<uint32_t>((s + bits / 2) / bits);
}

void tape_update_counter(uint64_t cycle) {
    if (deck.rolling) {
        if (deck.tape_recording)
            tape_save_wav(cycle, deck.tape_last_level);
        else
            tape_load_wav(cycle);
    }
    if (deck.wav) {
        uint32_t counter = tape_get_counter();
        if (counter != deck.old_mp) {
            StatusBarPartText(2, "%04u", counter);
            deck.old_mp = counter;
        }
    }
}

int tape_get_compare_level() { return deck.tape_compare_level; }
void tape_set_compare_level(int level) { deck.tape_compare_level = level; }
uint32_t tape_is_signal_inverted() { return deck.tape_signal_inverted == 255 ? 1 : 0; }
void tape_set_signal_invert(uint32_t flag) { deck.tape_signal_inverted = flag ? 255 : 0; }

void tape_close_all() {
    tape_close_wav();
    tape_detach_cas();
    deck.rolling = 0;
}
