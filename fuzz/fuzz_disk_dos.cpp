// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS's directory parser and file tools on disk images of any content: listing, copying
// out every file, putting one in and deleting one.
//
// Input layout: byte 0 picks the image. Below 128 the rest of the input is laid over the
// directory lump of a freshly formatted disk (the allocation table, hash index and entries,
// where the parser does its work) and, past it, over the boot sector; from 128 on the rest
// of the input is the whole image, as it is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "media/disk_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> blank = [] {
        fuzz::quiet_host();
        std::vector<uint8_t> v;
        std::string why;
        dos_format_image("", "", v, why);
        return v;
    }();
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;

    std::vector<uint8_t> image;
    if (pick < 128) {
        image = blank;
        const size_t dir_at = 21 * 18 * 256, dir_bytes = 15 * 256;
        size_t n = size < dir_bytes ? size : dir_bytes;
        std::memcpy(image.data() + dir_at, data, n);
        if (size > n) std::memcpy(image.data() + 18 * 256, data + n, std::min<size_t>(size - n, 256));
    } else {
        image.assign(data, data + size);
    }

    DiskImage d;
    if (!diskimg_attach_bytes(d, image.data(), image.size(), "fuzz.dsk", 0)) return 0;
    DosDirectory dir;
    std::string why;
    if (dos_read_directory(d, dir, why)) {
        for (const DosFile& f : dir.files) {
            std::vector<uint8_t> bytes;
            dos_file_get(d, f.ext.empty() ? f.name : f.name + "/" + f.ext, bytes, why);
        }
        if (!dir.files.empty()) dos_file_delete(d, dir.files.back().name, why);
    }
    std::vector<uint8_t> file(static_cast<size_t>(pick & 0x3F) * 97 + 1, pick);
    if (dos_file_put(d, "FUZZ/BIN", file, why)) {
        std::vector<uint8_t> back;
        if (!dos_file_get(d, "FUZZ/BIN", back, why) || back != file) __builtin_trap();
    }
    return 0;
}
