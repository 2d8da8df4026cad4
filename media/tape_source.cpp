// Recorded tapes as streams of samples.
#include "media/tape_source.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/host.h"
#include "media/byte_order.h"
#include "media/user_file.h"

namespace {

constexpr size_t read_ahead_samples = 4096;

// A TZX tape is read whole; anything far larger than a tape is refused before it is read.
constexpr uint64_t max_tzx_bytes = 64u << 20;
constexpr int32_t tzx_amplitude = 24576;

bool has_wav_extension(const char* path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".wav";
}

int open_tzx(TapeSource& src, const char* path, std::string& why) {
    std::vector<uint8_t> bytes;
    if (!user_file_read_all(path, max_tzx_bytes, bytes, why)) return 0;
    if (!tzx_parse(bytes.data(), bytes.size(), src.tzx, why)) return 0;
    src.kind = TapeSourceKind::Tzx;
    src.rate = src.tzx.sample_rate;
    src.bits = 16;
    src.frames = src.tzx.length * src.rate / TZX_CLOCK_HZ;
    return 1;
}

// libsndfile reads from a descriptor of the regular file, and closes it (also when it
// refuses the file).
int open_sound(TapeSource& src, int fd, std::string& why) {
    SF_INFO info{};
    SNDFILE* snd = sf_open_fd(fd, SFM_READ, &info, 1);
    if (!snd) {
        std::string detail = sf_strerror(nullptr);
        while (!detail.empty() && (detail.back() == '.' || detail.back() == '\n')) detail.pop_back();
        why = "it is not a recording this emulator reads (" + detail + ")";
        return 0;
    }
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames <= 0) {
        sf_close(snd);
        why = info.frames <= 0 ? "it holds no samples" : "its sample rate is 0";
        return 0;
    }
    src.kind = TapeSourceKind::Sound;
    src.sound = snd;
    src.rate = static_cast<uint32_t>(info.samplerate);
    src.channels = static_cast<uint32_t>(info.channels);
    src.sound_format = static_cast<uint32_t>(info.format);
    src.sound_frames.assign(4096 * src.channels, 0);
    src.bits = 16;
    src.frames = static_cast<uint64_t>(info.frames);
    return 1;
}

size_t read_wav(TapeSource& src, uint64_t pos, int32_t* out, size_t n) {
    const WavFormat& f = src.format;
    if (pos != src.next &&
        std::fseek(src.file, static_cast<long>(f.data_offset + pos * f.frame_bytes), SEEK_SET) != 0)
        return 0;
    uint8_t raw[8192];
    const size_t per_read = sizeof raw / f.frame_bytes;
    size_t done = 0;
    while (done < n) {
        size_t want = n - done < per_read ? n - done : per_read;
        size_t got = std::fread(raw, f.frame_bytes, want, src.file);
        for (size_t i = 0; i < got; ++i) {
            const uint8_t* p = raw + i * f.frame_bytes;
            out[done + i] = f.bits == 16 ? static_cast<int16_t>(le16(p)) : (p[0] - 128) * 256;
        }
        done += got;
        if (got < want) break;
    }
    src.next = pos + done;
    return done;
}

size_t read_sound(TapeSource& src, uint64_t pos, int32_t* out, size_t n) {
    SNDFILE* snd = static_cast<SNDFILE*>(src.sound);
    if (pos != src.next && sf_seek(snd, static_cast<sf_count_t>(pos), SEEK_SET) < 0) return 0;
    std::vector<short>& frames = src.sound_frames;
    const size_t per_read = frames.size() / src.channels;
    size_t done = 0;
    while (done < n) {
        size_t want = n - done < per_read ? n - done : per_read;
        sf_count_t got = sf_readf_short(snd, frames.data(), static_cast<sf_count_t>(want));
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) out[done + i] = frames[i * src.channels];
        done += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < want) break;
    }
    src.next = pos + done;
    return done;
}

size_t read_tzx(TapeSource& src, uint64_t pos, int32_t* out, size_t n) {
    if (pos < src.next || src.next == 0) {
        src.cursor = TzxCursor{};
        src.run_start = src.run_end = 0;
        src.run_level = 0;
    }
    size_t done = 0;
    for (uint64_t k = pos; done < n && k < src.frames; ++k, ++done) {
        // sample k shows the level at its start
        const uint64_t t = k * TZX_CLOCK_HZ / src.rate;
        while (t >= src.run_end) {
            uint32_t length = 0;
            uint8_t level = 0;
            if (!tzx_next_run(src.tzx, src.cursor, length, level)) break;
            src.run_start = src.run_end;
            src.run_end += length;
            src.run_level = level;
        }
        out[done] = src.run_level ? tzx_amplitude : -tzx_amplitude;
    }
    src.next = pos + done;
    return done;
}

} // namespace

