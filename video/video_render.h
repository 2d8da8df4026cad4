// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel rules both rendering engines share: eight frame-buffer pixels at a time, as one
// 64-bit word (byte 0 = leftmost pixel). Internal to the video module.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "video/video_cgenie.h"

// Eight pixels are stored as one little-endian word: byte 0 is the leftmost pixel.
static_assert(std::endian::native == std::endian::little);

namespace video_detail {
// For each glyph byte, FFh in every pixel whose bit is set (bit 7 = byte 0).
constexpr std::array<uint64_t, 256> make_glyph_masks() {
    std::array<uint64_t, 256> masks{};
    for (uint32_t g = 0; g < 256; ++g)
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (g & (0x80u >> bit)) masks[g] |= uint64_t{0xFF} << (8 * bit);
    return masks;
}
inline constexpr std::array<uint64_t, 256> glyph_masks = make_glyph_masks();
} // namespace video_detail

// Eight pixels of one colour.
inline uint64_t video_pixels8(uint32_t colour) {
    return uint64_t{0x0101010101010101} * (colour & 0xFF);
}

// A glyph byte in the foreground colour on the background (eight pixels of it).
inline uint64_t video_text_pixels(uint32_t glyph, uint32_t colour, uint64_t background8) {
    uint64_t mask = video_detail::glyph_masks[glyph & 0xFF];
    return (video_pixels8(colour) & mask) | (background8 & ~mask);
}

// A graphics byte: four pixel values from bits 7-6 down, each two pixels wide.
inline uint64_t video_graphics_pixels(uint32_t b) {
    uint64_t out = 0;
    for (uint32_t p = 0; p < 4; ++p) {
        uint64_t colour = hires_palette[(b >> (6 - 2 * p)) & 3];
        out |= (colour | colour << 8) << (16 * p);
    }
    return out;
}

inline void video_store8(uint8_t* dest, uint64_t pixels) {
    std::memcpy(dest, &pixels, 8);
}

// The glyph byte of code c on scan line r of its row; rows 8 and above are blank.
inline uint32_t video_glyph_byte(uint32_t code, uint32_t r) {
    if (r >= 8) return 0;
    if (code >= 0x80 && (video_charset_selected & (code < 0xC0 ? 0x10u : 0x08u)) == 0)
        return memory_get_charram()[(code & 0x7F) * 8 + r];
    return current_charset[code * 8 + r];
}

// Clears the cycle-based engine's vertical centring (at every machine reset).
void video_cycles_reset_centring();
// frame_buffer or the beam was set from outside the cycle-based engine: what it skipped no
// longer stands for the picture, and it draws the next frame.
void video_cycles_picture_replaced();
