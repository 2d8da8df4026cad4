// SPDX-License-Identifier: GPL-3.0-or-later
// Disk image files: geometry by size, JV3 and CGD layouts, sector addressing, write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "media/diskimg.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A byte that tells where in the image it sits: the sector's index mixed with the offset.
uint8_t pattern(size_t sector_index, size_t byte) {
    // The sum wraps at 256. Because 3 is odd, the 256 bytes of a sector all differ, and because 7
    // is odd, sector indexes give the same bytes again only 256 apart. For example, pattern(2, 0)
    // is 15 and pattern(7, 0) is 50.
    return static_cast<uint8_t>(sector_index * 7 + byte * 3 + 1);
}

// Byte 2 of the image comes out as 0 x 7 + 2 x 3 + 1 = 7, which the geometry test expects back as
// the directory track of plain dumps.
std::vector<uint8_t> plain_image(size_t size) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = pattern(i / 256, i % 256);
    return v;
}

// A JV3 image: the table entries given, the rest free (FFh), and one 256-byte sector per
// listed entry whose bytes follow pattern(entry index, byte).
std::vector<uint8_t> jv3_image(size_t size,
                               const std::vector<std::pair<uint8_t, uint8_t>>& entries) {
    // Entry i takes the three bytes from 3 x i: track, sector and a flag byte of 0. The size must
    // be at least 8704, and the list must end before that offset, or the sector fill below would
    // overwrite its tail.
    std::vector<uint8_t> v(size, 0xFF);
    for (size_t i = 0; i < entries.size(); ++i) {
        v[3 * i] = entries[i].first;
        v[3 * i + 1] = entries[i].second;
        v[3 * i + 2] = 0;
    }
    // The pattern runs to the end of the image, also past the last listed entry, and is counted
    // from the start of the data area rather than of the file.
    for (size_t i = 8704; i < size; ++i)
        v[i] = pattern((i - 8704) / 256, (i - 8704) % 256);
    return v;
}

// The header starts with four 32-bit numbers, low byte first: a sector size of 256 becomes 00 01
// 00 00 at offsets 12 to 15. All the other bytes are E5h, the rest of the 80-byte header included,
// so a sector read at the right place shows E5h.
std::vector<uint8_t> cgd_image(size_t size, uint32_t tracks, uint32_t sides, uint32_t spt,
                               uint32_t bytes) {
    std::vector<uint8_t> v(size, 0xE5);
    uint32_t fields[4] = {tracks, sides, spt, bytes};
    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < 4; ++b)
            v[4 * f + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
    return v;
}

// Attaches from memory, without a file behind the image, so these tests look at layout and sector
// access alone. The result is 1 or 0, which the tables compare directly.
int attach(DiskImage& d, const std::vector<uint8_t>& bytes, int write_protected = 0) {
    return diskimg_attach_bytes(d, bytes.data(), bytes.size(), "test.dsk", write_protected);
}

} // namespace

