// SPDX-License-Identifier: GPL-3.0-or-later
// TZX tapes.
#include "media/tzx.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "media/byte_order.h"

namespace {

// Eight bytes are compared, without the terminating zero that the array also holds.
const char signature[] = "ZXTape!\x1A";
// The signature takes bytes 0 to 7 and the version bytes 8 and 9, so the first block starts at
// offset 10.
constexpr size_t header_size = 10;
constexpr uint32_t ms_tstates = TZX_CLOCK_HZ / 1000;
// A CSW block's pulses, inflated, take no more than this.
constexpr size_t max_csw_bytes = 64u << 20;

// The ROM-loader timings of the standard speed data block, in T-states.
constexpr uint32_t std_pilot = 2168, std_sync1 = 667, std_sync2 = 735;
// Each is the length of one pulse, and a bit is two equal pulses: a 0 takes 2 * 855 = 1710
// T-states, a 1 takes 3420.
constexpr uint32_t std_zero = 855, std_one = 1710;
// These two count pulses, not T-states: a header's pilot lasts 8063 * 2168 = 17480584 T-states.
constexpr uint32_t std_pilot_header = 8063, std_pilot_data = 3223;

std::string block_name(uint8_t id, size_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "block %02Xh at offset %zu", id, offset);
    return text;
}

// Bit 0 is the top bit of the byte at `offset`; bit 10 is in the next byte, shifted down by 7 - 2
// = 5. Nothing here checks the range, so i has to stay below the bit count worked out when the
// tape was parsed.
uint8_t data_bit(const uint8_t* b, uint32_t offset, uint64_t i) { return (b[offset + i / 8] >> (7 - i % 8)) & 1; }

// A generalized data block's data symbol `i`: its bits in the stream, most significant first.
uint32_t general_symbol(const uint8_t* b, const TzxGeneral& g, uint64_t i) {
    // Symbols are packed without padding and may straddle bytes: with 3 bits each, symbol 2 is
    // bits 6, 7 and 8. An alphabet of one symbol has 0 bits, reads nothing and gives symbol 0.
    uint32_t v = 0;
    for (uint32_t k = 0; k < g.data_bits; ++k) v = (v << 1) | data_bit(b, g.data_stream, i * g.data_bits + k);
    return v;
}

// The level a symbol's flags give at its start, from the level before it.
uint8_t symbol_start(uint8_t flags, uint8_t level) {
    // Only the low two bits count: 0 makes an edge, 1 carries the level on, 2 forces low and 3
    // forces high.
    switch (flags & 3) {
    case 0: return level ^ 1;
    case 1: return level;
    case 2: return 0;
    default: return 1;
    }
}

// The T-states of a symbol: the sum of its pulses up to the first of no length.
uint64_t symbol_length(const uint8_t* def, uint32_t pulses) {
    // A definition is a flags byte followed by two bytes for each pulse, hence the offset of 1 and
    // the 1 + 2 * pulses bytes by which callers step from one symbol to the next.
    uint64_t t = 0;
    for (uint32_t p = 0; p < pulses; ++p) {
        const uint32_t len = le16(def + 1 + 2 * p);
        if (len == 0) break;
        t += len;
    }
    return t;
}

// Appends segments to the tape and keeps its total length in step. What lies inside a loop is
// summed apart, since it can be multiplied by the passes only when the loop closes. One set of
// loop fields is enough because tzx_parse refuses nested loops.
struct Builder {
    TzxTape& tape;
    bool in_loop = false;
    uint64_t loop_length = 0;
    uint64_t loop_count = 0;

