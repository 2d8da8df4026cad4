// Decoding recordings as the ROM reads them.
#include "media/tape_decode.h"

#include <cstdio>

#include "host/host.h"
#include "media/cas.h"
#include "media/tape.h"
#include "media/tape_level.h"
#include "media/user_file.h"

namespace {

// The ROM's bit reader, in processor cycles at the standard clock.
constexpr double rom_clock_hz = 2216750;
// The two times become sample counts in tape_decoder_start. At 44100 samples per second they are
// 1431 * 44100 / 2216750, about 28.47 samples, and 88 * 44100 / 2216750, about 1.75.
constexpr double rom_sample_cycles = 1431;
constexpr double rom_dead_cycles = 88;
constexpr uint32_t rom_leader_matches = 128;
// Nothing the machine loads is longer than its address space.
constexpr uint32_t max_program_bytes = 0x10000 + 0x2000;

// Hunt goes to Sync once the leader has been matched often enough, Sync to Data at the sync byte,
// and finish_program leads back to Hunt. Nothing leaves Sync but a sync byte.
enum Phase { Hunt, Sync, Data };
// The parts of a machine-code program after its kind byte.
enum Part { Name, Marker, Count, AddressLow, AddressHigh, Block, Checksum, EntryLow, EntryHigh };

// The pattern is complemented after each match, so in an unbroken run of alternating bits every
// further bit matches again. A bit that does not fit leaves the count and the pattern as they are,
// so the matches need not be consecutive.
void start_hunt(TapeDecoder& d) {
    d.phase = Hunt;
    d.pattern = 0xAA;
    d.matches = rom_leader_matches;
}

// The program is moved out and replaced by an empty one before the hunt starts again, so one
// recording can yield several. A program limit of 0 means no limit; header_only stops after the
// first.
void finish_program(TapeDecoder& d, bool complete) {
    d.program.complete = complete;
    d.out.programs.push_back(std::move(d.program));
    d.program = TapeProgram{};
    start_hunt(d);
    if (d.limits.programs && d.out.programs.size() >= d.limits.programs) d.done = true;
    if (d.limits.header_only) d.done = true;
}

// One step of the machine-code format for each byte. After the name the parts loop from Marker
// through Checksum, one round per block, until the end mark leads to the entry address.
void system_byte(TapeDecoder& d, uint8_t b) {
    TapeProgram& p = d.program;
    switch (d.part) {
    case Name:
        p.name += static_cast<char>(b);
        if (--d.left == 0) d.part = Marker;
        break;
    case Marker:
        if (b == CAS_BLOCK) {
            d.part = Count;
        } else if (b == CAS_END) {
            d.part = EntryLow;
        } else if (++d.skipped > max_program_bytes) {
            finish_program(d, false); // the ROM skips such bytes; this is no program
        }
        break;
    case Count:
        // A count byte of 0 stands for a full block of 256 bytes.
        d.left = b ? b : 256;
        d.part = AddressLow;
        break;
    case AddressLow:
        d.address = b;
        d.part = AddressHigh;
        break;
    case AddressHigh:
        d.address = static_cast<uint16_t>(d.address | (b << 8));
        // The checksum covers the address bytes as well as the data, modulo 256: a block at 4310h
        // starts with 43h + 10h = 53h.
        d.sum = static_cast<uint8_t>((d.address & 0xFF) + (d.address >> 8));
        d.part = Block;
        break;
    case Block:
        d.sum = static_cast<uint8_t>(d.sum + b);
        if (--d.left == 0) d.part = Checksum;
        break;
    case Checksum:
        ++p.blocks;
        // The old value of bad_blocks is tested, so first_bad keeps the address of the first bad
        // block only. A wrong checksum does not end the program; decoding goes on at the next
        // marker.
        if (b != d.sum && p.bad_blocks++ == 0) p.first_bad = d.address;
        d.part = Marker;
        break;
    case EntryLow:
        p.entry = b;
        d.part = EntryHigh;
        break;
    case EntryHigh:
        p.entry = static_cast<uint16_t>(p.entry | (b << 8));
        finish_program(d, true);
        break;
    }
}

// A byte after the sync byte.
void program_byte(TapeDecoder& d, uint8_t b) {
    TapeProgram& p = d.program;
    p.cas.push_back(b);
    const size_t after_sync = p.cas.size() - d.sync_end; // bytes since the sync byte
    if (after_sync == 1) {
        p.kind = b == CAS_SYSTEM ? CAS_KIND_SYSTEM : CAS_KIND_BASIC;
        if (p.kind == CAS_KIND_BASIC) p.name = std::string(1, static_cast<char>(b));
        d.part = Name;
        // The name takes bytes 2 to 7 after the sync byte, so byte 8 is the first that can be a
        // marker. This is the byte the test below uses to tell the two kinds apart.
        d.left = 6;
        d.zeros = 0;
        return;
    }
    // Machine code or BASIC under the name "U": machine code has a block or the end mark
    // after its six-character name, as the kind of a CAS image is told.
    if (p.kind == CAS_KIND_SYSTEM && after_sync == 8 && b != CAS_BLOCK && b != CAS_END) {
        p.kind = CAS_KIND_BASIC;
        p.name = "U";
    }
    // BASIC ends with three zero bytes in a row after the name.
    d.zeros = b == 0 ? d.zeros + 1 : 0;
    // Zeros are counted for machine code too, because byte 8 can still turn the program into
    // BASIC. With zeros at bytes 6, 7 and 8, the third both changes the kind and ends the program.
    if (p.kind == CAS_KIND_SYSTEM) {
        system_byte(d, b);
    } else if (d.zeros == 3) {
        finish_program(d, true);
        return;
    }
    if (d.done) return;
    if (after_sync > max_program_bytes) {
        finish_program(d, false);
        return;
    }
    // At byte 8 the kind is settled and the name is known. The program is put out as incomplete
    // although nothing may be wrong with the recording.
    if (d.limits.header_only && after_sync >= 8) finish_program(d, false); // enough to tell
}

// Takes one recovered bit, most significant first. The shift register finds the leader and the
// sync byte at any bit position; only after the sync byte are bits grouped into bytes.
void take_bit(TapeDecoder& d, uint8_t bit) {
    // The leader's length: how many bits in a row differ from the one before.
    uint32_t run = bit != d.last_bit ? d.alternating[0] + 1 : 1;
    // Moved from the top down so that no value is overwritten before it is copied. Entry 8 is then
    // the run as it stood eight bits ago, just before a sync byte that ends now.
    for (int i = 8; i > 0; --i) d.alternating[i] = d.alternating[i - 1];
    d.alternating[0] = run;
    d.last_bit = bit;
    d.shift = static_cast<uint8_t>((d.shift << 1) | bit);
    switch (d.phase) {
    case Hunt:
        if (d.shift == d.pattern) {
            d.pattern = static_cast<uint8_t>(~d.pattern);
            if (--d.matches == 0) d.phase = Sync;
        }
        break;
    case Sync:
        if (d.shift == CAS_SYNC) {
            // The leader's bits end where the sync byte's eight begin; its bytes are the
            // nearest whole number of them (a bit or two is lost where a recording starts).
            uint32_t leader = (d.alternating[8] + 4) / 8;
            // A run of 2046 bits gives (2046 + 4) / 8 = 256 leader bytes. At least one is written,
            // and sync_end then marks where the program's own bytes begin, here at 257.
            d.program = TapeProgram{};
            d.program.cas.assign(leader ? leader : 1, CAS_LEADER);
            d.program.cas.push_back(CAS_SYNC);
            d.program.seconds = d.rate > 0 ? static_cast<double>(d.clock) / d.rate : 0;
            d.sync_end = static_cast<uint32_t>(d.program.cas.size());
            d.byte_bits = 0;
            d.phase = Data;
        }
        break;
    case Data:
        d.byte = static_cast<uint8_t>((d.byte << 1) | bit);
        if (++d.byte_bits == 8) {
            d.byte_bits = 0;
            program_byte(d, d.byte);
        }
        break;
    }
}

} // namespace

