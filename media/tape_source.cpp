// SPDX-License-Identifier: GPL-3.0-or-later
// Recorded tapes as streams of samples.
#include "media/tape_source.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/host.h"
#include "media/byte_order.h"
#include "media/user_file.h"

namespace {

// A TZX tape is read whole; anything far larger than a tape is refused before it is read.
constexpr uint64_t max_tzx_bytes = 64u << 20;

// Only the last extension counts, and just A to Z are folded, so ".WAV" matches whatever the
// locale.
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
    src.rate = TZX_CLOCK_HZ;
    src.bits = 16;
    src.frames = src.tzx.length;
    src.incomplete = src.tzx.incomplete;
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
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames <= 0 ||
        info.channels > static_cast<int>(WAV_MAX_CHANNELS)) {
        sf_close(snd);
        why = info.frames <= 0      ? "it holds no samples"
              : info.samplerate <= 0 ? "its sample rate is 0"
              : info.channels <= 0   ? "it has no channels"
                                     : "it has " + std::to_string(info.channels) +
                                         " channels; a recording has at most " +
                                         std::to_string(WAV_MAX_CHANNELS);
        return 0;
    }
    src.kind = TapeSourceKind::Sound;
    src.sound = snd;
    src.rate = static_cast<uint32_t>(info.samplerate);
    src.channels = static_cast<uint32_t>(info.channels);
    src.sound_format = static_cast<uint32_t>(info.format);
    src.bits = 16;
    src.frames = static_cast<uint64_t>(info.frames);
    return 1;
}

// Frames read at a time: every channel of them fits in frames_in.
constexpr size_t frames_per_read = 2048;

// A sample of a WAV file in the 16-bit scale.
int32_t wav_sample(const WavFormat& f, const uint8_t* p) {
    if (f.floating) {
        double x = 0;
        if (f.bits == 32) {
            float v;
            const uint32_t u = le32(p);
            std::memcpy(&v, &u, sizeof v);
            x = v;
        } else {
            const uint64_t u = le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
            std::memcpy(&x, &u, sizeof x);
        }
        if (!(x == x)) return 0; // not a number
        x = std::clamp(x * 32768.0, -32768.0, 32767.0);
        return static_cast<int32_t>(std::lround(x));
    }
    switch (f.bits) {
    case 8: return (p[0] - 128) * 256;
    case 16: return static_cast<int16_t>(le16(p));
    case 24: return static_cast<int32_t>(static_cast<uint32_t>(le24(p)) << 8) >> 16;
    default: return static_cast<int32_t>(le32(p)) >> 16;
    }
}