    // Must give the same total that tzx_next_run hands out run by run, or positions on the tape
    // would drift from its stated length. It reads the tape's tables without range checks, so the
    // parser has to check a block's extent before adding its segment.
    uint64_t length_of(const TzxSegment& s) const {
        const uint8_t* b = tape.bytes.data();
        switch (s.kind) {
        case TzxSegment::Tone: return s.count * s.length;
        case TzxSegment::Direct: return s.count * s.length;
        case TzxSegment::Pause: return s.length;
        case TzxSegment::Pulses: {
            uint64_t t = 0;
            for (uint64_t i = 0; i < s.count; ++i) t += le16(b + s.offset + 2 * i);
            return t;
        }
        case TzxSegment::Data: {
            uint64_t t = 0;
            for (uint64_t i = 0; i < s.count; ++i) t += 2ull * (data_bit(b, s.offset, i) ? s.one : s.zero);
            return t;
        }
        case TzxSegment::Csw: {
            uint64_t n = 0;
            for (uint64_t i = 0; i < s.count; ++i) n += tape.csw[s.offset + i];
            // The samples are summed before the conversion, so the division rounds once for the
            // whole block; tzx_next_run rounds from the block's start too and reaches the same
            // total.
            return n * TZX_CLOCK_HZ / s.length;
        }
        case TzxSegment::General: {
            const TzxGeneral& g = tape.generals[s.offset];
            uint64_t t = 0;
            for (uint32_t i = 0; i < g.pilot_count; ++i) {
                // A pilot entry is three bytes: the symbol, then how often it repeats.
                const uint8_t* e = b + g.pilot_stream + 3 * i;
                t += le16(e + 1) * symbol_length(b + g.pilot_symbols + e[0] * (1 + 2 * g.pilot_pulses), g.pilot_pulses);
            }
            for (uint64_t i = 0; i < g.data_count; ++i)
                t += symbol_length(b + g.data_symbols + general_symbol(b, g, i) * (1 + 2 * g.data_pulses),
                                   g.data_pulses);
            return t;
        }
        default: return 0;
        }
    }
    void add(const TzxSegment& s) {
        // An empty segment would play nothing, yet tzx_parse would count it as signal and accept a
        // tape that holds none.
        if ((s.kind == TzxSegment::Tone || s.kind == TzxSegment::Pulses || s.kind == TzxSegment::Data ||
             s.kind == TzxSegment::Direct || s.kind == TzxSegment::Csw) &&
            s.count == 0)
            return;
        // A pause ends with the level low even when it takes no time, so one of length 0 has to be
        // left out to leave the level alone.
        if (s.kind == TzxSegment::Pause && s.length == 0) return;
        // Bits whose two pulses have no length change nothing.
        if (s.kind == TzxSegment::Data && s.zero == 0 && s.one == 0) return;
        tape.segments.push_back(s);
        // Measured after the tables it refers to are in place: pulses in tape.csw, generalized
        // blocks in tape.generals.
        const uint64_t t = length_of(s);
        if (in_loop)
            loop_length += t;
        else
            tape.length += t;
    }
    void tone(uint32_t length, uint32_t count) { add({TzxSegment::Tone, 0, 0, count, length, 0, 0}); }
    void pause_ms(uint32_t ms) {
        if (ms) add({TzxSegment::Pause, 0, 0, 0, ms * ms_tstates, 0, 0});
    }
    // `bytes` data bytes at `offset`, of which the last has `used` bits (1..8).
    void data(uint32_t offset, uint32_t bytes, uint32_t used, uint32_t zero, uint32_t one) {
        // Without this, bytes - 1 below would wrap around. With 3 bytes of which the last has 5
        // bits, the count is 8 * 2 + 5 = 21 bits.
        if (bytes == 0) return;
        add({TzxSegment::Data, 0, offset, 8ull * (bytes - 1) + used, 0, zero, one});
    }
    void loop_start(uint64_t count) {
        // Loop marks take no time and go straight into the list, past add().
        tape.segments.push_back({TzxSegment::LoopStart, 0, 0, count, 0, 0, 0});
        in_loop = true;
        loop_length = 0;
        // A count of 0 is one pass, as in tzx_next_run, which plays the body once before it looks
        // at the passes left.
        loop_count = count ? count : 1;
    }
    void loop_end() {
        if (!in_loop) return; // an end without a start: nothing to repeat
        tape.segments.push_back({TzxSegment::LoopEnd, 0, 0, 0, 0, 0, 0});
        // A body of 1000 T-states played 3 times adds 3000.
        tape.length += loop_length * loop_count;
        in_loop = false;
    }
};

// The RLE pulses of a CSW block: each byte a pulse of that many samples, or 0 and the length
// in four bytes.
void csw_pulses(const uint8_t* p, size_t n, std::vector<uint32_t>& out) {
    // The bytes 05 00 2C 01 00 00 give two pulses, of 5 and 300 samples. A long form with fewer
    // than four length bytes left ends the list, and the pulses before it are kept.
    for (size_t i = 0; i < n;) {
        if (p[i]) {
            out.push_back(p[i++]);
        } else if (i + 5 <= n) {
            out.push_back(le32(p + i + 1));
            i += 5;
        } else {
            break;
        }
    }
}

