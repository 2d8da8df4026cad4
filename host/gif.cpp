// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF87a writer: header, global colour table, one image, LZW codes packed least
// significant bit first into data sub-blocks.
#include "host/gif.h"

#include <cstring>
#include <string>

#include "host/host.h"
#include "media/byte_order.h"
#include "media/user_file.h"

namespace {

constexpr int kTableSlots = 5003; // hash table size, a prime
constexpr int kMaxString = 96;    // longest string looked up again
constexpr int kMaxStrings = 3335; // strings stored before a reset
constexpr int kMaxRecordBytes = 15379;

// The encoder, reset for each file.
struct GifEncoder {
    UserFile* fsave;
    uint8_t gif_header[13];
    uint16_t xres, yres;
    uint16_t startbits, codebits;
    uint16_t clear, end;
    uint16_t colors;
    uint8_t block[288]; // the data sub-block being filled
    int16_t nbytes, nbits;
    // String table: records of a 16-bit code, an 8-bit length and that many bytes; offset 0
    // is never used, so that 0 in str_index means an empty slot.
    uint8_t buffer[16384];
    uint16_t next;
    uint16_t str_index[kTableSlots];
    uint8_t test[100]; // the current string: length in byte 0, bytes from byte 1
    int16_t length;
    uint16_t lastentry;
    uint16_t hashcode;
    int16_t entries; // codes written since the last clear
    int16_t actual;  // strings stored since the last clear
};

GifEncoder gif;

void write_block(int16_t count) {
    user_file_put(*gif.fsave, count);
    user_file_write(*gif.fsave, gif.block, static_cast<size_t>(count));
}

void write_code(uint16_t code) {
    const uint32_t c = code;
    gif.block[gif.nbytes] |= static_cast<uint8_t>(c << gif.nbits);
    gif.block[gif.nbytes + 1] |= static_cast<uint8_t>(c >> (8 - gif.nbits));
    gif.block[gif.nbytes + 2] |= static_cast<uint8_t>(c >> (16 - gif.nbits));
    gif.nbits = static_cast<int16_t>(gif.nbits + gif.codebits);
    while (gif.nbits > 7) {
        gif.nbits -= 8;
        ++gif.nbytes;
    }
    const bool last = code == gif.end;
    if (gif.nbytes >= 251 || last) {
        if (last && gif.nbits > 0) ++gif.nbytes; // the partly filled byte counts
        write_block(gif.nbytes);
        std::memmove(gif.block, gif.block + gif.nbytes, 5);
        std::memset(gif.block + 5, 0, sizeof gif.block - 5);
        gif.nbytes = 0;
    }
}

// The reader adds one table entry for every code after the first since a clear and widens
// its codes when the next entry's number reaches 2^width. The pending pixel written just
// before a clear is such a code too: widen here as the reader will, so that the clear code is
// written at the width it is read with (a reset by the record-bytes limit can fall where the
// next entry is 512, 1024 or 2048). The end code needs no such care: it is the last code and
// its value reads the same with one more zero bit.
void follow_reader_width() {
    if (gif.codebits < 12 && 258 + gif.entries == (1 << gif.codebits)) ++gif.codebits;
}

void initialize() {
    write_code(gif.clear);
    gif.entries = 0;
    gif.actual = 0;
    gif.length = 0;
    gif.next = 1;
    gif.codebits = gif.startbits;
    std::memset(gif.str_index, 0, sizeof gif.str_index);
}

bool record_matches(uint16_t offset) {
    const uint8_t* r = gif.buffer + offset;
    return r[2] == gif.test[0] && std::memcmp(r + 3, gif.test + 1, gif.test[0]) == 0;
}

void compress_pixel(uint8_t c) {
    ++gif.length;
    gif.test[0] = static_cast<uint8_t>(gif.length);
    gif.test[gif.length] = c;
    if (gif.length == 1) {
        gif.lastentry = c;
        return;
    }
    if (gif.length == 2) gif.hashcode = static_cast<uint16_t>((gif.test[1] + 1) * 301);
    gif.hashcode = static_cast<uint16_t>(gif.hashcode * (c + gif.length) + 1);

    int slot = gif.hashcode % kTableSlots;
    bool found = false;
    for (int probes = 0; probes < kTableSlots; ++probes) {
        slot = (slot + 1) % kTableSlots;
        if (gif.str_index[slot] == 0) break;
        if (record_matches(gif.str_index[slot])) {
            found = true;
            break;
        }
    }
    if (found && gif.length <= kMaxString) {
        const uint8_t* r = gif.buffer + gif.str_index[slot];
        gif.lastentry = static_cast<uint16_t>(r[0] | r[1] << 8);
        return;
    }

    write_code(gif.lastentry);
    ++gif.entries;
    if (gif.str_index[slot] == 0) {
        uint16_t code = static_cast<uint16_t>(257 + gif.entries);
        uint8_t* r = gif.buffer + gif.next;
        r[0] = static_cast<uint8_t>(code);
        r[1] = static_cast<uint8_t>(code >> 8);
        r[2] = static_cast<uint8_t>(gif.length);
        std::memcpy(r + 3, gif.test + 1, static_cast<size_t>(gif.length));
        gif.str_index[slot] = gif.next;
        gif.next = static_cast<uint16_t>(gif.next + gif.length + 3);
        ++gif.actual;
    }
    gif.test[0] = 1;
    gif.test[1] = c;
    gif.length = 1;
    gif.lastentry = c;

    if (257 + gif.entries == (1 << gif.codebits)) ++gif.codebits;
    if (257 + gif.entries > 4093 || gif.actual > kMaxStrings || gif.next > kMaxRecordBytes) {
        write_code(gif.lastentry);
        follow_reader_width();
        initialize();
    }
}

} // namespace

