// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the picture tests: a temporary folder, the status bar's messages, and reading
// an image file back through an independent reader (ImageMagick's convert).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/dib.h"
#include "host/host.h"
#include "test_files.h"

namespace picture_test {

using ::read_file;
using ::TempDir;

inline const char* const kConvert = "/usr/bin/convert";

inline bool have_imagemagick() {
    return access(kConvert, X_OK) == 0;
}

// A macro rather than a function because GTEST_SKIP returns from the function it is expanded in:
// used in SetUp it ends the set-up and the test body does not run. The do/while makes it one
// statement, so it also fits under an unbraced if.
#define REQUIRE_IMAGEMAGICK()                                                                      \
    do {                                                                                           \
        if (!picture_test::have_imagemagick())                                                     \
            GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed; "                    \
                            "tools/install-deps.sh installs it";                                   \
    } while (0)

// Collects what the machine puts on the status bar while the object lives.
struct StatusCapture {
    // The hook is a plain function pointer, so its lambda cannot capture the object and reaches
    // the lines through this static pointer. Hence one capture at a time.
    static inline std::vector<std::string>* sink = nullptr;
    std::vector<std::string> lines;
    void (*saved)(const char*);
    StatusCapture() : saved(host.status_text) {
        sink = &lines;
        host.status_text = [](const char* text) { sink->push_back(text); };
    }
    ~StatusCapture() {
        host.status_text = saved;
        sink = nullptr;
    }
    bool any_contains(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

struct Rgb {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // red, green, blue per pixel, rows top-down
};

// Returns the command's standard output byte for byte, zeros included; empty if the command could
// not be started.
inline std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The image as ImageMagick decodes it, as 8-bit RGB.
inline Rgb read_back(const std::string& path) {
    Rgb img;
    // The path stands in single quotes for the shell, so it must not contain one itself.
    std::string size =
        run_capture(std::string(kConvert) + " '" + path + "' -format '%w %h' info: 2>/dev/null");
    // Without two numbers the image was not decoded; the empty result then differs from any real
    // picture.
    if (std::sscanf(size.c_str(), "%u %u", &img.width, &img.height) != 2) return Rgb{};
    // Headerless output, three bytes per pixel, which is the layout of Rgb::pixels.
    std::string raw =
        run_capture(std::string(kConvert) + " '" + path + "' -depth 8 rgb:- 2>/dev/null");
    img.pixels.assign(raw.begin(), raw.end());
    return img;
}

// What the bitmap shows, as 8-bit RGB: colour numbers through the colour table, or the
// 00RRGGBBh words of a 32-bit bitmap.
inline Rgb canvas_rgb(const Dib* dib) {
    Rgb img;
    img.width = dib->width;
    img.height = dib->height;
    const uint32_t bpp = dib_bits_per_pixel(dib);
    const uint32_t row = dib_row_bytes(dib);
    for (uint32_t y = 0; y < dib->height; ++y) {
        // Rows are stepped by their length in bytes, not by the width in pixels, which differ at 1
        // and 32 bits.
        const uint8_t* p = dib->pixels + size_t{y} * row;
        for (uint32_t x = 0; x < dib->width; ++x) {
            if (bpp == 32) {
                // The word is stored low byte first, so red is at offset 2 and blue at 0.
                img.pixels.push_back(p[4 * x + 2]);
                img.pixels.push_back(p[4 * x + 1]);
                img.pixels.push_back(p[4 * x + 0]);
                continue;
            }
            // At one bit per pixel the leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
            uint32_t index = bpp == 8 ? p[x] : (p[x / 8] >> (7 - x % 8)) & 1;
            // Entries take four bytes, blue first: colour 3 starts at byte 12.
            const uint8_t* entry = dib->colour_table + 4 * index;
            img.pixels.push_back(entry[2]);
            img.pixels.push_back(entry[1]);
            img.pixels.push_back(entry[0]);
        }
    }
    return img;
}

} // namespace picture_test
