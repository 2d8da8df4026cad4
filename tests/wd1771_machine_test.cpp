// SPDX-License-Identifier: GPL-3.0-or-later
// The floppy controller on the real memory map, driven by the processor: a small disk program
// formats a track, writes and reads sectors, and the image is saved; and the machine's own
// disk ROM with and without a disk in drive 0.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/host.h"
#include "host/text_screen.h"
#include "input/kb_cgenie.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "media/disk_drives.h"
#include "media/wd1771.h"

namespace {

// A Z80 assembler of the few instructions the disk program needs, with labels for the
// relative jumps.
class Asm {
  public:
    explicit Asm(uint16_t org) : org_(org) {}
    void bytes(std::initializer_list<int> b) {
        for (int x : b)
            code_.push_back(static_cast<uint8_t>(x));
    }
    void label(const std::string& name) { labels_[name] = org_ + code_.size(); }
    void ld_a(uint8_t n) { bytes({0x3E, n}); }
    void ld_a_mem(uint16_t a) { bytes({0x3A, a & 0xFF, a >> 8}); }
    void ld_mem_a(uint16_t a) { bytes({0x32, a & 0xFF, a >> 8}); }
    void ld_hl(uint16_t n) { bytes({0x21, n & 0xFF, n >> 8}); }
    void jr(int opcode, const std::string& target) {
        bytes({opcode, 0});
        fixups_.push_back({code_.size() - 1, target});
    }
    std::vector<uint8_t> finish() {
        for (auto& [pos, name] : fixups_)
            code_[pos] = static_cast<uint8_t>(labels_.at(name) - (org_ + pos + 1));
        return code_;
    }

  private:
    uint16_t org_;
    std::vector<uint8_t> code_;
    std::map<std::string, size_t> labels_;
    std::vector<std::pair<size_t, std::string>> fixups_;
};

constexpr int JR = 0x18, JR_NZ = 0x20, JR_Z = 0x28;
constexpr uint16_t FDC_SELECT = 0xFFE0, FDC_STATUS = 0xFFEC, FDC_SECTOR = 0xFFEE, FDC_DATA = 0xFFEF;

constexpr uint16_t program_at = 0x8000;
constexpr uint16_t format_at = 0x9000;     // the Write Track byte stream
constexpr uint16_t write_data_at = 0xA000; // 256 bytes for sector 3
constexpr uint16_t read_back_at = 0xA200;  // sector 3 read back
constexpr uint16_t read_fmt_at = 0xA400;   // sector 7 as formatted
constexpr uint16_t results_at = 0xAF00;    // status after each command; AFFFh = done

// Transfers bytes between (HL) and the data register while DRQ is set, until busy ends: the
// way disk software moves a sector or a track.
void transfer_loop(Asm& a, const std::string& name, bool to_disk) {
    a.label(name);
    a.ld_a_mem(FDC_STATUS);
    a.bytes({0xCB, 0x4F}); // BIT 1,A: data request
    a.jr(JR_Z, name + "_idle");
    if (to_disk) {
        a.bytes({0x7E}); // LD A,(HL)
        a.ld_mem_a(FDC_DATA);
    } else {
        a.ld_a_mem(FDC_DATA);
        a.bytes({0x77}); // LD (HL),A
    }
    a.bytes({0x23}); // INC HL
    a.jr(JR, name);
    a.label(name + "_idle");
    a.bytes({0xCB, 0x47}); // BIT 0,A: busy
    a.jr(JR_NZ, name);
}

void wait_not_busy(Asm& a, const std::string& name) {
    a.label(name);
    a.ld_a_mem(FDC_STATUS);
    a.bytes({0xCB, 0x47});
    a.jr(JR_NZ, name);
}

// Seek track 2, format it (ten sectors, interleaved), write sector 3, read sector 3 and 7.
std::vector<uint8_t> disk_program() {
    Asm a(program_at);
    a.bytes({0xF3}); // DI
    a.ld_a(0x01);
    a.ld_mem_a(FDC_SELECT);
    a.ld_a(2);
    a.ld_mem_a(FDC_DATA);
    a.ld_a(0x10); // Seek
    a.ld_mem_a(FDC_STATUS);
    wait_not_busy(a, "seek");
    a.ld_mem_a(results_at + 0);

    a.ld_hl(format_at);
    a.ld_a(0xF0); // Write Track
    a.ld_mem_a(FDC_STATUS);
    transfer_loop(a, "format", true);
    a.ld_mem_a(results_at + 1);

    a.ld_a(3);
    a.ld_mem_a(FDC_SECTOR);
    a.ld_hl(write_data_at);
    a.ld_a(0xA8); // Write Sector
    a.ld_mem_a(FDC_STATUS);
    a.ld_a_mem(FDC_STATUS);
    a.ld_mem_a(results_at + 2); // as the command left it
    transfer_loop(a, "write", true);
    a.ld_mem_a(results_at + 3);

    a.ld_hl(read_back_at);
    a.ld_a(0x88); // Read Sector 3
    a.ld_mem_a(FDC_STATUS);
    transfer_loop(a, "read", false);
    a.ld_mem_a(results_at + 4);

    a.ld_a(7);
    a.ld_mem_a(FDC_SECTOR);
    a.ld_hl(read_fmt_at);
    a.ld_a(0x88);
    a.ld_mem_a(FDC_STATUS);
    transfer_loop(a, "read7", false);
    a.ld_mem_a(results_at + 5);

    a.ld_a(0xFF);
    a.ld_mem_a(0xAFFF);
    a.label("halt");
    a.bytes({0x76}); // HALT
    a.jr(JR, "halt");
    return a.finish();
}

uint8_t format_fill(uint8_t sector) {
    return static_cast<uint8_t>(sector * 16 + 1);
}
uint8_t written_byte(int i) {
    return static_cast<uint8_t>(i * 5 + 2);
}

// Gaps, ID fields and data fields of a ten-sector track, as a formatter sends them.
std::vector<uint8_t> format_stream(uint8_t track) {
    const uint8_t order[10] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};
    std::vector<uint8_t> s(40, 0xFF);
    for (uint8_t sector : order) {
        s.insert(s.end(), 6, 0x00);
        s.insert(s.end(), {0xFE, track, 0x00, sector, 0x01, 0xF7});
        s.insert(s.end(), 11, 0xFF);
        s.insert(s.end(), 6, 0x00);
        s.push_back(0xFB);
        s.insert(s.end(), 256, format_fill(sector));
        s.push_back(0xF7);
        s.insert(s.end(), 27, 0xFF);
    }
    s.insert(s.end(), 300, 0xFF); // the rest of the track; never sent, busy ends first
    return s;
}