int gif_save(const char* path, uint16_t width, uint16_t height, const uint8_t* pixels,
             const uint8_t* palette, std::string* why) {
    UserFile file;
    if (!user_file_create(file, path)) {
        if (why) *why = file.error;
        return 0;
    }

    std::memset(&gif, 0, sizeof gif);
    gif.fsave = &file;
    gif.xres = width;
    gif.yres = height;
    gif.startbits = 9;
    gif.codebits = 9;
    gif.clear = 256;
    gif.end = 257;
    gif.colors = 256;

    std::memcpy(gif.gif_header, "GIF87a", 6);
    put_le16(gif.gif_header + 6, gif.xres);
    put_le16(gif.gif_header + 8, gif.yres);
    gif.gif_header[10] = 0xF7; // global colour table, 8-bit resolution, 256 entries
    gif.gif_header[11] = 0;    // background colour index
    gif.gif_header[12] = 0;    // pixel aspect ratio
    user_file_write(file, gif.gif_header, sizeof gif.gif_header);
    user_file_write(file, palette, size_t{gif.colors} * 3);

    uint8_t descriptor[10] = {','};
    put_le16(descriptor + 5, gif.xres);
    put_le16(descriptor + 7, gif.yres);
    user_file_write(file, descriptor, sizeof descriptor);
    user_file_put(file, 8); // LZW minimum code size

    initialize();
    const size_t count = size_t{width} * height;
    for (size_t i = 0; i < count; ++i)
        compress_pixel(pixels[i]);
    if (gif.length > 0) write_code(gif.lastentry);
    write_code(gif.end);

    user_file_put(file, 0);
    user_file_put(file, ';');
    gif.fsave = nullptr;
    if (user_file_commit(file)) return 1;
    if (why) *why = file.error;
    return 0;
}

int gif_write_as(const char* path, const Dib* dib) {
    if (!dib || dib_bits_per_pixel(dib) != 8) return 0;
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i) {
        palette[3 * i + 0] = dib->colour_table[4 * i + 2];
        palette[3 * i + 1] = dib->colour_table[4 * i + 1];
        palette[3 * i + 2] = dib->colour_table[4 * i + 0];
    }
    std::string why;
    if (!gif_save(path, static_cast<uint16_t>(dib->width), static_cast<uint16_t>(dib->height),
                  dib->pixels, palette, &why)) {
        StatusBarFailure("Could not save the screenshot %s: %s", path, why.c_str());
        return 0;
    }
    StatusBarText("Screenshot saved: %s", path);
    return 1;
}

int gif_write(const Dib* dib, const char* prefix) {
    return gif_write_as(get_next_fname("gif", prefix).c_str(), dib);
}
