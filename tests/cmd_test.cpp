// SPDX-License-Identifier: GPL-3.0-or-later
// CMD files: load blocks with their odd length rule, entry blocks, skipped blocks, and the
// refusal of truncated or malformed files, which leaves memory untouched.
#include "core/cpu.h"
#include "media/cmd.h"
#include "media_files.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {

// What one load gave back: the loader's return value and its two out parameters, all zero before
// the call.
struct Loaded {
    uint32_t ok, entry, has_entry;
};

// The stream reads straight from the vector's own bytes. Opened "rb" it never writes to them, so
// casting the const away is harmless, and the vector only has to live until fclose.
Loaded load(const std::vector<uint8_t>& bytes) {
    FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    // fmemopen may fail for a size of zero, so an empty file is played by a fresh temporary one.
    if (bytes.empty()) f = std::tmpfile();
    Loaded r{};
    r.ok = load_cmd_file(f, &r.entry, &r.has_entry);
    std::fclose(f);
    return r;
}

void fill(uint32_t from, uint32_t count, uint8_t v) {
    for (uint32_t i = 0; i < count; ++i) mem_write(from + i, v);
}

} // namespace

TEST(Cmd, LoadBlockAndEntry) {
    fill(0x6000, 4, 0);
    StatusCapture status;
    // Block 01 has length 5: two address bytes, low byte first (00 60 is 0x6000), then the data 3E
    // 41 C9. Block 02 of length 2 holds the entry address in the same byte order.
    auto r = load({0x01, 0x05, 0x00, 0x60, 0x3E, 0x41, 0xC9, 0x02, 0x02, 0x00, 0x60});
    EXPECT_EQ(r.ok, 1u);
    EXPECT_EQ(r.has_entry, 1u);
    EXPECT_EQ(r.entry, 0x6000u);
    EXPECT_EQ(mem_read(0x6000), 0x3E);
    EXPECT_EQ(mem_read(0x6001), 0x41);
    EXPECT_EQ(mem_read(0x6002), 0xC9);
    EXPECT_EQ(mem_read(0x6003), 0x00);
}

TEST(Cmd, LengthBytesZeroOneTwoCarry254To256DataBytes) {
    // The length includes the two address bytes, so the data count is length - 2 in eight bits:
    // 0x03 gives 1 and 0xFF gives 253, while 0x00 wraps to 254, 0x01 to 255, and 0x02 means 256
    // rather than none.
    const std::pair<uint8_t, uint32_t> cases[] = {{0x00, 254}, {0x01, 255}, {0x02, 256},
                                                  {0x03, 1},   {0xFF, 253}};
    for (auto [length, count] : cases) {
        fill(0x7000, 260, 0x00);
        std::vector<uint8_t> f = {0x01, length, 0x00, 0x70};
        f.insert(f.end(), count, 0xA5);
        // The entry block follows the data directly, so a count that is off by one would read the
        // entry from the wrong bytes.
        f.insert(f.end(), {0x02, 0x02, 0x34, 0x12});
        auto r = load(f);
        EXPECT_EQ(r.ok, 1u) << int(length);
        EXPECT_EQ(r.entry, 0x1234u) << int(length);
        EXPECT_EQ(mem_read(0x7000 + count - 1), 0xA5) << int(length);
        EXPECT_EQ(mem_read(0x7000 + count), 0x00) << int(length);
    }
}

TEST(Cmd, UnknownBlocksAreSkippedAndLoadingGoesOn) {
    fill(0x6100, 2, 0);
    auto r = load({0x05, 0x03, 'A', 'B', 'C', 0x01, 0x03, 0x00, 0x61, 0x77, 0x00, 0x00, 0x00,
                   0x02, 0x02, 0x00, 0x61});
    // the second load block has length 0: 254 bytes are expected and the file ends first
    EXPECT_EQ(r.ok, 0u);
    // The first load block was complete and held 0x77 for this address. Memory still has the fill
    // value, so data may only be stored once the whole file has been accepted.
    EXPECT_EQ(mem_read(0x6100), 0x00); // refused whole

    r = load({0x05, 0x03, 'A', 'B', 'C', 0x01, 0x03, 0x00, 0x61, 0x77, 0x02, 0x02, 0x00, 0x61});
    EXPECT_EQ(r.ok, 1u);
    EXPECT_EQ(mem_read(0x6100), 0x77);
    EXPECT_EQ(r.entry, 0x6100u);
}

TEST(Cmd, ReadingStopsAtTheEntryBlock) {
    fill(0x6200, 1, 0);
    // The load block behind the entry would put 0x55 at 0x6200, and the closing FF FF would be a
    // block cut short. Success with memory unchanged shows that neither was read.
    auto r = load({0x02, 0x02, 0x00, 0x62, 0x01, 0x03, 0x00, 0x62, 0x55, 0xFF, 0xFF});
    EXPECT_EQ(r.ok, 1u);
    EXPECT_EQ(mem_read(0x6200), 0x00);
}

TEST(Cmd, WithoutEntryBlockLoadsAndSaysSo) {
    fill(0x6300, 1, 0);
    auto r = load({0x01, 0x03, 0x00, 0x63, 0x99});
    EXPECT_EQ(r.ok, 1u);
    EXPECT_EQ(r.has_entry, 0u);
    EXPECT_EQ(r.entry, 0u);
    EXPECT_EQ(mem_read(0x6300), 0x99);
}

TEST(Cmd, MalformedFilesAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Where a case begins with 01 03 00 64 11, a complete block for 0x6400 comes before the fault,
    // so a loader that stored as it read would leave 0x11 there.
    const Case cases[] = {
        {"empty", {}, "no program"},
        {"type only", {0x01}, "ends inside a block"},
        {"short data", {0x01, 0x06, 0x00, 0x64, 0x11, 0x22}, "ends inside a block"},
        {"short address", {0x01, 0x06, 0x00}, "ends inside a block"},
        {"short skip", {0x01, 0x03, 0x00, 0x64, 0x11, 0x07, 0x09, 1, 2}, "ends inside a block"},
        {"entry length 3", {0x01, 0x03, 0x00, 0x64, 0x11, 0x02, 0x03, 0x00, 0x64, 0x00},
         "entry block has length 3"},
        {"short entry", {0x01, 0x03, 0x00, 0x64, 0x11, 0x02, 0x02, 0x00}, "ends inside a block"},
        {"only unknown blocks", {0x07, 0x01, 0x00}, "no program"},
    };
    for (const Case& c : cases) {
        fill(0x6400, 8, 0x00);
        StatusCapture status;
        auto r = load(c.bytes);
        EXPECT_EQ(r.ok, 0u) << c.what;
        EXPECT_EQ(mem_read(0x6400), 0x00) << c.what;
        EXPECT_NE(status.last().find(c.reason), std::string::npos) << c.what << ": " << status.last();
    }
}

TEST(Cmd, TheBlockLinesOnStandardErrorCanBeTurnedOff) {
    // One block of each kind, load, unknown and entry, so that each of the three messages appears.
    const std::vector<uint8_t> file = {0x01, 0x05, 0x00, 0x60, 0x3E, 0x41, 0xC9,
                                       0x05, 0x01, 0xAA, 0x02, 0x02, 0x00, 0x60};
    StatusCapture status;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(file).ok, 1u);
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("load from address 6000h, 3 bytes.\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("unsupported block type 5 of size 1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("start address at 6000h.\n"), std::string::npos) << lines;

    // As the fuzz targets run the loader, millions of times.
    cmd_verbose = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(file).ok, 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    cmd_verbose = 1;
}
