// SPDX-License-Identifier: GPL-3.0-or-later
// The output bitmap and the BMP writer.
#include "host/dib.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "host/host.h"
#include "media/byte_order.h"
#include "media/user_file.h"
#include "video/palette.h"

// Allocates the output picture as one block, fills its colour table and writes it out as a BMP.
// dib_create puts the new bitmap in the caller's slot with a zeroed table, so a palette function
// has to follow before colour numbers show as anything but black. Width, height and bit count are
// fixed at creation, and clearing and saving derive their sizes from them, so these must not be
// changed on a live bitmap.
Dib* canvas = nullptr;
uint32_t g_iScreenX, g_iScreenY;

namespace {

// Gives 2 for 1 bit and 256 for 8 bits. The 0 above 8 bits makes the table vanish from the block
// layout and from the file offset alike.
uint32_t colour_entries(uint32_t bits_per_pixel) {
    return bits_per_pixel <= 8 ? 1u << bits_per_pixel : 0u;
}

bool valid_depth(uint32_t bits_per_pixel) {
    switch (bits_per_pixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
    }
}

} // namespace

int dib_create(Dib** slot, uint32_t width, uint32_t height, uint32_t bits_per_pixel) {
    // The old bitmap is freed before the new size is checked, so a refused request loses it too.
    // The slot must therefore hold null or a live bitmap, and other copies of the old pointer are
    // dead after this call.
    dib_destroy(*slot);
    *slot = nullptr;
    // Rows of whole bytes; the sizes the display uses are far below these limits.
    if (!valid_depth(bits_per_pixel) || width == 0 || height == 0 || width > 16384 ||
        height > 16384 || width * bits_per_pixel % 8 != 0)
        return 0;
    const size_t table_bytes = size_t{colour_entries(bits_per_pixel)} * 4;
    // The product is taken in size_t because 16384 x 16384 x 32 bits is 2^33, which would wrap to
    // 0 in 32 bits.
    const size_t pixel_bytes = size_t{width} * height * bits_per_pixel / 8;
    Dib* dib = new (std::nothrow) Dib{};
    // For 384 x 288 at 8 bits this is 40 + 1024 + 110592 = 111656 bytes. The trailing parentheses
    // zero the block, colour table included.
    uint8_t* data =
        new (std::nothrow) uint8_t[sizeof(BitmapInfoHeader) + table_bytes + pixel_bytes]();
    // Either allocation can fail alone. Deleting null does nothing, so one path releases whichever
    // succeeded.
    if (!dib || !data) {
        delete dib;
        delete[] data;
        return 0;
    }
    dib->width = width;
    dib->height = height;
    dib->data = data;
    dib->header = reinterpret_cast<BitmapInfoHeader*>(data);
    dib->colour_table = table_bytes ? data + sizeof(BitmapInfoHeader) : nullptr;
    dib->pixels = data + sizeof(BitmapInfoHeader) + table_bytes;
    *dib->header = BitmapInfoHeader{};
    dib->header->size = sizeof(BitmapInfoHeader);
    dib->header->width = static_cast<int32_t>(width);
    dib->header->height = -static_cast<int32_t>(height);
    dib->header->planes = 1;
    dib->header->bit_count = static_cast<uint16_t>(bits_per_pixel);
    dib_clear_buffer(dib);
    // Reached only on success: after a failed creation the slot is null, but these still hold the
    // size of the previous bitmap.
    g_iScreenX = width;
    g_iScreenY = height;
    *slot = dib;
    return 1;
}

void dib_destroy(Dib* dib) {
    if (!dib) return;
    // Header, colour table and pixels all point into this block, so it is the only array to free.
    // The caller's own pointer is left as it was and must not be used again.
    delete[] dib->data;
    delete dib;
}

// Every pixel byte, whatever the depth (not width x height bytes, which would leave most of a
// 32-bit bitmap uncleared and run past the end of a 1-bit one).
void dib_clear_buffer(Dib* dib) {
    if (!dib) return;
    std::memset(dib->pixels, 0, size_t{dib_row_bytes(dib)} * dib->height);
}

int dib_create_rgb_palette(Dib* dib) {
    if (!dib) return 0;
    uint32_t bpp = dib_bits_per_pixel(dib);
    // The upper limit also keeps the loop off a null colour table.
    if (bpp < 2 || bpp > 8) return 0;
    for (uint32_t i = 0; i < colour_entries(bpp); ++i) {
        uint8_t* entry = dib->colour_table + 4 * i;
        // Table entries run blue, green, red, so component 2 goes first and component 0 last.
        entry[0] = static_cast<uint8_t>(palette_shown_value(i, 2));
        entry[1] = static_cast<uint8_t>(palette_shown_value(i, 1));
        entry[2] = static_cast<uint8_t>(palette_shown_value(i, 0));
        entry[3] = 0;
    }
    return 1;
}