// Sizes in the plain rows have a fixed layout that goes before the division rule: 46080 bytes are
// 180 sectors and would also make 10 tracks of 18, yet 18 tracks of 10 are expected. Computed
// sizes try 18 sectors a track first, then 10: 17920 bytes are 70 sectors, hence 7 tracks of 10.
// The 737280 bytes give 160 tracks, which become two sides of 80.
TEST(DiskImageGeometry, BySize) {
    struct Row {
        size_t size;
        int accepted;
        // The held size is the length in memory. It differs from the file size only for the
        // 200448-byte dump, which is filled up to 204800.
        unsigned side_count, tracks, spt, data_offset, type, held_size;
    };
    const Row rows[] = {
        {46080, 1, 1, 18, 10, 0, DISKIMG_PLAIN, 46080},
        {89600, 1, 1, 35, 10, 0, DISKIMG_PLAIN, 89600},
        {102400, 1, 1, 40, 10, 0, DISKIMG_PLAIN, 102400},
        {174080, 1, 1, 68, 10, 0, DISKIMG_PLAIN, 174080},
        {204800, 1, 1, 80, 10, 0, DISKIMG_PLAIN, 204800},
        {200448, 1, 1, 80, 10, 0, DISKIMG_PLAIN, 204800},
        // 360 sectors divide by both 18 and 10: 18 wins.
        {92160, 1, 1, 20, 18, 0, DISKIMG_COMPUTED, 92160},
        {368640, 1, 1, 80, 18, 0, DISKIMG_COMPUTED, 368640},
        {737280, 1, 2, 80, 18, 0, DISKIMG_COMPUTED, 737280},
        {17920, 1, 1, 7, 10, 0, DISKIMG_COMPUTED, 17920},
        {100000, 0, 0, 0, 0, 0, 0, 0},  // not a multiple of 256
        {256 * 7, 0, 0, 0, 0, 0, 0, 0}, // neither 18 nor 10 sectors a track
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        // A new image for each row keeps the geometry of one row from passing for that of the
        // next.
        DiskImage d;
        std::vector<uint8_t> bytes = plain_image(r.size);
        ASSERT_EQ(attach(d, bytes), r.accepted);
        if (!r.accepted) {
            EXPECT_FALSE(diskimg_inserted(d));
            continue;
        }
        EXPECT_EQ(d.side_count, r.side_count);
        EXPECT_EQ(d.tracks, r.tracks);
        EXPECT_EQ(d.sectors_per_track, r.spt);
        EXPECT_EQ(d.sector_size, 256u);
        EXPECT_EQ(d.data_offset, r.data_offset);
        EXPECT_EQ(d.type, r.type);
        EXPECT_EQ(d.size, r.held_size);
        EXPECT_EQ(d.data.size(), r.held_size);
        EXPECT_EQ(d.modified, 0);
        // Plain dumps name their directory track in the boot sector's third byte.
        EXPECT_EQ(d.dir_track, r.type == DISKIMG_PLAIN ? bytes[2] : 21u);
    }
}

TEST(DiskImageSectors, PlainDumpAddressing) {
    DiskImage d;
    std::vector<uint8_t> bytes = plain_image(89600);
    ASSERT_TRUE(attach(d, bytes));
    uint8_t buf[256];
    ASSERT_TRUE(disk_img_read_sector(d, 0, 3, 4, buf));
    // The offset is 34 x 256 = 8704.
    EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 8704, 256)); // (10 x 3 + 4) x 256
    // Without a check of the sector number this would quietly return track 4, sector 0.
    EXPECT_FALSE(disk_img_read_sector(d, 0, 3, 10, buf));     // only sectors 0..9
    EXPECT_FALSE(disk_img_read_sector(d, 0, 35, 0, buf));     // beyond the image
    // Sector 34 x 10 + 9 = 349 is the last of the 350, so the limit must not cut it off.
    ASSERT_TRUE(disk_img_read_sector(d, 0, 34, 9, buf));
    EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 89600 - 256, 256));
}

// Tracks count on through both sides, so track 81 sector 2 is sector 18 x 81 + 2 = 1460 at offset
// 373760, past the middle of the file at 368640.
TEST(DiskImageSectors, DoubleSidedReadsAsOneLongSide) {
    DiskImage d;
    std::vector<uint8_t> bytes = plain_image(737280);
    ASSERT_TRUE(attach(d, bytes));
    uint8_t buf[256];
    // Track 81 lies in the second half of the file; the side argument changes nothing.
    ASSERT_TRUE(disk_img_read_sector(d, 1, 81, 2, buf));
    EXPECT_EQ(0, std::memcmp(buf, bytes.data() + (18 * 81 + 2) * 256, 256));
    ASSERT_TRUE(disk_img_read_sector(d, 0, 81, 2, buf));
    EXPECT_EQ(0, std::memcmp(buf, bytes.data() + (18 * 81 + 2) * 256, 256));
}

TEST(DiskImageSectors, ShortEightyTrackDumpReadsZerosAtTheEnd) {
    DiskImage d;
    ASSERT_TRUE(attach(d, plain_image(200448)));
    uint8_t buf[256];
    // 200448 bytes are 783 sectors, so the last one has index 782 = 10 x 78 + 2.
    ASSERT_TRUE(disk_img_read_sector(d, 0, 78, 2, buf)); // last sector from the file
    // This byte is 96 in the pattern, so it can't be mistaken for the zero filling.
    EXPECT_EQ(buf[255], pattern(782, 255));
    for (unsigned t = 78; t < 80; ++t) {
        // The filling covers 7 sectors of track 78 and 10 of track 79: 17 x 256 = 4352 bytes, the
        // gap between 200448 and 204800.
        for (unsigned s = (t == 78 ? 3 : 0); s < 10; ++s) {
            ASSERT_TRUE(disk_img_read_sector(d, 0, t, s, buf));
            for (uint8_t b : buf)
                ASSERT_EQ(b, 0);
        }
    }
}

