// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian numbers in file bytes: every file format the machine reads or writes (WAV,
// TZX, disk images, snapshots) stores its 16-, 24- and 32-bit fields low byte first.
//
//     uint32_t rate = le32(header + 24);
//     put_le16(header + 20, 1);
#pragma once
#include <cstdint>

inline uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
inline uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void put_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}