// Unpacks a zlib stream, appending to `out`. True only if the stream reached its own end; on false
// `out` may hold a part of it.
bool inflate_all(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<uint8_t*>(p);
    z.avail_in = static_cast<uInt>(n);
    uint8_t chunk[16384];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        // Any other result, such as damaged data, ends the loop before this chunk is appended.
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        // Checked after each chunk, so a small stream that swells without end is stopped at most
        // one chunk past the limit. The error code also makes the result false if the stream ended
        // in that very chunk.
        if (out.size() > max_csw_bytes) r = Z_MEM_ERROR;
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) break; // the stream stops short
    }
    // Every way out of the loop passes here, so zlib's state is released on failure too.
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

} // namespace

int tzx_is_tape(const uint8_t* data, size_t size) {
    // The size comes first so that a shorter buffer is not read past its end. The version is not
    // looked at here, so a tape of another version still gets tzx_parse's own message.
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

// Walks the blocks in order. For each it finds the fixed size, then the variable size stored
// within the fixed part, checks both against what is left, and only then turns the block into
// segments. A refusal returns 0 and leaves the tape empty; a tape cut short can still return 1,
// with `incomplete` set.
int tzx_parse(const uint8_t* data, size_t size, TzxTape& tape, std::string& why) {
    tape = TzxTape{};
    if (!data || !tzx_is_tape(data, size)) {
        why = "it is not a TZX tape (no \"ZXTape!\" signature)";
        return 0;
    }
    if (size < header_size) {
        why = "its header is cut short";
        return 0;
    }
    // Byte 8 is the major version and byte 9 the minor; any minor version is accepted.
    if (data[8] != 1) {
        why = "it is TZX version " + std::to_string(data[8]) + "." + std::to_string(data[9]) +
              "; version 1 tapes are read";
        return 0;
    }
    // The tape keeps its own copy because segments hold offsets into it; the caller's buffer is
    // not needed afterwards. `b` stays valid as long as these bytes are not changed.
    tape.bytes.assign(data, data + size);
    const uint8_t* b = tape.bytes.data();
    Builder build{tape};
    size_t pos = header_size;
    // Clears whatever was built so far and returns 0, so callers can write `return fail(...)`.
    auto fail = [&](const std::string& text) {
        tape = TzxTape{};
        why = text;
        return 0;
    };
    while (pos < size) {
        const uint8_t id = b[pos];
        const size_t at = pos;
        // Bytes after the block's ID.
        const size_t left = size - pos - 1;
        const uint8_t* p = b + pos + 1;
        // The fixed part of each block, then its variable length.
        size_t fixed = 0, body = 0;
        // An unknown ID ends the parse with a refusal: without its size there is no telling where
        // the next block starts.
        switch (id) {
        case 0x10: fixed = 4; break;
        case 0x11: fixed = 18; break;
        case 0x12: fixed = 4; break;
        case 0x13: fixed = 1; break;
        case 0x14: fixed = 10; break;
        case 0x15: fixed = 8; break;
        case 0x18: case 0x19: fixed = 4; break;
        case 0x20: fixed = 2; break;
        case 0x21: fixed = 1; break;
        case 0x22: case 0x25: fixed = 0; break;
        case 0x24: fixed = 2; break;
        case 0x2A: case 0x2B: fixed = 4; break;
        case 0x30: fixed = 1; break;
        case 0x31: fixed = 2; break;
        case 0x32: fixed = 2; break;
        case 0x33: fixed = 1; break;
        case 0x34: fixed = 8; break;
        case 0x35: fixed = 20; break;
        case 0x28: fixed = 2; break;
        // 5Ah is the letter Z: where two tapes were joined, the second one's header turns up as a
        // block, and its other 9 bytes are skipped.
        case 0x5A: fixed = 9; break;
        default:
            return fail("it holds a " + block_name(id, at) +
                        ", a kind of block this emulator does not play");
        }
        // Cut short: what came before plays; a data block plays the bits that are there.
        const std::string cut = "its " + block_name(id, at) + " is cut short";
        // Must come before the next switch, which reads the variable length out of the fixed part.
        if (left < fixed) {
            tape.incomplete = cut;
            break;
        }
        switch (id) {
        case 0x10: body = le16(p + 2); break;
        case 0x11: body = le24(p + 15); break;
        case 0x13: body = 2u * p[0]; break;
        case 0x14: body = le24(p + 7); break;
        case 0x15: body = le24(p + 5); break;
        case 0x18: case 0x19: case 0x2A: case 0x2B: body = le32(p); break;
        case 0x21: case 0x30: body = p[0]; break;
        case 0x31: body = p[1]; break;
        case 0x28: case 0x32: body = le16(p); break;
        case 0x33: body = 3u * p[0]; break;
        case 0x35: body = le32(p + 16); break;
        default: break;
        }
        // The check above guarantees left >= fixed, so the subtraction cannot wrap.
        const bool whole = left - fixed >= body;
        // These bodies are plain runs of bits or pulses, so their beginning makes sense alone. The
        // others need their tables or their whole content.
        const bool partial_plays = id == 0x10 || id == 0x11 || id == 0x13 || id == 0x14 || id == 0x15;
        if (!whole && !partial_plays) {
            tape.incomplete = cut;
            break;
        }
        const uint32_t there = static_cast<uint32_t>(whole ? body : left - fixed); // body bytes
        // An offset into tape.bytes, as segments store it, past the ID and the fixed part.
        const uint32_t start = static_cast<uint32_t>(at + 1 + fixed);
        const uint8_t* q = b + start;
        switch (id) {
        case 0x10: {
            // An empty body gets no pilot or sync either, only its pause. The body's first byte
            // chooses the pilot: below 128 the long one of 8063 pulses, otherwise 3223.
            if (there) {
                build.tone(std_pilot, b[start] < 128 ? std_pilot_header : std_pilot_data);
                build.tone(std_sync1, 1);
                build.tone(std_sync2, 1);
                build.data(start, there, 8, std_zero, std_one);
            }
            // In a cut block the signal ends with the data, so no pause follows.
            if (whole) build.pause_ms(le16(p));
            break;
        }
        case 0x11: {
            // Bits used in the last byte: 0 is read as 8 and anything above 8 is held to 8. In a
            // cut block the last byte present is not the block's last, so all 8 of its bits count.
            const uint32_t used = whole && p[12] ? (p[12] > 8 ? 8 : p[12]) : 8;
            build.tone(le16(p), le16(p + 10));
            build.tone(le16(p + 2), 1);
            build.tone(le16(p + 4), 1);
            build.data(start, there, used, le16(p + 6), le16(p + 8));
            if (whole) build.pause_ms(le16(p + 13));
            break;
        }
        case 0x12: build.tone(le16(p), le16(p + 2)); break;
        // Two bytes a pulse; a cut that leaves 5 bytes gives 2 pulses and drops the odd byte.
        case 0x13: build.add({TzxSegment::Pulses, 0, start, there / 2, 0, 0, 0}); break;
        case 0x14: {
            const uint32_t used = whole && p[4] ? (p[4] > 8 ? 8 : p[4]) : 8;
            build.data(start, there, used, le16(p), le16(p + 2));
            if (whole) build.pause_ms(le16(p + 5));
            break;
        }
        case 0x15: {
            const uint32_t used = whole && p[4] ? (p[4] > 8 ? 8 : p[4]) : 8;
            const uint32_t length = le16(p);
            // Samples of no length would hold data that takes no time to play. A block without
            // data bytes passes.
            if (there && length == 0) return fail("its " + block_name(id, at) + " has samples of no length");
            // One bit is one sample: 3 bytes with 4 bits used in the last make 20 samples.
            if (there) build.add({TzxSegment::Direct, 0, start, 8ull * (there - 1) + used, length, 0, 0});
            if (whole) build.pause_ms(le16(p + 2));
            break;
        }
        case 0x18: {
            // pause, samples a second (3 bytes), compression, pulses (4 bytes), the pulses
            if (body < 10) return fail("its " + block_name(id, at) + " is too short for a CSW recording");
            const uint32_t rate = le24(q + 2), kind = q[5];
            if (rate == 0) return fail("its " + block_name(id, at) + " has a sample rate of 0");
            // All CSW blocks share tape.csw; a segment's offset is its first pulse there, not a
            // place in tape.bytes.
            const uint32_t first = static_cast<uint32_t>(tape.csw.size());
            if (kind == 1) {
                csw_pulses(q + 10, body - 10, tape.csw);
            } else if (kind == 2) {
                std::vector<uint8_t> rle;
                if (!inflate_all(q + 10, body - 10, rle))
                    return fail("its " + block_name(id, at) + " holds Z-RLE pulses that do not inflate");
                csw_pulses(rle.data(), rle.size(), tape.csw);
            } else {
                return fail("its " + block_name(id, at) + " has a compression (" + std::to_string(kind) +
                            ") this emulator does not read");
            }
            // The count is what was really decoded, not the figure stored in the block. For this
            // kind `length` carries the sample rate.
            build.add({TzxSegment::Csw, 0, first, tape.csw.size() - first, rate, 0, 0});
            build.pause_ms(le16(q));
            break;
        }
        case 0x19: {
            // pause, pilot symbols (4), their pulses (1), alphabet (1), data symbols (4), their
            // pulses (1), alphabet (1), then the tables and streams
            if (body < 14) return fail("its " + block_name(id, at) + " is too short for generalized data");
            TzxGeneral g;
            const uint8_t* h = q;
            const uint32_t pause = le16(h);
            g.pilot_count = le32(h + 2);
            g.pilot_pulses = h[6];
            // One byte cannot hold 256, so 0 stands for it.
            const uint32_t pilot_alphabet = h[7] ? h[7] : 256;
            g.data_count = le32(h + 8);
            g.data_pulses = h[12];
            g.data_alphabet = h[13] ? h[13] : 256;
            // Becomes the fewest bits that can number the alphabet: 2 symbols need 1 bit, 3 need
            // 2, 256 need 8.
            g.data_bits = 0;
            while ((1u << g.data_bits) < g.data_alphabet) ++g.data_bits;
            // The running offset within the body, in 64 bits because the 32-bit counts of a
            // damaged block could overflow a smaller sum before it is compared with `end`.
            uint64_t o = 14;
            const uint64_t end = body;
            auto table = [&](uint32_t symbols, uint32_t pulses) {
                const uint64_t at_table = o;
                // Reserves a table and returns where it began: 2 symbols of up to 3 pulses take 2
                // * 7 = 14 bytes.
                o += static_cast<uint64_t>(symbols) * (1 + 2ull * pulses);
                return at_table;
            };
            const std::string bad = "its " + block_name(id, at) + " is not a generalized data block";
            if (g.pilot_count) {
                g.pilot_symbols = static_cast<uint32_t>(start + table(pilot_alphabet, g.pilot_pulses));
                g.pilot_stream = static_cast<uint32_t>(start + o);
                o += 3ull * g.pilot_count;
                // The extent is checked before the stream is read, then each symbol against the
                // alphabet. length_of and tzx_next_run index the tables with these symbols and
                // check nothing themselves.
                if (o > end) return fail(bad);
                for (uint32_t i = 0; i < g.pilot_count; ++i)
                    if (b[g.pilot_stream + 3 * i] >= pilot_alphabet) return fail(bad);
            }
            if (g.data_count) {
                g.data_symbols = static_cast<uint32_t>(start + table(g.data_alphabet, g.data_pulses));
                g.data_stream = static_cast<uint32_t>(start + o);
                // The stream is rounded up to whole bytes: 10 symbols of 3 bits are 30 bits, or 4
                // bytes.
                o += (g.data_count * g.data_bits + 7) / 8;
                if (o > end) return fail(bad);
                for (uint64_t i = 0; i < g.data_count; ++i)
                    if (general_symbol(b, g, i) >= g.data_alphabet) return fail(bad);
            }
            if (o > end) return fail(bad);
            // Has to be stored before add(), which measures the segment by looking it up in
            // tape.generals.
            tape.generals.push_back(g);
            TzxSegment s{TzxSegment::General, 0, static_cast<uint32_t>(tape.generals.size() - 1), 1, 0, 0, 0};
            build.add(s);
            build.pause_ms(pause);
            break;
        }
        case 0x20:
            // A pause of 0 here asks for the tape to stop; a segment of its own keeps it apart
            // from a pause, which add() would drop.
            if (le16(p) == 0)
                tape.segments.push_back({TzxSegment::Stop, 0, 0, 0, 0, 0, 0});
            else
                build.pause_ms(le16(p));
            break;
        case 0x24:
            // The builder and the cursor each remember a single loop.
            if (build.in_loop) return fail("its " + block_name(id, at) + " starts a loop inside a loop");
            build.loop_start(le16(p));
            break;
        case 0x25: build.loop_end(); break;
        case 0x2B:
            if (body >= 1) tape.segments.push_back({TzxSegment::Level, static_cast<uint8_t>(q[0] ? 1 : 0), 0, 0, 0, 0, 0});
            break;
        default: break; // information only
        }
        // Only the kinds that play in part get here cut; nothing can follow them.
        if (!whole) {
            tape.incomplete = cut;
            break;
        }
        // A 10h block at offset 10 with 19 data bytes leads to 10 + 1 + 4 + 19 = 34.
        pos = at + 1 + fixed + body;
    }
    if (build.in_loop) build.loop_end(); // a loop the tape never closes plays its passes
    bool signal = false;
    // Anything but loop marks counts, a stop or a set level included.
    for (const TzxSegment& s : tape.segments)
        signal = signal || (s.kind != TzxSegment::LoopStart && s.kind != TzxSegment::LoopEnd);
    if (!signal) {
        const std::string cut = tape.incomplete;
        return fail(cut.empty() ? "it holds no signal" : cut + ", and nothing before it holds a signal");
    }
    // Added last, so that the refusal above can use the bare reason.
    if (!tape.incomplete.empty()) tape.incomplete += "; it plays up to the cut";
    return 1;
}

// Gives the next stretch of constant level, or a stop mark, and moves the cursor past it; 0 at the
// end of the tape. The cursor holds the whole playing state, so the same one has to be passed from
// call to call. Its level carries over from segment to segment, while its other position fields
// start at zero in each.
int tzx_next_run(const TzxTape& tape, TzxCursor& at, TzxRun& run) {
    const uint8_t* b = tape.bytes.data();
    run = TzxRun{};
    while (at.segment < tape.segments.size()) {
        const TzxSegment& s = tape.segments[at.segment];
        // Stays false when the segment has nothing further to give, which moves the cursor to the
        // next one below.
        bool more = false;
        uint64_t t = 0;
        switch (s.kind) {
        case TzxSegment::Tone:
            if ((more = at.index < s.count)) {
                ++at.index;
                // The level flips before the pulse, so every pulse begins with an edge: three
                // pulses after a low level play high, low, high.
                at.level ^= 1;
                t = s.length;
            }
            break;
        case TzxSegment::Pulses:
            if ((more = at.index < s.count)) {
                t = le16(b + s.offset + 2 * at.index);
                ++at.index;
                at.level ^= 1;
            }
            break;
        case TzxSegment::Data:
            // two pulses a bit
            if ((more = at.index < s.count)) {
                t = data_bit(b, s.offset, at.index) ? s.one : s.zero;
                at.level ^= 1;
                // The bit is left only after its second pulse; `half` tells which of the two is
                // due.
                if (at.half) ++at.index;
                at.half ^= 1;
            }
            break;
        case TzxSegment::Direct:
            if ((more = at.index < s.count)) {
                // Samples of one level make one stretch.
                at.level = data_bit(b, s.offset, at.index);
                uint64_t n = 0;
                while (at.index < s.count && data_bit(b, s.offset, at.index) == at.level) {
                    ++at.index;
                    ++n;
                }
                t = n * s.length;
            }
            break;
        case TzxSegment::Csw:
            if ((more = at.index < s.count)) {
                // pulses in samples, placed to the T-state from the block's start
                const uint64_t before = at.samples;
                at.samples += tape.csw[s.offset + at.index];
                ++at.index;
                at.level ^= 1;
                // The difference of two rounded positions, so rounding errors do not add up. At
                // 2.5 T-states a sample, three pulses of one sample last 2, 3 and 2, 7 in all;
                // rounded one by one they would make 6.
                t = at.samples * TZX_CLOCK_HZ / s.length - before * TZX_CLOCK_HZ / s.length;
            }
            break;
        case TzxSegment::General: {
            const TzxGeneral& g = tape.generals[s.offset];
            // Each turn yields a pulse, or finishes a symbol or entry and tries again. Phase 0
            // plays the pilot entries, phase 1 the data symbols.
            while (!more) {
                const uint8_t* def;
                uint32_t pulses;
                uint32_t repeats = 1;
                if (at.phase == 0) {
                    if (at.index >= g.pilot_count) {
                        at.phase = 1;
                        // `index` counts pilot entries first and data symbols next, so it starts
                        // over.
                        at.index = at.repeat = at.pulse = 0;
                        continue;
                    }
                    const uint8_t* e = b + g.pilot_stream + 3 * at.index;
                    repeats = le16(e + 1);
                    // Also passes over an entry whose repeat count is 0.
                    if (at.repeat >= repeats) {
                        ++at.index;
                        at.repeat = at.pulse = 0;
                        continue;
                    }
                    pulses = g.pilot_pulses;
                    def = b + g.pilot_symbols + e[0] * (1 + 2 * pulses);
                } else {
                    // Leaves with `more` false: the block is done.
                    if (at.index >= g.data_count) break;
                    pulses = g.data_pulses;
                    def = b + g.data_symbols + general_symbol(b, g, at.index) * (1 + 2 * pulses);
                }
                // A symbol that uses all its pulses has no closing zero in its table, so the place
                // after the last one is taken as zero.
                const uint32_t len = at.pulse < pulses ? le16(def + 1 + 2 * at.pulse) : 0;
                if (at.pulse == 0) {
                    if (len == 0 && at.phase == 0) {
                        // A symbol without pulses repeated: its level changes, all at once.
                        const uint32_t n = repeats - at.repeat;
                        // Flipping an even number of times changes nothing, so only an odd count
                        // flips once: 5 repeats flip, 4 do not. The other flags give the same
                        // level however often they are applied.
                        for (uint32_t k = 0; k < ((def[0] & 3) == 0 ? n % 2 : (n ? 1u : 0u)); ++k)
                            at.level = symbol_start(def[0], at.level);
                        // Marks the entry as used up; the next turn moves on to the following one.
                        at.repeat = repeats;
                        continue;
                    }
                    // Only a symbol's first pulse obeys its flags; the later ones simply
                    // alternate.
                    at.level = symbol_start(def[0], at.level);
                } else if (len) {
                    at.level ^= 1;
                }
                if (len == 0) {
                    // the symbol is done
                    at.pulse = 0;
                    if (at.phase == 0)
                        ++at.repeat;
                    else
                        ++at.index;
                    continue;
                }
                ++at.pulse;
                t = len;
                more = true;
            }
            break;
        }
        case TzxSegment::Pause:
            // a millisecond at the level the signal had, then low
            if ((more = at.index < 2)) {
                // A pause of 5 ms gives 1 ms at the old level and 4 ms low. One of 1 ms or less
                // has a second part of no length, which still leaves the level low for what
                // follows.
                if (at.index++ == 0) {
                    t = s.length < ms_tstates ? s.length : ms_tstates;
                } else {
                    at.level = 0;
                    t = s.length - (s.length < ms_tstates ? s.length : ms_tstates);
                }
            }
            break;
        case TzxSegment::Level: at.level = s.level; break;
        case TzxSegment::Stop:
            // The segment is not left yet: `index` records that the stop was reported, so the next
            // call passes over it instead of stopping again.
            if (at.index == 0) {
                at.index = 1;
                run.stop = 1;
                run.level = at.level;
                return 1;
            }
            break;
        case TzxSegment::LoopStart:
            at.loop_start = at.segment + 1;
            // Passes still to come after the first: a count of 3 leaves 2.
            at.loop_left = s.count > 1 ? s.count - 1 : 0;
            break;
        case TzxSegment::LoopEnd:
            if (at.loop_left > 0) {
                --at.loop_left;
                // Goes back to the first segment of the body with a fresh position but the present
                // level, so a body with an odd number of edges plays inverted on the next pass.
                // The `continue` keeps the step to the next segment from being taken.
                at.segment = at.loop_start;
                at.index = 0;
                at.half = at.phase = 0;
                at.repeat = at.pulse = 0;
                at.samples = 0;
                continue;
            }
            break;
        }
        if (!more) {
            ++at.segment;
            at.index = 0;
            at.half = at.phase = 0;
            at.repeat = at.pulse = 0;
            at.samples = 0;
            continue;
        }
        // The flipped level stays in the cursor, so the next pulse flips it back and joins the
        // stretch before as a separate run of the same level.
        if (t == 0) continue; // a pulse of no length changes the level only
        run.length = t;
        run.level = at.level;
        return 1;
    }
    return 0;
}