// Sectors of this layout lie in table order, not in track order, so each access has to look up its
// entry first. The shuffled table makes a reader that computes the position from track and sector
// fail.
TEST(DiskImageJv3, DirectoryTrackAndSectorLookup) {
    // Entry 5 holds track 0 sector 0; entries 2 and 7 both claim track 1 sector 3.
    std::vector<std::pair<uint8_t, uint8_t>> table = {{0, 4}, {0, 1}, {1, 3}, {0, 2},
                                                      {0, 3}, {0, 0}, {1, 0}, {1, 3}};
    // Fills the table up to 350 entries, one for each sector in the 89600 data bytes. Entry 8 is
    // track 2 sector 8 and entry 349 is track 36 sector 9, so nothing here repeats an earlier
    // entry and track 60 stays absent.
    for (size_t i = table.size(); i < 350; ++i)
        table.push_back({static_cast<uint8_t>(2 + i / 10), static_cast<uint8_t>(i % 10)});
    std::vector<uint8_t> bytes = jv3_image(98304, table);
    // The directory track is the third byte of track 0 sector 0, found here through entry 5. The
    // pattern would leave 42 there, and 17 also differs from the 21 used elsewhere as the default.
    bytes[8704 + 5 * 256 + 2] = 17;
    DiskImage d;
    ASSERT_TRUE(attach(d, bytes));
    EXPECT_EQ(d.type, DISKIMG_JV3);
    EXPECT_EQ(d.data_offset, 8704u);
    EXPECT_EQ(d.dir_track, 17u);
    // The lookup gives the table index, not an offset, and -1 when no entry matches.
    EXPECT_EQ(disk_img_seektr_jv3(d, 1, 3), 2);
    EXPECT_EQ(disk_img_seektr_jv3(d, 60, 9), -1);
    uint8_t buf[256];
    ASSERT_TRUE(disk_img_read_sector(d, 1, 1, 3, buf)); // the first of the two, either side
    // Entry 2 starts with 15 and entry 7 with 50, so this byte tells which of the two was read.
    EXPECT_EQ(buf[0], pattern(2, 0));
    EXPECT_FALSE(disk_img_read_sector(d, 0, 60, 9, buf));
}

// The size is that of 8704 table bytes and 400 sectors, but no entry names track 0 sector 0, so
// the attach fails and the drive stays empty.
TEST(DiskImageJv3, WithoutBootSectorIsRejected) {
    DiskImage d;
    EXPECT_FALSE(attach(d, jv3_image(111104, {{0, 1}, {0, 2}})));
    EXPECT_FALSE(diskimg_inserted(d));
}

// The rows stand on both sides of each limit: 82 tracks pass and 83 fail, 1 and 2 sides pass and 0
// and 3 fail, 512-byte sectors pass and 1024 fail. With all fields at FFFFFFFFh, products of them
// would wrap in 32 bits. The 194560-byte row would also divide into 76 tracks of 10, so its
// expected 40 tracks of 18 must come from the header.
TEST(DiskImageCgd, HeaderAcceptance) {
    struct Row {
        size_t size;
        uint32_t tracks, sides, spt, bytes;
        int accepted;
    };
    const Row rows[] = {
        {194640, 35, 2, 10, 256, 1}, {194560, 40, 1, 18, 128, 1},
        {194640, 82, 1, 10, 512, 1}, {194640, 35, 3, 10, 256, 0},
        {194640, 35, 0, 10, 256, 0}, {194640, 35, 2, 10, 1024, 0},
        {194640, 83, 2, 10, 256, 0}, {194640, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tracks << " " << r.sides << " " << r.bytes);
        DiskImage d;
        ASSERT_EQ(attach(d, cgd_image(r.size, r.tracks, r.sides, r.spt, r.bytes)), r.accepted);
        if (!r.accepted) continue;
        // This field holds the number of the last side, counted from 0, while side_count holds how
        // many there are.
        EXPECT_EQ(d.sides, r.sides - 1);
        EXPECT_EQ(d.side_count, r.sides);
        EXPECT_EQ(d.tracks, r.tracks);
        EXPECT_EQ(d.sectors_per_track, r.spt);
        EXPECT_EQ(d.sector_size, r.bytes);
        EXPECT_EQ(d.data_offset, 80u);
        EXPECT_EQ(d.dir_track, 21u);
    }
}

