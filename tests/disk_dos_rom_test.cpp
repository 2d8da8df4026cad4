// SPDX-License-Identifier: GPL-3.0-or-later
// The disk ROM's own DOS against the project's disk tools, in both video engines: a new disk
// equals the ROM's format of a blank one, files the ROM saves are listed and copied out as it
// wrote them, files put in load with its LOAD and run, deleted ones are gone from its
// directory, and a SAVE that looks in empty drives ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/host.h"
#include "host/text_screen.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "media/disk_dos.h"
#include "media/disk_drives.h"
#include "media/wd1771.h"
#include "test_files.h"
#include "video/video_cgenie.h"

namespace {

class DosRomTest : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const std::string dir = real_firmware_dir();
        if (dir.empty() || !std::filesystem::exists(dir + "/cgdos.rom"))
            GTEST_SKIP() << "the machine's firmware (cgenie.rom, cgdos.rom) is not in "
                         << PRISMORA_SHARED_DIR "/firmware or $PRISMORA_FIRMWARE";
        host = HostSeam{};
        host.status_text = [](const char*) {};
        diskimg_verbose = 0;
        firmware_set_override_dir(dir);
        memory_reload_firmware();
        g_bCycleBasedEngine = static_cast<uint32_t>(GetParam());
        machine_init();
        machine_cfg[0].expansion_rom = 0; // the disk ROM
        machine_change_cfg(&machine_cfg[0], 1);
        started_ = true;
    }
    void TearDown() override {
        if (!started_) return;
        for (DiskImage& d : wd1771.drive) diskimg_detach(d, 0);
        machine_cfg[0].expansion_rom = 1;
        g_bCycleBasedEngine = 0;
        firmware_set_override_dir("");
        memory_reload_firmware();
        diskimg_verbose = 1;
        host = HostSeam{};
    }

    static std::string screen() { return text_screen_bytes("\n"); }
    // Runs frames until the screen shows `text` `times` times; false after max_frames.
    static bool run_until(const std::string& text, int max_frames, size_t times = 1) {
        for (int f = 0; f < max_frames; ++f) {
            machine_run();
            std::string s = screen();
            size_t n = 0;
            for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
            if (n >= times) return true;
        }
        return false;
    }
    // Attaches the image (from bytes) to drive 0 and starts DISK-BASIC with three files.
    void boot_with(const std::vector<uint8_t>& image) {
        std::string path = tmp_.write("disk.dsk", image);
        ASSERT_TRUE(main_disk_image_attach(0, path.c_str()));
        ASSERT_TRUE(run_until("FILES ?", 500)) << screen();
        keyboard_type_text("\r\r\r");
        ASSERT_TRUE(run_until("READY", 500)) << screen();
    }
    // Types the lines, then a PRINT whose answer says they are done; false when it does not
    // come within max_frames.
    bool type_and_wait(const std::string& text, int max_frames) {
        const std::string n = std::to_string(++marker_);
        keyboard_type_text(text + "PRINT 7000+" + n + "\r");
        return run_until(" " + std::to_string(7000 + marker_), max_frames);
    }
    DiskImage& drive0() { return wd1771.drive[0]; }

    // The BASIC program in memory as a disk file holds it: FFh, then the lines up to the end
    // of the program.
    static std::vector<uint8_t> program_in_memory() {
        uint32_t start = memory[0x40A4] | memory[0x40A5] << 8;
        uint32_t end = memory[0x40F9] | memory[0x40FA] << 8;
        std::vector<uint8_t> v{0xFF};
        for (uint32_t a = start; a < end; ++a) v.push_back(memory[a]);
        return v;
    }
    static std::string sixty_lines() {
        std::string text;
        for (int n = 1; n <= 60; ++n)
            text += std::to_string(n * 10) + " PRINT \"LINE " + std::to_string(n) +
                    " OF SIXTY, LONG ENOUGH TO FILL\"\r";
        return text + "610 PRINT \"END OF SIXTY\"\r";
    }

    TempDir tmp_;
    bool started_ = false;
    int marker_ = 0;
};

