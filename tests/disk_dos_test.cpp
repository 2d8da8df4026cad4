// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS's file system on disk images without the machine: new disks, files in and out,
// names, and damaged directories refused with the image left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media/disk_dos.h"

namespace {

// Exercises the DOS file layer on images held in memory, with no drive, ROM or host file behind
// them. A test builds bytes with dos_format_image or dos_plain_image, turns them into a DiskImage
// through attach, and then lists, puts, gets or deletes files on it. The expected counts rest on
// one layout: 256-byte sectors, five sectors to a granule, three granules to a lump and 48 lumps,
// which gives 144 granules. Refusals are checked by a piece of the reason text, and for full or
// damaged disks also by comparing the image with its bytes from before the call.
constexpr size_t dir_at = (21 * 18) * 256; // the directory: physical track 21, sector 0

// Helpers that return a value check with EXPECT because gtest's ASSERT macros need a void
// function. A failed format or attach is therefore reported, and the test runs on with whatever
// came back.
class DiskDosTest : public testing::Test {
  protected:
    // The flag is global to the test program, so TearDown has to set it back to 1 for the tests
    // that follow.
    void SetUp() override { diskimg_verbose = 0; }
    void TearDown() override { diskimg_verbose = 1; }
    static std::vector<uint8_t> formatted(const std::string& name = "", const std::string& date = "") {
        std::vector<uint8_t> v;
        std::string why;
        EXPECT_TRUE(dos_format_image(name, date, v, why)) << why;
        return v;
    }
    static DiskImage attach(const std::vector<uint8_t>& bytes) {
        DiskImage d;
        EXPECT_TRUE(diskimg_attach_bytes(d, bytes.data(), bytes.size(), "t.dsk", 0));
        return d;
    }
    // Within a sector the bytes follow i * 7, which repeats after 256; the i / 256 term raises
    // each next sector by one, so swapped or repeated sectors show up in a comparison. Another
    // seed gives other contents for the same length.
    static std::vector<uint8_t> file_of(size_t n, int seed = 1) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256 + seed);
        return v;
    }
    static DosDirectory listing(DiskImage& d) {
        DosDirectory dir;
        std::string why;
        EXPECT_TRUE(dos_read_directory(d, dir, why)) << why;
        return dir;
    }
    // Entries marked as system are left out, since even a new disk lists two of them. The slash
    // appears only when there is an extension.
    static std::vector<std::string> user_files(DiskImage& d) {
        std::vector<std::string> names;
        for (const DosFile& f : listing(d).files)
            if (!f.system) names.push_back(f.ext.empty() ? f.name : f.name + "/" + f.ext);
        return names;
    }
};

TEST_F(DiskDosTest, ANewDiskHasTheDosGeometryAnEmptyDirectoryAndItsName) {
    std::vector<uint8_t> v = formatted();
    // 42 tracks of 18 sectors of 256 bytes.
    ASSERT_EQ(v.size(), 193536u);
    DiskImage d = attach(v);
    EXPECT_EQ(d.tracks, 42u);
    EXPECT_EQ(d.sectors_per_track, 18u);
    EXPECT_EQ(d.dir_track, 21u); // read with the deleted-data mark
    DosDirectory dir = listing(d);
    // Lump 24 starts at sector 24 * 3 * 5 = 360, which is 20 tracks of 18. Lumps are counted from
    // the second physical track, so this is physical track 21, the same place as dir_track and
    // dir_at.
    EXPECT_EQ(dir.lump, 24u);
    EXPECT_EQ(dir.name, "NCW");
    EXPECT_EQ(dir.date, "1983");
    ASSERT_EQ(dir.files.size(), 2u);
    EXPECT_TRUE(dir.files[0].system && dir.files[1].system);
    EXPECT_EQ(dir.free_granules, 144u - 4);
    EXPECT_TRUE(user_files(d).empty());

    d = attach(formatted("GAMES", "12/05/84"));
    dir = listing(d);
    EXPECT_EQ(dir.name, "GAMES");
    EXPECT_EQ(dir.date, "12/05/84");
    // Name and date are two fields of eight bytes side by side, the shorter one padded with
    // spaces: GAMES and three spaces, then the date.
    EXPECT_EQ(std::string(d.data.begin() + dir_at + 0xD0, d.data.begin() + dir_at + 0xE0),
              "GAMES   12/05/84");

    std::string why;
    for (auto [name, date] : {std::pair<std::string, std::string>{"NINECHARS", ""},
                              {"", "123456789"}, {"A\tB", ""}, {"", "\xC4"}}) {
        // Nine characters are refused in either field, and so are a control character and a byte
        // outside ASCII.
        EXPECT_FALSE(dos_format_image(name, date, v, why)) << name << date;
        EXPECT_NE(why.find("8 characters"), std::string::npos) << why;
    }
}