void tape_decoder_start(TapeDecoder& d, uint32_t rate, const TapeDecodeLimits& limits) {
    d = TapeDecoder{};
    d.rate = rate;
    d.sample_delay = rom_sample_cycles * rate / rom_clock_hz;
    d.dead_time = rom_dead_cycles * rate / rom_clock_hz;
    d.limits = limits;
    start_hunt(d);
}

// A cell starts at a clock change. Changes up to sample_delay after it only flip the parity; the
// first later one closes the cell with that parity as its bit and is normally the next clock.
// Ticks must not run backwards, as the difference is unsigned.
void tape_decoder_edge(TapeDecoder& d, uint64_t tick) {
    if (d.done) return;
    if (!d.have_clock) {
        d.have_clock = true;
        d.clock = tick;
        d.parity = 0;
        return;
    }
    const double since = static_cast<double>(tick - d.clock);
    if (since <= d.sample_delay) {
        d.parity ^= 1; // a change before the look: the bit is 1 when their number is odd
        return;
    }
    take_bit(d, d.parity);
    // At 44100 samples per second a change 29 or 30 samples after the clock falls in this gap,
    // while one at 31 starts the next cell. The bit has been taken in either case.
    if (since <= d.sample_delay + d.dead_time) {
        d.have_clock = false; // not seen: the next change starts the next cell
        return;
    }
    d.clock = tick;
    d.parity = 0;
}

