// SPDX-License-Identifier: GPL-3.0-or-later
// Disk images of any content and size, through the analysis, every sector address and the
// floppy controller's commands and data transfers.
//
// Input layout: byte 0 picks the image size (one of the sizes that have a layout of their
// own, or the rest of the input as it is); the next 64 bytes, when present, are a script of
// register accesses (two bytes each) run against the controller; what follows is the image,
// cut or padded with zeros to the chosen size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "media/diskimg.h"
#include "media/wd1771.h"

namespace {

constexpr size_t sizes[] = {46080,  89600,  98304,  102400, 111104, 174080, 194560,
                            194640, 200448, 204800, 213504, 375296, 92160,  368640,
                            737280, 17920,  256,    2560,   4608};
constexpr size_t script_bytes = 64;

void run_script(const uint8_t* script, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint8_t op = script[i];
        uint8_t value = script[i + 1];
        z80_state.cycles += static_cast<uint64_t>(op & 0xF0) * 700; // up to ~0.1 s apart
        switch (op & 7) {
        case 0: wd1771_write_param_reg(value); break;
        case 1:
            if ((value >> 4) != 0xE) wd1771_write_reg(0xFFEC, value); // Read Track only logs
            break;
        case 2: wd1771_write_reg(0xFFED + (op >> 3 & 1), value); break;
        case 3:
            // A burst of data transfers, as a sector or a track takes them.
            for (int k = 0; k < 300; ++k)
                wd1771_write_reg(0xFFEF, static_cast<uint8_t>(value + (k & op)));
            break;
        case 4:
            for (int k = 0; k < 600; ++k)
                wd1771_read_reg(0xFFEF);
            break;
        case 5: wd1771_read_reg(0xFFEC + (value & 3)); break;
        case 6: wd1771_read_irq(); break;
        default: wd1771_is_active(); break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        diskimg_verbose = 0;
        z80_state.clock = 2216750;
        wd1771_init();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    uint8_t pick = data[0];
    ++data;
    --size;
    const uint8_t* script = data;
    size_t script_n = size < script_bytes ? size : script_bytes;
    data += script_n;
    size -= script_n;

    std::vector<uint8_t> image;
    if (pick < 2 * std::size(sizes)) {
        image.assign(sizes[pick % std::size(sizes)], 0);
        std::memcpy(image.data(), data, size < image.size() ? size : image.size());
    } else {
        image.assign(data, data + size);
    }

    DiskImage& d = wd1771.drive[pick & 3];
    if (!diskimg_attach_bytes(d, image.data(), image.size(), "fuzz.dsk", pick & 0x40 ? 1 : 0))
        return 0;
    wd1771_reset();

    // Every address the controller can ask for, and a few beyond. A JV3 look-up walks the
    // whole sector table, so those images get a few tracks only, to keep the runs fast.
    uint8_t buffer[1024];
    const unsigned jv3_step = d.type == DISKIMG_JV3 ? 17 : 1;
    for (unsigned t = 0; t < 86; t += jv3_step) {
        for (unsigned s = 0; s <= d.sectors_per_track && s < 20; ++s) {
            if (disk_img_read_sector(d, 0, t, s, buffer) && (t + s) % 7 == 0)
                disk_img_write_sector(d, 1, t, s, buffer);
        }
    }
    run_script(script, script_n);
    diskimg_detach(d, 0);
    return 0;
}