TEST_F(DiskDosTest, FilesOfEverySizeComeBackAsTheyWentIn) {
    DiskImage d = attach(formatted());
    // Lengths on both sides of a sector end (255, 256, 257) and of a granule end (1280, 1281),
    // then files of three, four and sixteen granules.
    const size_t sizes[] = {1, 255, 256, 257, 5 * 256, 5 * 256 + 1, 2561, 15 * 256 + 1, 20000};
    unsigned granules = 0;
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const std::string name = "F" + std::to_string(n);
        std::string why;
        ASSERT_TRUE(dos_file_put(d, name, file_of(n), why)) << why;
        std::vector<uint8_t> back;
        ASSERT_TRUE(dos_file_get(d, name, back, why)) << why;
        EXPECT_EQ(back, file_of(n));
        // Space is handed out in whole granules of 1280 bytes, so 1280 bytes take one and 1281
        // take two. The nine files take 30 together.
        granules += static_cast<unsigned>((n + 1279) / 1280);
    }
    EXPECT_EQ(d.modified, 1);
    DosDirectory dir = listing(d);
    // A new disk has 140 free granules, so 110 are left here.
    EXPECT_EQ(dir.free_granules, 140 - granules);
    for (const DosFile& f : dir.files)
        if (!f.system) {
            EXPECT_EQ(f.sectors, (f.bytes + 255) / 256) << f.name;
        }

    // Putting a name again replaces the file; lower case and "." name the same file.
    std::string why;
    ASSERT_TRUE(dos_file_put(d, "f1.", file_of(3000, 9), why)) << why;
    std::vector<uint8_t> back;
    ASSERT_TRUE(dos_file_get(d, "F1", back, why)) << why;
    EXPECT_EQ(back, file_of(3000, 9));
    // F1 held one byte in one granule; 3000 bytes need three. The old granule must be given back
    // for the difference to be two.
    EXPECT_EQ(listing(d).free_granules, 140 - granules - 2);

    ASSERT_TRUE(dos_file_delete(d, "f20000", why)) << why;
    // 20000 bytes filled sixteen granules, all of which return to the table.
    EXPECT_EQ(listing(d).free_granules, 140 - granules - 2 + 16);
    EXPECT_FALSE(dos_file_get(d, "F20000", back, why));
    EXPECT_NE(why.find("no file F20000"), std::string::npos) << why;
    EXPECT_FALSE(dos_file_delete(d, "F20000", why));

    // A file with an extension is another file than one without.
    ASSERT_TRUE(dos_file_put(d, "F1/BAS", file_of(10), why)) << why;
    ASSERT_TRUE(dos_file_get(d, "F1", back, why));
    EXPECT_EQ(back, file_of(3000, 9));
}

