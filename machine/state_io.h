// SPDX-License-Identifier: GPL-3.0-or-later
// The writer and reader of machine states: one object that either appends values to a byte
// vector (saving) or takes them from a byte range (loading), so that a module describes its
// part once, field by field, and the same function serves both directions:
//
//     void crtc_fields(StateIo& io, Crtc& c) { io.num(c.horizontal_total); ... }
//
// Numbers are stored little-endian in their own width; bool as one byte 0 or 1; byte arrays
// as they are; strings and vectors with a 32-bit length first. Loading never reads past the
// end of its range: a short range, a length above the caller's limit or a bool that is
// neither 0 nor 1 marks the reader failed (ok() false) and leaves zeros in what it reads
// from then on, so a module parses into a temporary copy and applies nothing when it fails.
//
// Header-only: every module's part uses it inline.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little, "states are stored little-endian");

class StateIo {
public:
    // Saving: values are appended to `out`.
    explicit StateIo(std::vector<uint8_t>& out) : out_(&out) {}
    // Loading: values are taken from [data, data + size).
    StateIo(const uint8_t* data, size_t size) : in_(data), left_(size) {}

    bool saving() const { return out_ != nullptr; }
    bool loading() const { return out_ == nullptr; }
    bool ok() const { return ok_; }
    void fail() {
        ok_ = false;
        left_ = 0;
    }
    // Fails with a reason the user is told ("the tape x cannot be opened").
    void refuse(const std::string& why) {
        if (reason_.empty()) reason_ = why;
        fail();
    }
    const std::string& reason() const { return reason_; }
    size_t remaining() const { return left_; }

    // Integers, enumerations and floating-point numbers in their own width.
    template <class T> void num(T& v) {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t b = v ? 1 : 0;
            num(b);
            if (b > 1) fail();
            v = b == 1;
        } else {
            raw(&v, sizeof v);
        }
    }
    template <class T, size_t N> void nums(T (&a)[N]) {
        for (T& v : a) num(v);
    }
    void bytes(void* p, size_t n) { raw(p, n); }

    // A length-prefixed string or vector of at most `max` elements.
    void str(std::string& s, uint32_t max) {
        uint32_t n = static_cast<uint32_t>(s.size());
        if (!length(n, max)) return;
        if (loading()) s.assign(n, '\0');
        raw(s.data(), n);
    }
    void blob(std::vector<uint8_t>& v, uint32_t max) {
        uint32_t n = static_cast<uint32_t>(v.size());
        if (!length(n, max)) return;
        if (loading()) v.assign(n, 0);
        raw(v.data(), n);
    }
    // A length written or checked on its own (1 when it is within max and the range holds
    // that many more bytes).
    bool length(uint32_t& n, uint32_t max) {
        num(n);
        if (loading() && (n > max || n > left_)) {
            fail();
            n = 0;
        }
        return ok_;
    }

private:
    void raw(void* p, size_t n) {
        if (out_) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            out_->insert(out_->end(), b, b + n);
            return;
        }
        if (n > left_) {
            fail();
            std::memset(p, 0, n);
            return;
        }
        if (n) std::memcpy(p, in_, n);
        in_ += n;
        left_ -= n;
    }

    std::vector<uint8_t>* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    size_t left_ = 0;
    bool ok_ = true;
    std::string reason_;
};

// A 64-bit check value of n bytes (a state's trailer, a disk image's content), in four lanes
// of eight bytes so that it keeps up with copying: it tells damaged or changed bytes from the
// right ones, it is not a secret.
inline uint64_t state_hash(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    constexpr uint64_t prime = 0x100000001B3ull;
    uint64_t h[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                     0x27D4EB2F165667C5ull};
    for (; n >= 32; n -= 32, p += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + 8 * k, 8);
            h[k] = (h[k] ^ w) * prime;
            h[k] ^= h[k] >> 29;
        }
    uint64_t r = h[0] ^ (h[1] * 3) ^ (h[2] * 5) ^ (h[3] * 7);
    for (; n > 0; --n, ++p) r = (r ^ *p) * prime;
    return r ^ (r >> 32);
}

// A module's part of the machine state: its record and its statics. `load` parses into the
// module's own temporary copy (false when a value is out of range: nothing is applied then);
// `apply` puts that copy in place, through the module's setters so that what it derives
// follows; `discard` (may be null) lets go of what `load` took when another part failed.
struct StatePart {
    char tag[4];
    void (*save)(StateIo& io);
    bool (*load)(StateIo& io);
    void (*apply)();
    void (*discard)();
};
