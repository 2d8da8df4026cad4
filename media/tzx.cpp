// TZX tapes.
#include "media/tzx.h"

#include <cstdio>
#include <cstring>

#include "media/byte_order.h"

namespace {

const char signature[] = "ZXTape!\x1A";
constexpr size_t header_size = 10;
constexpr uint32_t ms_tstates = TZX_CLOCK_HZ / 1000;

// The ROM-loader timings of the standard speed data block, in T-states.
constexpr uint32_t std_pilot = 2168, std_sync1 = 667, std_sync2 = 735;
constexpr uint32_t std_zero = 855, std_one = 1710;
constexpr uint32_t std_pilot_header = 8063, std_pilot_data = 3223;


std::string block_name(uint8_t id, size_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "block %02Xh at offset %zu", id, offset);
    return text;
}

struct Builder {
    TzxTape& tape;
    void add(const TzxSegment& s) {
        if (s.kind != TzxSegment::Pause && s.count == 0) return;
        if (s.kind == TzxSegment::Pause && s.length == 0) return;
        tape.segments.push_back(s);
        switch (s.kind) {
        case TzxSegment::Tone: tape.length += s.count * s.length; break;
        case TzxSegment::Direct:
            tape.length += s.count * s.length;
            if (!tape.sample_rate && s.length)
                tape.sample_rate = (TZX_CLOCK_HZ + s.length / 2) / s.length;
            break;
        case TzxSegment::Pause: tape.length += s.length; break;
        case TzxSegment::Pulses:
            for (uint64_t i = 0; i < s.count; ++i) tape.length += le16(&tape.bytes[s.offset + 2 * i]);
            break;
        case TzxSegment::Data:
            for (uint64_t i = 0; i < s.count; ++i) {
                bool one = (tape.bytes[s.offset + i / 8] >> (7 - i % 8)) & 1;
                tape.length += 2ull * (one ? s.one : s.zero);
            }
            break;
        }
    }
    void tone(uint32_t length, uint32_t count) { add({TzxSegment::Tone, 0, count, length, 0, 0}); }
    void pause_ms(uint32_t ms) { add({TzxSegment::Pause, 0, 0, ms * ms_tstates, 0, 0}); }
    // `bytes` data bytes at `offset`, of which the last has `used` bits (1..8).
    void data(uint32_t offset, uint32_t bytes, uint32_t used, uint32_t zero, uint32_t one) {
        if (bytes == 0) return;
        uint64_t bits = 8ull * (bytes - 1) + used;
        add({TzxSegment::Data, offset, bits, 0, zero, one});
    }
};

} // namespace

