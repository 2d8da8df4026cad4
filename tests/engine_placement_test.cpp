// Where the two video engines put the picture, as the user sees it: headless screenshots of the
// boot screen of the open firmware and of the machine's own ROM (when its dumps are present),
// one from each engine, are the same pixel for pixel, the text 40 lines down and 32 pixels in,
// where the controller's syncs place it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "picture_test_util.h"
#include "test_files.h"

namespace {

// The first row and column of the screenshot that are not all of the colour of its top left
// pixel (the background), or -1.
std::pair<int, int> first_drawn(const picture_test::Rgb& p) {
    auto differs = [&p](size_t i) {
        return p.pixels[3 * i] != p.pixels[0] || p.pixels[3 * i + 1] != p.pixels[1] ||
               p.pixels[3 * i + 2] != p.pixels[2];
    };
    int row = -1, column = -1;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (differs(size_t{y} * p.width + x)) {
                if (row < 0) row = static_cast<int>(y);
                if (column < 0 || static_cast<int>(x) < column) column = static_cast<int>(x);
            }
    return {row, column};
}

TEST(EnginePlacement, BothEnginesScreenshotsAreTheSameOnBothFirmwares) {
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    struct Firmware {
        const char* name;
        std::string folder;
    };
    std::vector<Firmware> firmwares = {{"the open firmware", dir.file("none")}};
    const std::string real = real_firmware_dir();
    if (real.empty())
        std::printf("the machine's own ROM (cgenie.rom) is not in %s/firmware or "
                    "$PRISMORA_FIRMWARE: only the open firmware is compared\n",
                    PRISMORA_SHARED_DIR);
    else
        firmwares.push_back({"the machine's ROM", real});
    for (const Firmware& fw : firmwares) {
        SCOPED_TRACE(fw.name);
        picture_test::Rgb shots[2];
        for (int cycle_based = 0; cycle_based < 2; ++cycle_based) {
            const std::string shot = dir.file(std::string(cycle_based ? "cycle" : "line") + ".png");
            const std::string cmd = "env PRISMORA_FIRMWARE='" + fw.folder + "' XDG_DATA_HOME='" +
                                    dir.file("data") + "' XDG_DATA_DIRS='" + dir.file("data") +
                                    "' " PRISMORA_BINARY " --headless --firmware '" + fw.folder +
                                    "' --frames 150 " + (cycle_based ? "--cycle-based " : "") +
                                    "--screenshot '" + shot + "' 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            shots[cycle_based] = picture_test::read_back(shot);
            ASSERT_EQ(shots[cycle_based].width, 384u);
            ASSERT_EQ(shots[cycle_based].height, 288u);
        }
        EXPECT_TRUE(shots[0].pixels == shots[1].pixels) << "the engines' pictures differ";
        // The first character row and column: the text's first pixels lie in them.
        const auto [row, column] = first_drawn(shots[0]);
        EXPECT_GE(row, 40);
        EXPECT_LT(row, 48);
        EXPECT_GE(column, 32);
        EXPECT_LT(column, 40);
    }
}

} // namespace