// The last cell has no clock change after it to close it, so its bit is taken here if the look was
// already due. A program under way is kept as incomplete if at least one byte followed its sync
// byte.
void tape_decoder_end(TapeDecoder& d, uint64_t tick) {
    if (!d.done && d.have_clock && static_cast<double>(tick - d.clock) > d.sample_delay)
        take_bit(d, d.parity);
    d.have_clock = false;
    if (!d.done && d.phase == Data && !d.program.cas.empty() && d.program.cas.size() > d.sync_end)
        finish_program(d, false);
    d.out.seconds = d.rate > 0 ? static_cast<double>(tick) / d.rate : 0;
}

namespace {

// Samples through the comparator into the decoder, the changes of level timed by position.
struct SampleFeed {
    TapeLevel comparator;
    TapeDecoder decoder;
    uint8_t bit = 0;
    // Position of the next chunk's first sample, so that ticks run on across chunks.
    uint64_t pos = 0;
};

void feed_start(SampleFeed& f, uint32_t rate, uint32_t bits, int level, const TapeDecodeLimits& limits) {
    tape_level_start(f.comparator, rate, bits, level);
    tape_decoder_start(f.decoder, rate, limits);
    // Starting from the comparator's own level keeps the first sample from counting as a change
    // merely because the bit began at 0.
    f.bit = f.comparator.bit;
    f.pos = 0;
}

// Samples go through the comparator one at a time so that each change gets its exact position. The
// position moves on by the whole chunk even if the decoder finishes inside it, so the reported
// length includes that chunk.
void feed(SampleFeed& f, const int32_t* samples, size_t n) {
    for (size_t i = 0; i < n && !f.decoder.done; ++i) {
        uint8_t now = tape_level_feed(f.comparator, &samples[i], 1);
        if (now != f.bit) {
            f.bit = now;
            tape_decoder_edge(f.decoder, f.pos + i);
        }
    }
    f.pos += n;
}

int feed_end(SampleFeed& f, TapeDecoding& out) {
    tape_decoder_end(f.decoder, f.pos);
    out = std::move(f.decoder.out);
    return out.programs.empty() ? 0 : 1;
}

// The number of frames to decode: 10 seconds at 44100 give at most 441000. A limit of 0 or less
// means the whole recording.
uint64_t decode_end(uint64_t frames, uint32_t rate, const TapeDecodeLimits& limits) {
    if (limits.max_seconds > 0) {
        uint64_t most = static_cast<uint64_t>(limits.max_seconds * rate);
        if (most < frames) return most;
    }
    return frames;
}

} // namespace