// Where two images of this DOS's geometry first differ, for the failure message.
std::string differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " bytes";
    std::string out;
    for (size_t i = 0; i < a.size() && out.size() < 400; ++i)
        if (a[i] != b[i])
            out += "track " + std::to_string(i / 256 / 18) + " sector " +
                   std::to_string(i / 256 % 18) + " byte " + std::to_string(i % 256) + ": " +
                   std::to_string(a[i]) + " vs " + std::to_string(b[i]) + "\n";
    return out;
}

std::vector<uint8_t> new_disk() {
    std::vector<uint8_t> image;
    std::string why;
    EXPECT_TRUE(dos_format_image("", "", image, why)) << why;
    return image;
}

TEST_P(DosRomTest, ANewDiskEqualsTheRomsFormatOfABlankOne) {
    boot_with(std::vector<uint8_t>(DOS_IMAGE_BYTES, 0));
    ASSERT_TRUE(type_and_wait("CMD\"F\"\r", 3000)) << screen();
    EXPECT_TRUE(drive0().data == new_disk()) << differences(drive0().data, new_disk());
    // Its directory as the ROM shows it: the format's name and no files.
    DosDirectory dir;
    std::string why;
    ASSERT_TRUE(dos_read_directory(drive0(), dir, why)) << why;
    ASSERT_TRUE(type_and_wait("CMD\"I\"\r", 500)) << screen();
    EXPECT_NE(screen().find(dir.name + " " + dir.date), std::string::npos) << screen();
}

// The format writes 42 physical tracks: on 40 or 41 tracks of 18 sectors, and on the
// 40 x 10 layout of other DOSes, it ends with error 32.
TEST_P(DosRomTest, TheFormatNeedsFortyTwoTracks) {
    bool booted = false;
    for (size_t size : {40u * 18 * 256, 41u * 18 * 256, 102400u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> zeros(size, 0);
        if (!booted) {
            boot_with(zeros);
            booted = true;
        } else {
            ASSERT_TRUE(main_disk_image_attach(0, tmp_.write("z" + std::to_string(size) + ".dsk", zeros).c_str()));
        }
        ASSERT_TRUE(type_and_wait("CLS\rCMD\"F\"\r", 3000)) << screen();
        EXPECT_NE(screen().find("DISK: 32 Error"), std::string::npos) << screen();
    }
}

// The ROM reads a directory sector only with the deleted-data mark, which the image reader
// gives to the sectors of one track: 21 on a disk of this DOS's size.
TEST_P(DosRomTest, TheDirectoryIsReadOnlyWithItsDeletedDataMark) {
    boot_with(new_disk());
    EXPECT_EQ(drive0().dir_track, 21u);
    ASSERT_TRUE(type_and_wait("CMD\"I\"\r", 1500)) << screen();
    EXPECT_EQ(screen().find("Error"), std::string::npos) << screen();
    drive0().dir_track = 20;
    ASSERT_TRUE(type_and_wait("CMD\"I\"\r", 1500)) << screen();
    EXPECT_NE(screen().find("DISK: 17 Error"), std::string::npos) << screen();
}

TEST_P(DosRomTest, ProgramsTheRomSavesAreListedAndCopiedOutAsWritten) {
    boot_with(new_disk());
    ASSERT_TRUE(type_and_wait(sixty_lines() + "SAVE\"PROG:0\"\r", 3000)) << screen();
    const std::vector<uint8_t> program = program_in_memory();
    ASSERT_GT(program.size(), 10u * 256) << "more than ten sectors";
    DosDirectory dir;
    std::string why;
    ASSERT_TRUE(dos_read_directory(drive0(), dir, why)) << why;
    const DosFile* prog = nullptr;
    for (const DosFile& f : dir.files)
        if (f.name == "PROG") prog = &f;
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->ext, "");
    EXPECT_EQ(prog->bytes, program.size());
    EXPECT_EQ(prog->sectors, (program.size() + 255) / 256);
    std::vector<uint8_t> got;
    ASSERT_TRUE(dos_file_get(drive0(), "PROG", got, why)) << why;
    EXPECT_EQ(got, program);
}