int dib_create_monopalette(Dib* dib, uint32_t) {
    if (!dib) return 0;
    uint32_t n = colour_entries(dib_bits_per_pixel(dib));
    // Above 8 bits n is 0 and there is no table to fill; the test also keeps n - 1 below from
    // being zero.
    if (n < 2) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the entries evenly over 0 to 255 before the lookup: four entries give 0, 85, 170
        // and 255, two give 0 and 255.
        uint8_t grey = picture_table[i * 255 / (n - 1)];
        uint8_t* entry = dib->colour_table + 4 * i;
        entry[0] = entry[1] = entry[2] = grey;
        entry[3] = 0;
    }
    return 1;
}

uint32_t dib_bits_per_pixel(const Dib* dib) {
    return dib ? dib->header->bit_count : 0;
}

uint32_t dib_row_bytes(const Dib* dib) {
    // The division leaves no remainder because dib_create refuses widths that do not fill whole
    // bytes; 384 pixels at 1 bit are 48 bytes.
    return dib ? dib->width * dib_bits_per_pixel(dib) / 8 : 0;
}

std::string get_next_fname(const char* ext, const char* prefix) {
    const char* base = prefix && *prefix ? prefix : "Prismora";
    for (unsigned long n = 0;; ++n) {
        char number[24];
        // Four digits is a minimum, not a limit: 0 gives 0000, and 10000 simply grows to five
        // digits.
        std::snprintf(number, sizeof number, "%.4lu", n);
        std::string candidate = std::string(base) + number + "." + ext;
        // Only looked at, never opened: a FIFO under the name would block the open. A name
        // taken by anything at all, a dangling link included, is not free; one that cannot be
        // looked at is taken, and the save then says why it failed.
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
}

int dib_save(const Dib* dib, const char* prefix) {
    if (!dib) {
        StatusBarFailure("No picture to save as a screenshot.");
        return 0;
    }
    std::string path = get_next_fname("bmp", prefix);
    return dib_save_to_file(dib, path.c_str());
}

int dib_save_to_file(const Dib* dib, const char* path) {
    if (!dib) {
        StatusBarFailure("No picture to save as a screenshot.");
        return 0;
    }
    const uint32_t bpp = dib_bits_per_pixel(dib);
    const uint32_t row = dib_row_bytes(dib);
    const uint32_t table = colour_entries(bpp) * 4;
    // The 54 bytes are the 14-byte file header and the 40-byte information header. Pixels thus
    // start at 1078 with a 256-entry table and at 54 without one.
    const uint32_t offset = table + 54;

    uint8_t head[54] = {'B', 'M'};
    // The total file size; 384 x 288 at 8 bits gives 110592 + 1078 = 111670.
    put_le32(head + 2, dib->height * row + offset);
    put_le32(head + 10, offset);
    // The bitmap's own header, with the height positive: rows bottom-up in the file.
    const BitmapInfoHeader& h = *dib->header;
    put_le32(head + 14, h.size);
    put_le32(head + 18, static_cast<uint32_t>(h.width));
    put_le32(head + 22, dib->height);
    put_le16(head + 26, h.planes);
    put_le16(head + 28, h.bit_count);
    put_le32(head + 30, h.compression);
    put_le32(head + 34, h.size_image);
    put_le32(head + 38, static_cast<uint32_t>(h.x_pels_per_meter));
    put_le32(head + 42, static_cast<uint32_t>(h.y_pels_per_meter));
    put_le32(head + 46, h.clr_used);
    put_le32(head + 50, h.clr_important);

    UserFile f;
    if (!user_file_create(f, path)) {
        StatusBarFailure("Could not save the screenshot %s: %s", path, f.error.c_str());
        return 0;
    }
    user_file_write(f, head, sizeof head);
    if (table) user_file_write(f, dib->colour_table, table);
    // The test comes before the decrement, so y runs from height - 1 down to 0 and the unsigned
    // counter never wraps inside the body.
    for (uint32_t y = dib->height; y-- > 0;)
        user_file_write(f, dib->pixels + size_t{y} * row, row);
    if (!user_file_commit(f)) {
        StatusBarFailure("Could not save the screenshot %s: %s", path, f.error.c_str());
        return 0;
    }
    StatusBarText("Screenshot saved: %s", path);
    return 1;
}