int tape_decode(TapeSource& src, int level, TapeDecoding& out, const TapeDecodeLimits& limits) {
    SampleFeed f;
    feed_start(f, src.rate, src.bits, level, limits);
    const uint64_t end = decode_end(src.frames, src.rate, limits);
    std::vector<int32_t> buffer(4096);
    while (f.pos < end && !f.decoder.done) {
        size_t want = end - f.pos < buffer.size() ? static_cast<size_t>(end - f.pos) : buffer.size();
        size_t got = tape_source_read(src, f.pos, buffer.data(), want);
        // The source can deliver fewer frames than it announced; without this the loop would never
        // end.
        if (got == 0) break;
        feed(f, buffer.data(), got);
    }
    return feed_end(f, out);
}

int tape_decode_samples(const int32_t* samples, size_t n, uint32_t rate, int level,
                        TapeDecoding& out, const TapeDecodeLimits& limits) {
    SampleFeed f;
    // The samples are taken to be on a 16-bit scale.
    feed_start(f, rate, 16, level, limits);
    feed(f, samples, static_cast<size_t>(decode_end(n, rate, limits)));
    return feed_end(f, out);
}

std::vector<uint8_t> tape_decoding_cas(const TapeDecoding& found) {
    std::vector<uint8_t> cas;
    for (const TapeProgram& p : found.programs) cas.insert(cas.end(), p.cas.begin(), p.cas.end());
    return cas;
}

// The name comes straight from the tape, so bytes outside printable ASCII are shown as question
// marks.
std::string tape_program_title(const TapeProgram& p) {
    std::string name;
    for (char c : p.name) name += (c >= 0x20 && c < 0x7F) ? c : '?';
    return std::string(p.kind == CAS_KIND_SYSTEM ? "machine-code" : "BASIC") + " program \"" +
           name + "\"";
}

std::string tape_program_summary(const TapeProgram& p) {
    const char* cut = p.complete ? "" : "; the recording ends inside it";
    char text[160];
    if (p.kind == CAS_KIND_SYSTEM) {
        char checks[80];
        if (p.bad_blocks)
            std::snprintf(checks, sizeof checks, "%u of them with a wrong checksum, the first at %04Xh",
                          p.bad_blocks, p.first_bad);
        else
            std::snprintf(checks, sizeof checks, "checksums correct");
        std::snprintf(text, sizeof text, " (%u block%s, %s%s)", p.blocks, p.blocks == 1 ? "" : "s",
                      checks, cut);
    } else {
        // The size includes the rebuilt leader and the sync byte, not just the program.
        std::snprintf(text, sizeof text, " (%zu bytes, no checksum on tape%s)", p.cas.size(), cut);
    }
    return tape_program_title(p) + text;
}

// Answers 1 only when every program is complete with correct checksums. A damaged recording is
// still written, so 0 does not mean that there is no file.
int tape_save_cas(const char* in, const char* out) {
    if (!in || !*in || !out || !*out) return 0;
    TapeSource src;
    if (!tape_source_open_or_report(src, in)) return 0;
    TapeDecoding found;
    tape_decode(src, tape_get_compare_level(), found, {});
    tape_source_close(src);
    if (found.programs.empty()) {
        StatusBarText("No program in the machine's tape format found in %s; nothing written.", in);
        return 0;
    }
    std::vector<uint8_t> cas = tape_decoding_cas(found);
    std::string why;
    if (!user_file_save(out, cas.data(), cas.size(), why)) {
        StatusBarFailure("Error saving CAS file %s: %s", out, why.c_str());
        return 0;
    }
    std::string what;
    bool whole = true;
    for (const TapeProgram& p : found.programs) {
        what += (what.empty() ? "" : "; ") + tape_program_summary(p);
        // BASIC has no checksums and its bad_blocks stays 0, so only its completeness counts here.
        whole = whole && p.complete && p.bad_blocks == 0;
    }
    StatusBarText("CAS file saved: %s: %s%s", out, what.c_str(),
                  whole ? "" : ". Part of it is damaged on the recording");
    return whole ? 1 : 0;
}