std::vector<uint8_t> original_disk() {
    std::vector<uint8_t> v(102400);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(i * 3 + i / 256);
    v[2] = 20;
    return v;
}

int yes(const char*, const char*) {
    return 1;
}
int questions_asked;
int count_and_say_no(const char*, const char*) {
    ++questions_asked;
    return 0;
}

class DiskMachineTest : public testing::Test {
  protected:
    void SetUp() override {
        host = HostSeam{};
        host.status_text = [](const char*) {};
        diskimg_verbose = 0;
        firmware_set_override_dir(real_firmware_dir());
        machine_init();
    }
    void TearDown() override {
        for (DiskImage& d : wd1771.drive)
            diskimg_detach(d, 0);
        machine_cfg[0].expansion_rom = 1;
        firmware_set_override_dir("");
        diskimg_verbose = 1;
        host = HostSeam{};
    }
    // Loads the program and its data and runs it to its end (at most two emulated seconds).
    void run_disk_program() {
        std::vector<uint8_t> code = disk_program();
        std::copy(code.begin(), code.end(), memory + program_at);
        std::vector<uint8_t> fmt = format_stream(2);
        std::copy(fmt.begin(), fmt.end(), memory + format_at);
        for (int i = 0; i < 256; ++i)
            memory[write_data_at + i] = written_byte(i);
        memory[0xAFFF] = 0;
        z80_state.pc = program_at;
        for (int frame = 0; frame < 100 && memory[0xAFFF] != 0xFF; ++frame)
            machine_run();
        ASSERT_EQ(memory[0xAFFF], 0xFF) << "the disk program did not finish; pc " << z80_state.pc;
    }

    TempDir tmp_;
};