int tape_source_open(TapeSource& src, const char* path, std::string& why) {
    tape_source_close(src);
    if (!path || !*path) {
        why = "no file was named";
        return TAPE_SOURCE_UNREADABLE;
    }
    FILE* f = user_file_open(path, why);
    if (!f) return TAPE_SOURCE_UNREADABLE;
    uint8_t head[12] = {};
    size_t got = std::fread(head, 1, sizeof head, f);
    std::rewind(f);
    int ok = 0;
    if (tzx_is_tape(head, got)) {
        std::fclose(f);
        ok = open_tzx(src, path, why);
    } else if ((got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) ||
               has_wav_extension(path)) {
        ok = wav_read_format(f, src.format, why);
        if (!ok) {
            std::fclose(f);
        } else {
            src.kind = TapeSourceKind::Wav;
            src.file = f;
            src.rate = src.format.rate;
            src.bits = src.format.bits;
            src.frames = src.format.frames;
            src.next = ~uint64_t{0}; // the first read seeks to the data
        }
    } else if (got == 0) {
        std::fclose(f);
        why = "it is empty";
    } else {
        // libsndfile takes the file over: a descriptor of its own, this stream closed
        int fd = ::dup(::fileno(f));
        std::fclose(f);
        if (fd < 0) {
            why = std::strerror(errno);
            return TAPE_SOURCE_UNREADABLE;
        }
        ok = open_sound(src, fd, why);
    }
    if (!ok)
        tape_source_close(src);
    else
        src.ahead.assign(read_ahead_samples, 0);
    return ok;
}

int tape_source_open_or_report(TapeSource& src, const char* path) {
    std::string why;
    int result = tape_source_open(src, path, why);
    if (result == TAPE_SOURCE_UNREADABLE)
        StatusBarText("Error opening tape %s: %s", path ? path : "", why.c_str());
    else if (result == 0)
        StatusBarText("Tape refused: %s: %s.", path ? path : "", why.c_str());
    return result == 1 ? 1 : 0;
}

void tape_source_close(TapeSource& src) {
    if (src.file) std::fclose(src.file);
    if (src.sound) sf_close(static_cast<SNDFILE*>(src.sound));
    src = TapeSource{};
}

namespace {

size_t read_direct(TapeSource& src, uint64_t pos, int32_t* out, size_t n) {
    switch (src.kind) {
    case TapeSourceKind::Wav: return src.file ? read_wav(src, pos, out, n) : 0;
    case TapeSourceKind::Sound: return src.sound ? read_sound(src, pos, out, n) : 0;
    case TapeSourceKind::Tzx: return read_tzx(src, pos, out, n);
    }
    return 0;
}

} // namespace

size_t tape_source_read(TapeSource& src, uint64_t pos, int32_t* out, size_t n) {
    if (pos >= src.frames || n == 0) return 0;
    if (n > src.frames - pos) n = static_cast<size_t>(src.frames - pos);
    if (src.ahead.empty()) return read_direct(src, pos, out, n);
    // Every read goes through the block, so the file is read on from where it stands: a
    // seek in a compressed recording may not land on the very sample asked for.
    size_t done = 0;
    while (done < n) {
        const uint64_t at = pos + done;
        if (at < src.ahead_pos || at >= src.ahead_pos + src.ahead_len) {
            const uint64_t left = src.frames - at;
            const size_t want = left < src.ahead.size() ? static_cast<size_t>(left) : src.ahead.size();
            src.ahead_pos = at;
            src.ahead_len = read_direct(src, at, src.ahead.data(), want);
            if (src.ahead_len == 0) break; // the file ended before its header said
        }
        const uint64_t avail = src.ahead_pos + src.ahead_len - at;
        const size_t k = n - done < avail ? n - done : static_cast<size_t>(avail);
        std::copy_n(src.ahead.data() + (at - src.ahead_pos), k, out + done);
        done += k;
    }
    return done;
}

std::string tape_source_format(const TapeSource& src) {
    switch (src.kind) {
    case TapeSourceKind::Wav: return "WAV";
    case TapeSourceKind::Tzx: return "TZX";
    case TapeSourceKind::Sound: break;
    }
    SF_FORMAT_INFO info{};
    info.format = static_cast<int>(src.sound_format & SF_FORMAT_TYPEMASK);
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "sound";
}