TEST_F(DiskDosTest, AFullDiskOrDirectoryRefusesTheFileAndStaysAsItWas) {
    DiskImage d = attach(formatted());
    std::string why;
    // 140 free granules of 1280 bytes: a file of one byte more does not fit.
    std::vector<uint8_t> before = d.data;
    // The one byte too many needs a 701st sector, while 140 granules of five hold 700. The size
    // has to be judged before anything is written, or the comparison below would fail.
    EXPECT_FALSE(dos_file_put(d, "BIG", file_of(140 * 1280 + 1), why));
    EXPECT_NE(why.find("room for 700 sectors"), std::string::npos) << why;
    EXPECT_EQ(d.data, before);
    EXPECT_EQ(d.modified, 0);

    // 104 slots less the DOS's two.
    for (int i = 0; i < 102; ++i)
        ASSERT_TRUE(dos_file_put(d, "S" + std::to_string(i), file_of(1), why)) << i << why;
    before = d.data;
    // The 102 small files use 102 of the 140 granules, so the directory runs out while there is
    // still room for data.
    EXPECT_FALSE(dos_file_put(d, "ONEMORE", file_of(1), why));
    EXPECT_NE(why.find("directory is full"), std::string::npos) << why;
    EXPECT_EQ(d.data, before);
    EXPECT_EQ(user_files(d).size(), 102u);

    EXPECT_FALSE(dos_file_put(d, "EMPTY", {}, why));
    DiskImage ro = attach(formatted());
    ro.write_protected = 1;
    EXPECT_FALSE(dos_file_put(ro, "X", file_of(5), why));
    EXPECT_NE(why.find("write-protected"), std::string::npos);
}