// Up to n frames of every channel from where the file stands, in the 16-bit scale.
size_t read_wav_frames(TapeSource& src, int32_t* out, size_t n) {
    const WavFormat& f = src.format;
    // A frame is at most WAV_MAX_CHANNELS samples of 8 bytes: a read takes 128 frames or more.
    uint8_t raw[16384];
    const size_t want = std::min({n, frames_per_read, sizeof raw / f.frame_bytes});
    const size_t got = std::fread(raw, f.frame_bytes, want, src.file);
    const size_t step = f.bits / 8, n_samples = got * f.channels;
    // The usual kinds in loops of their own; the others a sample at a time.
    if (!f.floating && f.bits == 16) {
        for (size_t i = 0; i < n_samples; ++i) out[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    } else if (!f.floating && f.bits == 8) {
        for (size_t i = 0; i < n_samples; ++i) out[i] = (raw[i] - 128) * 256;
    } else {
        for (size_t i = 0; i < n_samples; ++i) out[i] = wav_sample(f, raw + i * step);
    }
    return got;
}

size_t read_sound_frames(TapeSource& src, int32_t* out, size_t n) {
    SNDFILE* snd = static_cast<SNDFILE*>(src.sound);
    short in[8192];
    const size_t want = std::min({n, frames_per_read, sizeof in / sizeof in[0] / src.channels});
    const sf_count_t got = sf_readf_short(snd, in, static_cast<sf_count_t>(want));
    if (got <= 0) return 0;
    for (size_t i = 0; i < static_cast<size_t>(got) * src.channels; ++i) out[i] = in[i];
    return static_cast<size_t>(got);
}

size_t read_frames(TapeSource& src, int32_t* out, size_t n) {
    return src.kind == TapeSourceKind::Wav ? read_wav_frames(src, out, n) : read_sound_frames(src, out, n);
}

bool seek_frames(TapeSource& src, uint64_t pos) {
    if (src.kind == TapeSourceKind::Wav)
        return std::fseek(src.file, static_cast<long>(src.format.data_offset + pos * src.format.frame_bytes),
                          SEEK_SET) == 0;
    return sf_seek(static_cast<SNDFILE*>(src.sound), static_cast<sf_count_t>(pos), SEEK_SET) >= 0;
}

// Mono samples of a WAV or sound file: its channels mixed as src.mix says.
size_t read_mixed(TapeSource& src, uint64_t pos, int32_t* out, size_t n) {
    if (pos != src.next && !seek_frames(src, pos)) return 0;
    const uint32_t channels = src.channels;
    size_t done = 0;
    while (done < n) {
        // one channel straight into `out`
        const size_t got = read_frames(src, channels == 1 ? out + done : src.frames_in.data(), n - done);
        if (got == 0) break;
        const int32_t* in = src.frames_in.data();
        if (channels > 1) {
            for (size_t i = 0; i < got; ++i, in += channels) {
                int32_t sum = 0;
                for (uint32_t c = 0; c < channels; ++c) sum += src.mix[c] * in[c];
                out[done + i] = sum / src.mix_used;
            }
        }
        done += got;
    }
    src.next = pos + done;
    return done;
}

// How long the start of a file is listened to for the channels that carry its signal.
constexpr double channel_survey_seconds = 20;

// Of several channels: the loudest carries the signal; every other as loud as a quarter of it
// that goes with it (or against it: inverted) carries it too. Silence takes the first.
void choose_channels(TapeSource& src) {
    const uint32_t channels = src.channels;
    std::fill(std::begin(src.mix), std::end(src.mix), 0);
    src.mix[0] = 1;
    src.mix_used = 1;
    if (channels < 2) return;
    double sum[WAV_MAX_CHANNELS] = {}, square[WAV_MAX_CHANNELS][WAV_MAX_CHANNELS] = {};
    const uint64_t most = static_cast<uint64_t>(channel_survey_seconds * src.rate);
    uint64_t seen = 0;
    if (!seek_frames(src, 0)) return;
    while (seen < most) {
        const size_t got = read_frames(src, src.frames_in.data(),
                                       static_cast<size_t>(std::min<uint64_t>(most - seen, frames_per_read)));
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i) {
            const int32_t* f = src.frames_in.data() + i * channels;
            for (uint32_t a = 0; a < channels; ++a) {
                sum[a] += f[a];
                for (uint32_t b = a; b < channels; ++b) square[a][b] += static_cast<double>(f[a]) * f[b];
            }
        }
        seen += got;
    }
    src.next = ~uint64_t{0}; // the next read seeks
    if (seen == 0) return;
    auto covariance = [&](uint32_t a, uint32_t b) {
        if (a > b) std::swap(a, b);
        return square[a][b] / seen - (sum[a] / seen) * (sum[b] / seen);
    };
    uint32_t loudest = 0;
    for (uint32_t c = 1; c < channels; ++c)
        if (covariance(c, c) > covariance(loudest, loudest)) loudest = c;
    const double power = covariance(loudest, loudest);
    constexpr double silence = 64.0 * 64.0; // a quarter of an 8-bit step
    if (power < silence) return;
    src.mix[0] = 0;
    src.mix_used = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        const double own = covariance(c, c);
        if (own < power / 16) continue;
        const double together = covariance(c, loudest) / std::sqrt(own * power);
        if (std::fabs(together) < 0.5) continue;
        src.mix[c] = together > 0 ? 1 : -1;
        ++src.mix_used;
    }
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
    // A WAV file is read from the disk 64 KB at a time: the tape takes a few thousand samples
    // at a time while it plays.
    std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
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
            src.bits = src.format.bits == 8 && !src.format.floating ? 8 : 16;
            src.channels = src.format.channels;
            src.frames = src.format.frames;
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
    if (ok && src.kind != TapeSourceKind::Tzx) {
        src.frames_in.assign(frames_per_read * src.channels, 0);
        choose_channels(src);
        src.next = ~uint64_t{0}; // the first read seeks to the data
    }
    if (!ok) tape_source_close(src);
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

// The reset clears both handles, so closing again does nothing.
void tape_source_close(TapeSource& src) {
    if (src.file) std::fclose(src.file);
    if (src.sound) sf_close(static_cast<SNDFILE*>(src.sound));
    src = TapeSource{};
}

size_t tape_source_read(TapeSource& src, uint64_t pos, int32_t* out, size_t n) {
    if (pos >= src.frames || n == 0 || src.kind == TapeSourceKind::Tzx) return 0;
    if (n > src.frames - pos) n = static_cast<size_t>(src.frames - pos);
    if (src.kind == TapeSourceKind::Wav ? !src.file : !src.sound) return 0;
    return read_mixed(src, pos, out, n);
}

double tape_source_seconds(const TapeSource& src) {
    return src.rate ? static_cast<double>(src.frames) / src.rate : 0;
}

std::string tape_source_format(const TapeSource& src) {
    switch (src.kind) {
    case TapeSourceKind::Wav: return "WAV";
    case TapeSourceKind::Tzx: return "TZX";
    case TapeSourceKind::Sound: break;
    }
    SF_FORMAT_INFO info{};
    // The mask leaves only the container type, without the sample encoding and byte order.
    // sf_command needs no open file for this query and returns 0 on success.
    info.format = static_cast<int>(src.sound_format & SF_FORMAT_TYPEMASK);
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "sound";
}