int tzx_is_tape(const uint8_t* data, size_t size) {
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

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
    if (data[8] != 1) {
        why = "it is TZX version " + std::to_string(data[8]) + "." + std::to_string(data[9]) +
              "; version 1 tapes are read";
        return 0;
    }
    tape.bytes.assign(data, data + size);
    const uint8_t* b = tape.bytes.data();
    Builder build{tape};
    size_t pos = header_size;
    auto fail = [&](const std::string& text) {
        tape = TzxTape{};
        why = text;
        return 0;
    };
    while (pos < size) {
        const uint8_t id = b[pos];
        const size_t at = pos;
        const size_t left = size - pos - 1;
        const uint8_t* p = b + pos + 1;
        // The fixed part of each block, then its variable length.
        size_t fixed = 0, body = 0;
        switch (id) {
        case 0x10: fixed = 4; break;
        case 0x11: fixed = 18; break;
        case 0x12: fixed = 4; break;
        case 0x13: fixed = 1; break;
        case 0x14: fixed = 10; break;
        case 0x15: fixed = 8; break;
        case 0x20: fixed = 2; break;
        case 0x21: fixed = 1; break;
        case 0x22: fixed = 0; break;
        case 0x30: fixed = 1; break;
        case 0x32: fixed = 2; break;
        case 0x5A: fixed = 9; break;
        default:
            return fail("it holds a " + block_name(id, at) +
                        ", a kind of block this emulator does not play");
        }
        if (left < fixed) return fail("its " + block_name(id, at) + " is cut short");
        switch (id) {
        case 0x10: body = le16(p + 2); break;
        case 0x11: body = le24(p + 15); break;
        case 0x13: body = 2u * p[0]; break;
        case 0x14: body = le24(p + 7); break;
        case 0x15: body = le24(p + 5); break;
        case 0x21: case 0x30: body = p[0]; break;
        case 0x32: body = le16(p); break;
        default: break;
        }
        if (left - fixed < body) return fail("its " + block_name(id, at) + " is cut short");
        const uint32_t start = static_cast<uint32_t>(at + 1 + fixed);
        switch (id) {
        case 0x10: {
            uint32_t n = le16(p + 2);
            if (n) {
                build.tone(std_pilot, b[start] < 128 ? std_pilot_header : std_pilot_data);
                build.tone(std_sync1, 1);
                build.tone(std_sync2, 1);
                build.data(start, n, 8, std_zero, std_one);
            }
            build.pause_ms(le16(p));
            break;
        }
        case 0x11: {
            uint32_t used = p[12] ? (p[12] > 8 ? 8 : p[12]) : 8;
            build.tone(le16(p), le16(p + 10));
            build.tone(le16(p + 2), 1);
            build.tone(le16(p + 4), 1);
            build.data(start, le24(p + 15), used, le16(p + 6), le16(p + 8));
            build.pause_ms(le16(p + 13));
            break;
        }
        case 0x12: build.tone(le16(p), le16(p + 2)); break;
        case 0x13: build.add({TzxSegment::Pulses, start, p[0], 0, 0, 0}); break;
        case 0x14: {
            uint32_t used = p[4] ? (p[4] > 8 ? 8 : p[4]) : 8;
            build.data(start, le24(p + 7), used, le16(p), le16(p + 2));
            build.pause_ms(le16(p + 5));
            break;
        }
        case 0x15: {
            uint32_t n = le24(p + 5), used = p[4] ? (p[4] > 8 ? 8 : p[4]) : 8;
            uint32_t length = le16(p);
            if (n && length == 0) return fail("its " + block_name(id, at) + " has samples of no length");
            if (n) build.add({TzxSegment::Direct, start, 8ull * (n - 1) + used, length, 0, 0});
            build.pause_ms(le16(p + 2));
            break;
        }
        case 0x20: build.pause_ms(le16(p)); break;
        default: break; // information only
        }
        pos = at + 1 + fixed + body;
    }
    if (tape.segments.empty()) return fail("it holds no signal");
    if (!tape.sample_rate) tape.sample_rate = 44100;
    return 1;
}

int tzx_next_run(const TzxTape& tape, TzxCursor& at, uint32_t& length, uint8_t& level) {
    const uint8_t* b = tape.bytes.data();
    auto bit = [b](const TzxSegment& s, uint64_t i) -> uint8_t {
        return (b[s.offset + i / 8] >> (7 - i % 8)) & 1;
    };
    while (at.segment < tape.segments.size()) {
        const TzxSegment& s = tape.segments[at.segment];
        bool more = false;
        uint32_t t = 0;
        switch (s.kind) {
        case TzxSegment::Tone:
            if ((more = at.index < s.count)) {
                ++at.index;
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
                t = bit(s, at.index) ? s.one : s.zero;
                at.level ^= 1;
                if (at.half) ++at.index;
                at.half ^= 1;
            }
            break;
        case TzxSegment::Direct:
            if ((more = at.index < s.count)) {
                // Samples of one level make one stretch, as long as it fits in 32 bits.
                at.level = bit(s, at.index);
                const uint64_t limit = 0xFFFFFFFFu / s.length;
                uint64_t n = 0;
                while (at.index < s.count && n < limit && bit(s, at.index) == at.level) {
                    ++at.index;
                    ++n;
                }
                t = static_cast<uint32_t>(n * s.length);
            }
            break;
        case TzxSegment::Pause:
            // a millisecond at the level the signal had, then low
            if ((more = at.index < 2)) {
                if (at.index++ == 0) {
                    t = s.length < ms_tstates ? s.length : ms_tstates;
                } else {
                    at.level = 0;
                    t = s.length - (s.length < ms_tstates ? s.length : ms_tstates);
                }
            }
            break;
        }
        if (!more) {
            ++at.segment;
            at.index = 0;
            at.half = 0;
            continue;
        }
        if (t == 0) continue; // a pulse of no length changes the level only
        length = t;
        level = at.level;
        return 1;
    }
    return 0;
}