TEST_F(DiskDosTest, DamagedDirectoriesAreRefusedWithTheReason) {
    // The first user file sits in slot 32: directory sector 2, entry 1.
    const size_t entry = dir_at + 2 * 256 + 32;
    // Damage is done to raw bytes. In a file's entry, offset 20 starts the sector count, 22 holds
    // the first extent's lump, 23 its starting granule in the top three bits and its length in the
    // lower five, and 24 and 25 the next extent.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    // In the table at dir_at each lump has a byte, and a clear bit means a free granule. In lump 0
    // the boot sector owns bit 0 and VICTIM bit 1: 0xF9 frees the file's granule but not the boot
    // sector's, 0xFA the reverse. For the sector count, 700 bytes fit in one granule, so a count
    // of 6 asks for a second one.
    const Case cases[] = {
        {"cut short", [](std::vector<uint8_t>& v) { v.resize(20 * 18 * 256); }, "outside the disk"},
        {"never formatted", [](std::vector<uint8_t>& v) { v.assign(v.size(), 0); }, "not formatted"},
        {"directory lump out of range", [](std::vector<uint8_t>& v) { v[18 * 256 + 2] = 48; },
         "not formatted"},
        {"extent beyond the last lump", [&](std::vector<uint8_t>& v) { v[entry + 22] = 60; },
         "points outside the disk"},
        {"granule past the third", [&](std::vector<uint8_t>& v) { v[entry + 23] = 3 << 5; },
         "points outside the disk"},
        {"run past the last granule",
         [&](std::vector<uint8_t>& v) { v[entry + 22] = 47, v[entry + 23] = 0x1F; },
         "points outside the disk"},
        {"a loop of extents",
         [&](std::vector<uint8_t>& v) { v[entry + 24] = v[entry + 22], v[entry + 25] = v[entry + 23]; },
         "with itself"},
        {"a granule of the directory's",
         [&](std::vector<uint8_t>& v) { v[entry + 22] = 24, v[entry + 23] = 0; },
         "with another file"},
        {"a granule the table calls free", [](std::vector<uint8_t>& v) { v[dir_at + 0] = 0xF9; },
         "calls free"},
        {"the directory free in the table", [](std::vector<uint8_t>& v) { v[dir_at + 24] = 0xFB; },
         "the directory free"},
        {"the boot sector free in the table", [](std::vector<uint8_t>& v) { v[dir_at + 0] = 0xFA; },
         "the boot sector"},
        {"more sectors than granules", [&](std::vector<uint8_t>& v) { v[entry + 20] = 6; },
         "fewer granules"},
        {"a link to another entry", [&](std::vector<uint8_t>& v) { v[entry + 24] = 0xFE; },
         "another entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh disk, so one kind of damage cannot hide another.
        DiskImage good = attach(formatted());
        std::string why;
        ASSERT_TRUE(dos_file_put(good, "VICTIM", file_of(700), why)) << why;
        std::vector<uint8_t> v = good.data;
        c.damage(v);
        DiskImage d = attach(v);
        DosDirectory dir;
        EXPECT_FALSE(dos_read_directory(d, dir, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        std::vector<uint8_t> out;
        EXPECT_FALSE(dos_file_get(d, "VICTIM", out, why));
        EXPECT_FALSE(dos_file_put(d, "NEW", file_of(10), why));
        EXPECT_FALSE(dos_file_delete(d, "VICTIM", why));
        // Put and delete have to check the whole directory before their first write; a partial
        // update would show here.
        EXPECT_EQ(d.data, v);
        EXPECT_EQ(d.modified, 0);
    }

    // An image of other sectors than 256 bytes is not a disk of this DOS.
    std::vector<uint8_t> cgd(194640, 0);
    cgd[0] = 76, cgd[4] = 1, cgd[8] = 10, cgd[13] = 2; // 512-byte sectors
    DiskImage d = attach(cgd);
    DosDirectory dir;
    std::string why;
    EXPECT_FALSE(dos_read_directory(d, dir, why));
    EXPECT_NE(why.find("512-byte sectors"), std::string::npos) << why;
}

TEST_F(DiskDosTest, NamesAsTheDosKeepsThem) {
    const std::pair<const char*, const char*> good[] = {
        {"prog", "PROG/"}, {"A.bas", "A/BAS"}, {"x1/cmd", "X1/CMD"}, {"ABCDEFGH/XYZ", "ABCDEFGH/XYZ"}};
    for (auto [text, want] : good) {
        std::string name, ext, why;
        ASSERT_TRUE(dos_parse_name(text, name, ext, why)) << text << why;
        EXPECT_EQ(name + "/" + ext, want);
    }
    // Among these are an extension of four letters, a second slash and a drive number, none of
    // which belongs to a stored name.
    for (const char* bad : {"", "/BAS", "NINELETTR", "A/BASI", "A B", "A:0", "A/B/C", "\xC4"}) {
        std::string name, ext, why;
        EXPECT_FALSE(dos_parse_name(bad, name, ext, why)) << bad;
        EXPECT_NE(why.find("not a file name"), std::string::npos);
    }
    // The folder goes, the rest is cut at the first dot, characters other than letters and digits
    // are dropped, and what is left is put in capitals and cut to eight. Cutting at the last dot
    // would make the second name PACMANV2.
    EXPECT_EQ(dos_name_for("/home/u/hello world.bas"), "HELLOWOR");
    EXPECT_EQ(dos_name_for("games/Pac-Man.v2.cmd"), "PACMAN");
    EXPECT_EQ(dos_name_for("prog"), "PROG");
}

TEST_F(DiskDosTest, PlainImagesReadBackWithTheirShape) {
    for (auto [tracks, sectors] : {std::pair{40u, 10u}, {35u, 10u}, {42u, 18u}, {80u, 18u}}) {
        std::vector<uint8_t> v;
        std::string why;
        ASSERT_TRUE(dos_plain_image(tracks, sectors, v, why)) << tracks << "x" << sectors << why;
        EXPECT_EQ(v, std::vector<uint8_t>(tracks * sectors * 256, 0));
        DiskImage d = attach(v);
        // The image reader may split the tracks over two sides, so the product is compared and not
        // the tracks alone.
        EXPECT_EQ(d.tracks * d.side_count, tracks);
        EXPECT_EQ(d.sectors_per_track, sectors);
    }
    // 45 x 10 reads as 25 x 18; 76 x 10 has the size of a CGD image; 0 and 200 tracks are none.
    for (auto [tracks, sectors] : {std::pair{45u, 10u}, {76u, 10u}, {0u, 10u}, {200u, 18u}, {40u, 0u}}) {
        std::vector<uint8_t> v;
        std::string why;
        // An image without a header is known only by its size: 45 x 10 and 25 x 18 are both 450
        // sectors, so the shape asked for could not be read back.
        EXPECT_FALSE(dos_plain_image(tracks, sectors, v, why)) << tracks << "x" << sectors;
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
