// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files: the header written and patched, the chunks read.
#include "media/wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "media/byte_order.h"

namespace {

// The header of a file still open: both sizes 0.
void write_header(uint8_t* h, uint32_t rate, uint32_t bits) {
    // With one channel a sample frame is a single sample: 16 bits give 2 bytes, and 48000 samples
    // per second then make 96000 bytes per second.
    const uint32_t frame_bytes = bits / 8;
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, 0);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);                // format chunk length
    put_le16(h + 20, 1);                 // PCM
    put_le16(h + 22, 1);                 // mono
    put_le32(h + 24, rate);              // samples per second
    put_le32(h + 28, rate * frame_bytes); // bytes per second
    put_le16(h + 32, frame_bytes);       // bytes per sample frame
    put_le16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, 0);
}

// Both sizes for `data_bytes` of samples, written over the header's.
bool patch_sizes(FILE* f, uint32_t data_bytes) {
    uint8_t b[4];
    // The RIFF length leaves out its own first 8 bytes, so 1000 bytes of samples give 1036. The
    // limit in wav_append keeps this 32-bit sum from wrapping.
    put_le32(b, data_bytes + WAV_HEADER_SIZE - 8);
    // Offsets 4 and 40 are where write_header put its two zero sizes; the two must stay in step.
    if (std::fseek(f, 4, SEEK_SET) != 0 || std::fwrite(b, 1, 4, f) != 4) return false;
    put_le32(b, data_bytes);
    return std::fseek(f, 40, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

} // namespace

int wav_create(WavWriter& w, const char* path, uint32_t rate, uint32_t bits) {
    wav_close(w);
    // Closing an earlier recording may have left its reason here.
    w.error.clear();
    if (!user_file_create(w.out, path)) {
        w.error = w.out.error;
        return 0;
    }
    uint8_t h[WAV_HEADER_SIZE];
    write_header(h, rate, bits);
    // Written through at once: a folder that takes no bytes says so now.
    if (std::fwrite(h, 1, sizeof h, w.out.stream) != sizeof h || std::fflush(w.out.stream) != 0) {
        w.error = std::strerror(errno ? errno : EIO);
        // w.file is still null at this point, so a later wav_close would return at once; the save
        // has to be given up here.
        user_file_abort(w.out);
        return 0;
    }
    // Set only once the header is out: a non-null file is what append, rewind and close take as an
    // open recording. The stream itself belongs to w.out, which commits or aborts it.
    w.file = w.out.stream;
    w.data_bytes = 0;
    w.failed = false;
    return 1;
}

size_t wav_append(WavWriter& w, const void* bytes, size_t n) {
    if (!w.file || n == 0) return 0;
    // The RIFF sizes are 32-bit: stop appending before the file would outgrow them.
    if (static_cast<uint64_t>(w.data_bytes) + n + WAV_HEADER_SIZE > 0xFFFFFFFFull) {
        // failed stays clear, so wav_close can still commit what came before. data_bytes never
        // passes 4294967251, which with the 44 header bytes is exactly 0xFFFFFFFF.
        errno = EFBIG;
        return 0;
    }
    const size_t written = std::fwrite(bytes, 1, n, w.file);
    w.data_bytes += static_cast<uint32_t>(written);
    // The first failure's reason is kept, and the mark lasts until the close, even across a
    // rewind.
    if (written != n && !w.failed) {
        w.failed = true;
        w.error = std::strerror(errno ? errno : EIO);
    }
    return written;
}

int wav_rewind(WavWriter& w) {
    if (!w.file || std::fseek(w.file, WAV_HEADER_SIZE, SEEK_SET) != 0) return 0;
    // Nothing is truncated: bytes already written stay until overwritten, and the sizes count only
    // what is appended from here on.
    w.data_bytes = 0;
    return 1;
}

int wav_close(WavWriter& w) {
    FILE* f = w.file;
    if (!f) return 1;
    bool ok = !w.failed && std::ferror(f) == 0;
    std::string why = ok ? "" : (w.failed ? w.error : std::strerror(errno ? errno : EIO));
    // The sizes go in before the commit, since the commit is what puts the file in place of the
    // target.
    if (ok && !patch_sizes(f, w.data_bytes)) {
        ok = false;
        why = std::strerror(errno ? errno : EIO);
    }
    if (ok && !user_file_commit(w.out)) {
        ok = false;
        why = w.out.error;
    }
    if (!ok) user_file_abort(w.out);
    w.file = nullptr;
    w.data_bytes = 0;
    w.failed = false;
    // Resetting the save also clears its error, so the reason was copied to a local first.
    w.out = UserFile{};
    w.error = why;
    return ok ? 1 : 0;
}

const std::string& wav_path(const WavWriter& w) {
    // Returned by reference, so the empty string has to outlive the call.
    static const std::string none;
    return w.file ? w.out.path : none;
}

int wav_parse(const uint8_t* bytes, size_t size, uint64_t file_size, WavFormat& format,
              std::string& error, uint64_t* needed) {
    format = WavFormat{};
    if (needed) *needed = 0;
    // Each end is checked against file_size before or as more() tests it, so with the whole file
    // in hand WAV_MORE is never returned.
    if (!needed) file_size = size; // the bytes are the whole file
    // More of the file's start is needed to go on: say how much, or the file ends there.
    auto more = [&](uint64_t end) {
        if (end <= size) return false;
        if (needed) *needed = end;
        return true;
    };
    if (file_size < 12 || more(12) || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        // Only more(12) can have set *needed by now, which tells a prefix that is too short from a
        // wrong signature.
        if (needed && *needed) return WAV_MORE;
        error = "it is not a RIFF WAVE file";
        return 0;
    }
    bool have_fmt = false, have_data = false;
    uint32_t tag = 0, bits = 0, channels = 0, rate = 0;
    uint64_t data_offset = 0, data_bytes = 0;
    uint64_t pos = 12;
    // The two chunks may come in either order; the walk stops once both are found.
    while (pos + 8 <= file_size && !(have_fmt && have_data)) {
        if (more(pos + 8)) return WAV_MORE;
        const uint8_t* ch = bytes + pos;
        uint64_t chunk = le32(ch + 4);
        uint64_t body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0 && !have_fmt) {
            uint8_t f[40] = {};
            // At most 40 bytes are taken from a longer chunk; after a shorter one the rest of f
            // stays zero.
            size_t want = chunk < sizeof f ? static_cast<size_t>(chunk) : sizeof f;
            if (chunk < 16 || body + want > file_size) {
                error = "its format chunk is damaged";
                return 0;
            }
            if (more(body + want)) return WAV_MORE;
            std::memcpy(f, bytes + body, want);
            tag = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            bits = le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format's first bytes.
            if (tag == 0xFFFE && want >= 26) tag = le16(f + 24);
            have_fmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0 && !have_data) {
            data_offset = body;
            // The samples are not asked for through more(): only the chunk's 8-byte header must be
            // at hand. With 1000 bytes left, a stated length of 5000 becomes 1000.
            uint64_t left = file_size - body;
            // 0 or too large: a recording that was never closed, or a streamed file
            data_bytes = (chunk == 0 || chunk > left) ? left : chunk;
            have_data = true;
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 12 has its body at 20 and
        // the next chunk at 26. The 64-bit position moves at least 8 each time, so the loop ends.
        pos = body + chunk + (chunk & 1);
    }
    if (!have_fmt) {
        error = "it has no format chunk";
        return 0;
    }
    if (!have_data) {
        error = "it has no data chunk";
        return 0;
    }
    // WAVE_FORMAT_PCM and WAVE_FORMAT_IEEE_FLOAT
    if (tag != 1 && tag != 3) {
        error = "it is neither PCM nor floating point (format " + std::to_string(tag) + ")";
        return 0;
    }
    const bool floating = tag == 3;
    if (floating ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        error = "it has " + std::to_string(bits) + (floating ? "-bit floating point" : "-bit") +
                " samples; 8, 16, 24 or 32 bits, or 32 or 64-bit floating point, are read";
        return 0;
    }
    if (rate == 0) {
        error = "its sample rate is 0";
        return 0;
    }
    // Together with the check on bits, this keeps frame_bytes from being 0 in the division below.
    if (channels == 0) {
        error = "it has no channels";
        return 0;
    }
    if (channels > WAV_MAX_CHANNELS) {
        error = "it has " + std::to_string(channels) + " channels; a recording has at most " +
                std::to_string(WAV_MAX_CHANNELS);
        return 0;
    }
    format.rate = rate;
    format.channels = channels;
    format.bits = bits;
    format.floating = floating ? 1 : 0;
    format.frame_bytes = channels * (bits / 8);
    format.data_offset = data_offset;
    // A trailing partial frame is dropped: 1001 bytes of 4-byte frames count as 250.
    format.frames = data_bytes / format.frame_bytes;
    return 1;
}


int wav_read_format(FILE* file, WavFormat& format, std::string& error) {
    format = WavFormat{};
    if (!file || std::fseek(file, 0, SEEK_END) != 0) {
        error = "it cannot be read";
        return 0;
    }
    const long end = std::ftell(file);
    // A failed ftell gives -1 and counts as an empty file, which wav_parse refuses.
    const uint64_t file_size = end > 0 ? static_cast<uint64_t>(end) : 0;
    // The chunks before the samples are read, as much of the file's start as they take.
    std::vector<uint8_t> head;
    uint64_t want = file_size < 65536 ? file_size : 65536;
    for (;;) {
        head.resize(static_cast<size_t>(want));
        if (std::fseek(file, 0, SEEK_SET) != 0 ||
            std::fread(head.data(), 1, head.size(), file) != head.size()) {
            error = "it cannot be read";
            return 0;
        }
        uint64_t needed = 0;
        // The parser keeps nothing between calls, so each round starts again from the file's first
        // byte.
        const int ok = wav_parse(head.data(), head.size(), file_size, format, error, &needed);
        if (ok != WAV_MORE) return ok;
        if (needed > WAV_MAX_HEADER_BYTES) {
            error = "its samples do not start within its first 64 MiB";
            return 0;
        }
        // At least doubling keeps the rereads few: if 65536 bytes fall short and 70000 are needed,
        // 131072 are read next, or the whole file if it is smaller.
        want = std::min<uint64_t>(std::max(needed, 2 * want), file_size);
    }
}