TEST(DiskImageCgd, SectorsBeyondTheFileAreNotFound) {
    // 82 tracks of 10 x 512 bytes claim far more than the file holds.
    DiskImage d;
    // The header claims 820 sectors, but only (194640 - 80) / 512 = 380 are present. The attach
    // accepts that, so each read and write has to check against the bytes held.
    ASSERT_TRUE(attach(d, cgd_image(194640, 82, 1, 10, 512)));
    uint8_t buf[512];
    ASSERT_TRUE(disk_img_read_sector(d, 0, 0, 0, buf));
    // A reader that forgot the 80-byte header would find 82, the low byte of the track count.
    EXPECT_EQ(buf[0], 0xE5);
    ASSERT_TRUE(disk_img_read_sector(d, 0, 37, 9, buf)); // ends at 80 + 380 x 512 = 194640
    EXPECT_FALSE(disk_img_read_sector(d, 0, 38, 0, buf));
    // Track 81 is within the claimed geometry, so only the check against the held size stops this
    // write from landing beyond the buffer.
    EXPECT_FALSE(disk_img_write_sector(d, 0, 81, 9, buf));
}

TEST(DiskImageSectors, WritesGoToMemoryAndMarkTheImageChanged) {
    DiskImage d;
    ASSERT_TRUE(attach(d, plain_image(46080)));
    uint8_t buf[256];
    std::fill(std::begin(buf), std::end(buf), 0xA5);
    ASSERT_TRUE(disk_img_write_sector(d, 0, 2, 7, buf));
    EXPECT_EQ(d.modified, 1);
    // Sector 27 starts at offset 6912; the byte checked lies inside it, not at its edge.
    EXPECT_EQ(d.data[(10 * 2 + 7) * 256 + 100], 0xA5);

    DiskImage p;
    ASSERT_TRUE(attach(p, plain_image(46080), 1));
    ASSERT_TRUE(disk_img_write_sector(p, 0, 2, 7, buf));
    EXPECT_EQ(p.data[(10 * 2 + 7) * 256], 0xA5); // the memory copy changes ...
    EXPECT_EQ(p.modified, 0);                    // ... but nothing is offered for saving
}

// Changes one sector, then detaches twice: first a copy without saving, then the original with
// saving. The order matters, since the file must still hold its old bytes after the first detach.
TEST(DiskImageFile, AttachSaveAndDetach) {
    TempDir tmp;
    fs::path file = tmp.path() / "work.dsk";
    std::vector<uint8_t> bytes = plain_image(102400);
    write_file(file, bytes);
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // Set before the attach, so that the mode is already in place when the image is opened and
    // later saved.
    fs::permissions(file, mode);
    DiskImage d;
    ASSERT_TRUE(diskimg_attach(d, file.c_str()));
    EXPECT_EQ(d.write_protected, 0);
    EXPECT_EQ(d.path, file.string());
    uint8_t buf[256];
    for (int i = 0; i < 256; ++i)
        buf[i] = static_cast<uint8_t>(255 - i);
    // Track 39 sector 9 is the last of the 400 sectors, so the change shows up in the last 256
    // bytes of the saved file.
    ASSERT_TRUE(disk_img_write_sector(d, 0, 39, 9, buf));

    // A detach without save leaves the file as it was.
    DiskImage copy = d;
    // Only the copy is emptied; the original keeps its changed sector for the save below.
    ASSERT_TRUE(diskimg_detach(copy, 0));
    EXPECT_FALSE(diskimg_inserted(copy));
    EXPECT_EQ(read_file(file), bytes);

    ASSERT_TRUE(diskimg_detach(d, 1));
    EXPECT_FALSE(diskimg_inserted(d));
    EXPECT_EQ(d.size, 0u);
    std::copy(buf, buf + 256, bytes.end() - 256);
    EXPECT_EQ(read_file(file), bytes);
    EXPECT_EQ(fs::status(file).permissions(), mode); // the new file keeps the old one's mode
    // Nothing but the image is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(DiskImageFile, ShortDumpIsSavedWhole) {
    TempDir tmp;
    fs::path file = tmp.path() / "short.dsk";
    std::vector<uint8_t> bytes = plain_image(200448);
    write_file(file, bytes);
    DiskImage d;
    ASSERT_TRUE(diskimg_attach(d, file.c_str()));
    // No sector was written, yet asking for a save still writes the image, and the file grows to
    // the 204800 bytes held in memory.
    ASSERT_TRUE(diskimg_detach(d, 1));
    std::vector<uint8_t> saved = read_file(file);
    ASSERT_EQ(saved.size(), 204800u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), saved.begin()));
    EXPECT_TRUE(std::all_of(saved.begin() + 200448, saved.end(), [](uint8_t b) { return b == 0; }));
}