// The program put in where the ROM's SAVE would put it, as SAVE writes it: the disk ends byte
// for byte as after the ROM's own SAVE, loads with LOAD and runs; deleted, CMD"I" no longer
// shows it and LOAD does not find it.
TEST_P(DosRomTest, ProgramsPutInLoadAndRunAndDeletedOnesAreGone) {
    boot_with(new_disk());
    ASSERT_TRUE(type_and_wait(sixty_lines() + "SAVE\"PROG\"\r", 3000)) << screen();
    const std::vector<uint8_t> saved_by_rom = drive0().data;
    const std::vector<uint8_t> program = program_in_memory();

    DiskImage mine;
    std::vector<uint8_t> blank = new_disk();
    ASSERT_TRUE(diskimg_attach_bytes(mine, blank.data(), blank.size(), "mine.dsk", 0));
    std::string why;
    ASSERT_TRUE(dos_file_put(mine, "PROG", program, why)) << why;
    // After the end of the file the ROM's last sector holds what its buffer held; ours zeros.
    DosDirectory dir;
    ASSERT_TRUE(dos_read_directory(mine, dir, why)) << why;
    ASSERT_EQ(dir.files.back().name, "PROG");
    const DosFile& f = dir.files.back();
    const unsigned last = f.granules.back() * 5 + (f.sectors - 1) % 5;
    const size_t end = ((last / 18 + 1) * 18 + last % 18 + 1) * 256;
    for (size_t i = end - (f.sectors * 256 - f.bytes); i < end; ++i) {
        ASSERT_EQ(mine.data[i], 0) << i;
        mine.data[i] = saved_by_rom[i];
    }
    EXPECT_TRUE(mine.data == saved_by_rom) << differences(mine.data, saved_by_rom);

    ASSERT_TRUE(dos_file_put(drive0(), "COPY", program, why)) << why;
    ASSERT_TRUE(type_and_wait("NEW\rLOAD\"COPY\"\rRUN\r", 3000)) << screen();
    EXPECT_NE(screen().find("END OF SIXTY"), std::string::npos) << screen();
    EXPECT_NE(screen().find("LINE 60 OF SIXTY"), std::string::npos) << screen();

    ASSERT_TRUE(dos_file_delete(drive0(), "COPY", why)) << why;
    ASSERT_TRUE(type_and_wait("CLS\rCMD\"I\"\r", 500)) << screen();
    EXPECT_NE(screen().find("PROG"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("COPY"), std::string::npos) << screen();
    ASSERT_TRUE(type_and_wait("LOAD\"COPY\"\r", 3000)) << screen();
    EXPECT_NE(screen().find("DISK: 24 Error"), std::string::npos) << screen();
}

// SAVE without a drive number looks for the file in every drive first. The empty drives
// turn without a disk: the ROM sees no index pulse in them and passes on, and the program
// is saved on the disk in drive 0.
TEST_P(DosRomTest, SaveWithoutADriveNumberEndsWhenOtherDrivesAreEmpty) {
    boot_with(new_disk());
    keyboard_type_text("10 PRINT \"SAVED\"\rSAVE\"PROG\"\rPRINT 6*7\r");
    for (int f = 0; f < 3000; ++f) machine_run();
    const std::string s = screen();
    EXPECT_NE(s.find(" 42"), std::string::npos) << s;
    EXPECT_EQ(s.find("Error"), std::string::npos) << s;
    std::vector<uint8_t> got;
    std::string why;
    ASSERT_TRUE(dos_file_get(drive0(), "PROG", got, why)) << why;
    EXPECT_EQ(got, program_in_memory());
}

INSTANTIATE_TEST_SUITE_P(Engines, DosRomTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) {
                             return std::string(i.param ? "CycleBased" : "LineBased");
                         });

} // namespace
