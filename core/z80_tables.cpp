// SPDX-License-Identifier: GPL-3.0-or-later
// Flag tables of the Z80 ALU. The four carry tables are the hardware truth table of one
// adder bit; the per-byte tables are derived from them and from the bit count at compile
// time.
#include <array>

#include "core/z80_alu.h"

const uint8_t sign_carry_overflow_table[8] = {0x00, 0x84, 0x01, 0x80, 0x01, 0x80, 0x05, 0x81};
const uint8_t half_carry_table[8] = {0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x10};
const uint8_t subtract_sign_carry_overflow_table[8] = {0x00, 0x81, 0x01, 0x85,
                                                       0x04, 0x80, 0x00, 0x81};
const uint8_t subtract_half_carry_table[8] = {0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10};

namespace {
constexpr bool even_parity(unsigned v) {
    unsigned ones = 0;
    for (; v; v >>= 1) ones += v & 1;
    return (ones & 1) == 0;
}
constexpr uint8_t sz53(unsigned v) { return uint8_t((v & 0xA8) | (v == 0 ? FLAG_Z : 0)); }

template <typename F>
constexpr std::array<uint8_t, 256> make_table(F f) {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = f(v);
    return t;
}

constexpr auto k_parity = make_table([](unsigned v) { return uint8_t(even_parity(v)); });
constexpr auto k_sz53 = make_table([](unsigned v) { return sz53(v); });
constexpr auto k_sz53p = make_table(
    [](unsigned v) { return uint8_t(sz53(v) | (even_parity(v) ? FLAG_PV : 0)); });
constexpr auto k_szp = make_table([](unsigned v) { return uint8_t(k_sz53p[v] & ~0x28); });
// INC: H when the low nibble wrapped to 0, P/V when 0x7F became 0x80.
constexpr auto k_inc = make_table([](unsigned v) {
    return uint8_t(sz53(v) | ((v & 0x0F) == 0 ? FLAG_H : 0) | (v == 0x80 ? FLAG_PV : 0));
});
// DEC: H when the low nibble borrowed to F, P/V when 0x80 became 0x7F, N always.
constexpr auto k_dec = make_table([](unsigned v) {
    return uint8_t(sz53(v) | ((v & 0x0F) == 0x0F ? FLAG_H : 0) | (v == 0x7F ? FLAG_PV : 0) |
                   FLAG_N);
});
} // namespace

#define Z80_TABLE(name, src)                                                               \
    const uint8_t name[256] = {                                                            \
        Z80_ROW(src, 0),   Z80_ROW(src, 16),  Z80_ROW(src, 32),  Z80_ROW(src, 48),         \
        Z80_ROW(src, 64),  Z80_ROW(src, 80),  Z80_ROW(src, 96),  Z80_ROW(src, 112),        \
        Z80_ROW(src, 128), Z80_ROW(src, 144), Z80_ROW(src, 160), Z80_ROW(src, 176),        \
        Z80_ROW(src, 192), Z80_ROW(src, 208), Z80_ROW(src, 224), Z80_ROW(src, 240)}
#define Z80_ROW(s, b)                                                                      \
    s[b + 0], s[b + 1], s[b + 2], s[b + 3], s[b + 4], s[b + 5], s[b + 6], s[b + 7],        \
        s[b + 8], s[b + 9], s[b + 10], s[b + 11], s[b + 12], s[b + 13], s[b + 14], s[b + 15]

Z80_TABLE(parity_table, k_parity);
Z80_TABLE(sz53p_table, k_sz53p);
Z80_TABLE(sz53_table, k_sz53);
Z80_TABLE(szp_table, k_szp);
Z80_TABLE(inc_flags_table, k_inc);
Z80_TABLE(dec_flags_table, k_dec);