TEST(DiskImageFile, SaveThroughALinkReplacesTheTarget) {
    TempDir tmp;
    fs::path file = tmp.path() / "real.dsk";
    fs::path link = tmp.path() / "link.dsk";
    write_file(file, plain_image(46080));
    fs::create_symlink(file, link);
    DiskImage d;
    ASSERT_TRUE(diskimg_attach(d, link.c_str()));
    // Changes the bytes directly instead of through a sector write; the first byte was 1 before.
    d.data[0] = 0x42;
    ASSERT_TRUE(diskimg_detach(d, 1));
    // A save that renamed its new file over the link's own path would turn the link into a plain
    // file and leave the target unchanged.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(file)[0], 0x42);
}

TEST(DiskImageFile, FailedSaveKeepsTheImageAndItsChanges) {
    TempDir tmp;
    fs::path folder = tmp.path() / "gone";
    fs::create_directories(folder);
    fs::path file = folder / "lost.dsk";
    write_file(file, plain_image(46080));
    DiskImage d;
    ASSERT_TRUE(diskimg_attach(d, file.c_str()));
    uint8_t buf[256] = {9, 9, 9};
    ASSERT_TRUE(disk_img_write_sector(d, 0, 1, 1, buf));
    // With the folder gone, the save has no place to create its file.
    fs::remove_all(folder);
    EXPECT_EQ(diskimg_detach(d, 1), 0);
    EXPECT_TRUE(diskimg_inserted(d));
    // The image must still count as changed, so that the user's work isn't dropped after the
    // failed save.
    EXPECT_EQ(d.modified, 1);
    // Sector 11 began with 78 in the pattern, so the 9 shows that the written data survived.
    EXPECT_EQ(d.data[(10 + 1) * 256], 9);
    EXPECT_STRNE(diskimg_last_error(), "");
}

TEST(DiskImageFile, ReadOnlyFileIsWriteProtected) {
    TempDir tmp;
    fs::path file = tmp.path() / "ro.dsk";
    write_file(file, plain_image(46080));
    // No one has write permission now, and the attach has to notice this by itself, as
    // diskimg_attach is given no protection argument here.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    DiskImage d;
    ASSERT_TRUE(diskimg_attach(d, file.c_str()));
    EXPECT_EQ(d.write_protected, 1);
    // Even when asked, a write-protected image is not written over its file.
    EXPECT_EQ(diskimg_save(d), 0);
}

TEST(DiskImageFile, UnusableFilesLeaveTheDriveEmpty) {
    TempDir tmp;
    fs::path big = tmp.path() / "huge.dsk";
    { std::ofstream(big, std::ios::binary); }
    // One sector more than the limit. Resizing sets the length without the test having to write
    // that much data.
    fs::resize_file(big, DISKIMG_MAX_FILE_BYTES + 256);
    write_file(tmp.path() / "odd.dsk", plain_image(100000));
    // Four ways to fail: no such file, a folder instead of a file, a file over the limit, and a
    // size that is no multiple of 256.
    const fs::path paths[] = {tmp.path() / "missing.dsk", tmp.path(), big, tmp.path() / "odd.dsk"};
    for (const fs::path& p : paths) {
        SCOPED_TRACE(p);
        DiskImage d;
        EXPECT_EQ(diskimg_attach(d, p.c_str()), 0);
        EXPECT_FALSE(diskimg_inserted(d));
        // A failed attach must not leave the path behind, or the empty drive would still name a
        // file.
        EXPECT_TRUE(d.path.empty());
    }
    DiskImage d;
    EXPECT_EQ(diskimg_attach(d, ""), 0);
}
