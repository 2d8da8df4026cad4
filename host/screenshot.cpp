// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots by extension, and the PNG writer.
#include "host/screenshot.h"

#include <cstring>
#include <png.h>
#include <strings.h>
#include <vector>

#include "host/gif.h"
#include "host/host.h"
#include "machine/mem_cgenie.h"
#include "media/user_file.h"

// Saves a bitmap as an image file, the encoder following from the name's extension or the bitmap's
// depth. A save under a chosen name goes through screenshot_save_as, which checks the extension,
// then that a canvas exists, and hands over to the PNG, GIF or bitmap writer. A numbered save goes
// through screenshot_take, which looks at the depth alone. For PNG, write_png drives libpng, whose
// output reaches a UserFile through the callbacks here, and png_save then commits or aborts that
// file.
uint32_t save_video_ram_w_screenshot;

namespace {

// The length test keeps the index of the dot from running below zero: "a.png" has n = 5 and e = 3,
// so the dot is looked for at index 1, while a bare "png" is refused.
bool has_extension(const char* path, const char* ext) {
    size_t n = std::strlen(path), e = std::strlen(ext);
    return n > e && path[n - e - 1] == '.' && strcasecmp(path + n - e, ext) == 0;
}

// libpng reports errors by jumping back to the setjmp in write_png.
[[noreturn]] void png_failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_warning_ignored(png_structp, png_const_charp) {}

void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
    UserFile* f = static_cast<UserFile*>(png_get_io_ptr(png));
    user_file_write(*f, data, n);
    // png_error does not return: it reaches png_failed, which jumps back into write_png, so
    // encoding stops at the first failed write.
    if (f->failed) png_error(png, "write failed");
}
// libpng must be given a flush function of its own here; with null it would fall back to one that
// treats the UserFile as a stdio FILE.
void png_flush_nothing(png_structp) {}

bool write_png(UserFile& file, const Dib* dib) {
    const uint32_t bpp = dib_bits_per_pixel(dib);
    const uint32_t row_bytes = dib_row_bytes(dib);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warning_ignored);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Allocated before the setjmp so that a jump back never skips a destructor.
    std::vector<png_byte> rgb_row(size_t{dib->width} * 3);
    std::vector<png_color> palette;
    // setjmp gives 0 on the first pass and 1 after png_failed, so a missing info struct and any
    // later libpng error share this cleanup. The file is left for the caller to abort.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, png_write_bytes, png_flush_nothing);
    if (bpp <= 8) {
        png_set_IHDR(png, info, dib->width, dib->height, static_cast<int>(bpp),
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // A colour table entry takes four bytes, blue first, so entry 1 has red at byte 6, green
        // at 5 and blue at 4.
        const uint32_t entries = 1u << bpp;
        palette.resize(entries);
        for (uint32_t i = 0; i < entries; ++i)
            palette[i] = png_color{dib->colour_table[4 * i + 2], dib->colour_table[4 * i + 1],
                                   dib->colour_table[4 * i]};
        png_set_PLTE(png, info, palette.data(), static_cast<int>(entries));
    } else {
        png_set_IHDR(png, info, dib->width, dib->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_write_info(png, info);
    for (uint32_t y = 0; y < dib->height; ++y) {
        const uint8_t* row = dib->pixels + size_t{y} * row_bytes;
        if (bpp <= 8) {
            png_write_row(png, row);
            continue;
        }
        // 32 bits: 00RRGGBBh words, stored blue first.
        for (uint32_t x = 0; x < dib->width; ++x) {
            // The fourth byte of each pixel is dropped: pixel 1 reads bytes 6, 5 and 4 into bytes
            // 3, 4 and 5 of the RGB row.
            rgb_row[3 * x + 0] = row[4 * x + 2];
            rgb_row[3 * x + 1] = row[4 * x + 1];
            rgb_row[3 * x + 2] = row[4 * x + 0];
        }
        png_write_row(png, rgb_row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int png_save(const Dib* dib, const char* path) {
    // Depths such as 16 and 24 are refused because write_png reads everything above 8 bits as four
    // bytes per pixel.
    if (!dib || (dib_bits_per_pixel(dib) != 32 && dib_bits_per_pixel(dib) > 8)) {
        StatusBarFailure("Could not save the screenshot %s: no picture in a depth PNG can hold.",
                         path);
        return 0;
    }
    UserFile file;
    if (!user_file_create(file, path)) {
        StatusBarFailure("Could not save the screenshot %s: %s", path, file.error.c_str());
        return 0;
    }
    if (!write_png(file, dib)) {
        // The reason is copied before the abort, so the message does not depend on what the abort
        // leaves in the file object.
        std::string why = file.failed ? file.error : "PNG encoding failed";
        user_file_abort(file);
        StatusBarFailure("Could not save the screenshot %s: %s", path, why.c_str());
        return 0;
    }
    if (!user_file_commit(file)) {
        StatusBarFailure("Could not save the screenshot %s: %s", path, file.error.c_str());
        return 0;
    }
    StatusBarText("Screenshot saved: %s", path);
    return 1;
}

int screenshot_format_known(const char* path) {
    if (!path) return 0;
    return has_extension(path, "png") || has_extension(path, "gif") || has_extension(path, "bmp");
}

int screenshot_save_as(const char* path) {
    if (!screenshot_format_known(path)) {
        StatusBarFailure(
            "Could not save the screenshot %s: the name must end in .gif, .bmp or .png, "
            "the formats a screenshot is saved in.",
            path);
        return 0;
    }
    if (!canvas) {
        StatusBarFailure("Could not save the screenshot %s: there is no picture yet.", path);
        return 0;
    }
    if (has_extension(path, "png")) return png_save(canvas, path);
    if (has_extension(path, "gif")) {
        if (dib_bits_per_pixel(canvas) != 8) {
            StatusBarFailure("Could not save the screenshot %s: only an 8-bit picture can be saved "
                             "as GIF (turn TV blur off, or save as PNG or BMP).",
                             path);
            return 0;
        }
        return gif_write_as(path, canvas);
    }
    // Only "bmp" is left here, as the check at the top let just three extensions through.
    return dib_save_to_file(canvas, path);
}

int screenshot_take(const char* prefix) {
    if (!canvas) {
        StatusBarFailure("No picture to save as a screenshot.");
        return 0;
    }
    int ok = dib_bits_per_pixel(canvas) == 8 ? gif_write(canvas, prefix) : dib_save(canvas, prefix);
    // The text screen is dumped only after the picture was saved, and a failed dump does not
    // change the result.
    if (ok && save_video_ram_w_screenshot) memory_save_video_ram(prefix);
    return ok;
}