TEST_F(DiskMachineTest, ProgramFormatsWritesReadsAndTheSaveHoldsExactlyThat) {
    std::vector<uint8_t> disk = original_disk();
    std::string path = tmp_.write("work.dsk", disk);
    ASSERT_TRUE(main_disk_image_attach(0, path.c_str()));
    run_disk_program();

    EXPECT_EQ(memory[results_at + 0] & 0x99, 0x00); // seek done, no error
    EXPECT_EQ(memory[results_at + 1] & 0x71, 0x00); // format: no error, not busy
    EXPECT_EQ(memory[results_at + 2] & 0x53, 0x03); // write sector: busy and DRQ at once
    EXPECT_EQ(memory[results_at + 3] & 0x73, 0x00);
    EXPECT_EQ(memory[results_at + 4] & 0x53, 0x00);
    EXPECT_EQ(wd1771.head_track[0], 2u);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(memory[read_back_at + i], written_byte(i)) << i;
        ASSERT_EQ(memory[read_fmt_at + i], format_fill(7)) << i;
    }

    host.ask_yes_no = yes;
    ASSERT_TRUE(main_disk_image_detach(0));
    std::vector<uint8_t> expected = disk;
    for (int s = 0; s < 10; ++s)
        std::fill_n(expected.begin() + (2 * 10 + s) * 256, 256,
                    format_fill(static_cast<uint8_t>(s)));
    for (int i = 0; i < 256; ++i)
        expected[(2 * 10 + 3) * 256 + i] = written_byte(i);
    EXPECT_EQ(read_file(path), expected);
}

TEST_F(DiskMachineTest, ReadOnlyFileRefusesTheWriteAndStaysUnchanged) {
    std::vector<uint8_t> disk = original_disk();
    std::string path = tmp_.write("ro.dsk", disk);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read);
    ASSERT_TRUE(main_disk_image_attach(0, path.c_str()));
    ASSERT_EQ(wd1771.drive[0].write_protected, 1);
    run_disk_program();

    EXPECT_EQ(memory[results_at + 1] & 0x40, 0x40); // the format is refused
    EXPECT_EQ(memory[results_at + 2] & 0x43, 0x40); // the write too, at once
    // The sector reads back as it was on the file.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(memory[read_back_at + i], disk[(2 * 10 + 3) * 256 + i]) << i;
    questions_asked = 0;
    host.ask_yes_no = count_and_say_no;
    ASSERT_TRUE(main_disk_image_detach(0));
    EXPECT_EQ(questions_asked, 0); // nothing changed, nothing to ask
    EXPECT_EQ(read_file(path), disk);
}

// The machine's own disk ROM as expansion ROM 0.
class DiskRomTest : public DiskMachineTest {
  protected:
    void SetUp() override {
        DiskMachineTest::SetUp();
        if (real_firmware_dir().empty() ||
            !std::filesystem::exists(real_firmware_dir() + "/cgdos.rom"))
            GTEST_SKIP() << "the machine's firmware (cgenie.rom, cgdos.rom) is not in "
                         << PRISMORA_SHARED_DIR "/firmware or $PRISMORA_FIRMWARE";
        machine_cfg[0].expansion_rom = 0;
        machine_change_cfg(&machine_cfg[0], 1);
    }
    // Runs frames until the text screen shows `text`; false after max_frames.
    static bool run_until(const std::string& text, int max_frames) {
        for (int f = 0; f < max_frames; ++f) {
            machine_run();
            if (text_screen_bytes("\n").find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(DiskRomTest, WithoutADiskItStartsAndLoadFindsNoFile) {
    ASSERT_TRUE(run_until("FILES ?", 500)) << text_screen_bytes("\n");
    EXPECT_NE(text_screen_bytes("\n").find("DISK-BASIC"), std::string::npos);
    keyboard_type_text("\r\r\rLOAD\"X\"\r");
    // The ROM sees no index pulse in any drive, so no drive has a disk to look in.
    ASSERT_TRUE(run_until("DISK: 24 Error", 1500)) << text_screen_bytes("\n");
    // A disk put in now is read: its empty directory has no such file.
    std::string path = tmp_.write("late.dsk", std::vector<uint8_t>(102400, 0));
    ASSERT_TRUE(main_disk_image_attach(0, path.c_str()));
    keyboard_type_text("LOAD\"X\"\r");
    EXPECT_TRUE(run_until("DISK: 17 Error", 1500)) << text_screen_bytes("\n");
}

TEST_F(DiskRomTest, WithADiskItReadsTheDirectory) {
    std::string path = tmp_.write("blank.dsk", std::vector<uint8_t>(102400, 0));
    ASSERT_TRUE(main_disk_image_attach(0, path.c_str()));
    ASSERT_TRUE(run_until("FILES ?", 500)) << text_screen_bytes("\n");
    keyboard_type_text("\r\r\rLOAD\"X\"\r");
    diskimg_verbose = 1;
    testing::internal::CaptureStderr();
    bool done = run_until("DISK: 17 Error", 1500);
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << text_screen_bytes("\n");
    // The directory track of the disk ROM's format is 21, its first sector 1.
    EXPECT_NE(diagnostics.find("IMAGE. Read(0,21,1) from offset 0D300."), std::string::npos)
        << diagnostics;
    EXPECT_EQ(wd1771.drive[0].modified, 0);
}

} // namespace
