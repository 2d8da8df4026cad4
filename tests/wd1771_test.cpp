// SPDX-License-Identifier: GPL-3.0-or-later
// The floppy disk controller through its registers, with disk images in memory and the
// processor's cycle counter moved by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "machine/machine.h"
#include "media/wd1771.h"

namespace {

// The product 2300 * 2216750 needs more than 32 bits, hence uint64_t. The result is 5098525
// cycles, 2.3 seconds at this clock.
constexpr uint64_t clock_hz = 2216750;
constexpr uint64_t motor_cycles = 2300 * clock_hz / 1000;

// The bytes depend on both the sector and the place within it, so data from a wrong sector or a
// shifted read shows up. Byte 2 is set last because it holds the directory track, which decides
// the record type that Read Sector reports.
std::vector<uint8_t> plain_image(size_t size, uint8_t dir_track) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(i / 256 * 7 + i % 256 * 3 + 1);
    v[2] = dir_track;
    return v;
}

// A CGD image of 82 tracks, one side, ten sectors of `sector_size` bytes.
std::vector<uint8_t> cgd(unsigned sector_size, uint8_t fill) {
    std::vector<uint8_t> v(194640, fill);
    // The 80 header bytes are cleared first, so that fields not set below are zero and not the
    // fill value. Sector data starts at offset 80.
    std::fill(v.begin(), v.begin() + 80, 0);
    v[0] = 82; // tracks
    v[4] = 1;  // sides
    v[8] = 10; // sectors per track
    // The size is stored low byte first: 512 becomes 0 and 2, 128 becomes 128 and 0.
    v[12] = static_cast<uint8_t>(sector_size);
    v[13] = static_cast<uint8_t>(sector_size >> 8);
    return v;
}

// The tests work on the global wd1771 and z80_state, and time passes only when a test moves the
// cycle counter. Some tests call SetUp again inside a loop to give each round a fresh controller.
class Wd1771Test : public testing::Test {
  protected:
    void SetUp() override {
        diskimg_verbose = 0;
        z80_state.clock = clock_hz;
        z80_state.cycles = 50'000'000;
        z80_state.irq = 0;
        // The whole controller is replaced before wd1771_init, so no disk, register or pending
        // interrupt survives from the test before.
        wd1771 = Wd1771{};
        wd1771_init();
    }
    void TearDown() override { diskimg_verbose = 1; }

    // A failed ASSERT here leaves only this helper, so the reset is skipped but the calling test
    // goes on.
    void insert(int d, const std::vector<uint8_t>& bytes, int write_protected = 0) {
        ASSERT_TRUE(diskimg_attach_bytes(wd1771.drive[d], bytes.data(), bytes.size(), "t.dsk",
                                         write_protected));
        wd1771_reset();
    }
    // The register takes one bit per drive, so drive 2 is written as 4. Selecting also restarts
    // the motor time.
    static void select(int d) { wd1771_write_param_reg(1u << d); }
    static void cmd(uint8_t c) { wd1771_write_reg(0xFFEC, c); }
    // The same address is the command register when written. Reading it clears the interrupt
    // request, so tests that check the request afterwards look at wd1771.status instead.
    static uint8_t status() { return wd1771_read_reg(0xFFEC); }
    // Each read during a transfer moves on to the next byte, and reading the last one ends the
    // command.
    static uint8_t data() { return wd1771_read_reg(0xFFEF); }
    static void set_data(uint8_t v) { wd1771_write_reg(0xFFEF, v); }
    static void set_sector(uint8_t v) { wd1771_write_reg(0xFFEE, v); }
    static void wait(uint64_t cycles) { z80_state.cycles += cycles; }
    // Seek takes its target from the data register, so that is written first. The wait is one
    // cycle more than the 33000 for which a head command stays busy.
    static void seek(uint8_t track) {
        set_data(track);
        cmd(0x10);
        wait(33001);
    }
    const DiskImage& image(int d) { return wd1771.drive[d]; }
};

TEST_F(Wd1771Test, SeekBeyondTheLastTrackStaysAndIsBusyForAWhile) {
    insert(0, plain_image(368640, 20));
    seek(5);
    EXPECT_EQ(wd1771.head_track[0], 5u);
    EXPECT_EQ(wd1771_read_reg(0xFFED), 5);
    set_data(90);
    cmd(0x10);
    EXPECT_EQ(wd1771.head_track[0], 5u);
    EXPECT_EQ(wd1771_read_reg(0xFFED), 5);
    // The refused seek still takes its time but does not report an error: busy holds through cycle
    // 33000 and drops at 33001.
    EXPECT_EQ(status() & (WD_BUSY | WD_NOT_FOUND), WD_BUSY);
    wait(33000);
    EXPECT_TRUE(status() & WD_BUSY);
    wait(1);
    EXPECT_EQ(status() & (WD_BUSY | WD_NOT_FOUND), 0);
}

TEST_F(Wd1771Test, StepLimitsAndTheUpdateBit) {
    insert(0, plain_image(368640, 20));
    // 83 is the highest track the head reaches, so the first step in from 82 succeeds and the
    // second leaves it in place.
    seek(82);
    cmd(0x50); // Step In with update
    wait(33001);
    EXPECT_EQ(wd1771.head_track[0], 83u);
    EXPECT_EQ(wd1771_read_reg(0xFFED), 83);
    cmd(0x50);
    wait(33001);
    EXPECT_EQ(wd1771.head_track[0], 83u);
    cmd(0x60); // Step Out without update: the track register stays
    wait(33001);
    EXPECT_EQ(wd1771.head_track[0], 82u);
    EXPECT_EQ(wd1771_read_reg(0xFFED), 83);
    cmd(0x30); // Step, in the last direction (out), with update
    wait(33001);
    EXPECT_EQ(wd1771.head_track[0], 81u);
    // With update the register takes over the head's position. Counting down from its stale 83
    // would have given 82.
    EXPECT_EQ(wd1771_read_reg(0xFFED), 81);
    EXPECT_FALSE(status() & WD_TRACK0);

    cmd(0x00); // Restore
    wait(33001);
    EXPECT_EQ(wd1771.head_track[0], 0u);
    cmd(0x70); // Step Out at track 0
    wait(33001);
    EXPECT_EQ(wd1771.head_track[0], 0u);
    EXPECT_TRUE(status() & WD_TRACK0);
}

TEST_F(Wd1771Test, CommandsWhileBusyAreIgnored) {
    insert(0, plain_image(368640, 20));
    set_data(30);
    cmd(0x10);
    cmd(0x00); // Restore while the Seek is still busy
    // The head moves as soon as the command is written; only the busy bit lasts. A Restore that
    // got through would show here as track 0.
    EXPECT_EQ(wd1771.head_track[0], 30u);
    EXPECT_EQ(wd1771.command, 0x10);
    wait(33001);
    status();
    cmd(0x00);
    EXPECT_EQ(wd1771.head_track[0], 0u);
}

TEST_F(Wd1771Test, ReadSectorHandsOutTheSectorAndInterruptsOnce) {
    std::vector<uint8_t> disk = plain_image(46080, 3);
    insert(0, disk);
    seek(3);
    set_sector(5);
    cmd(0x88);
    EXPECT_EQ(wd1771.status & (WD_BUSY | WD_DRQ | WD_RECORD_TYPE),
              WD_BUSY | WD_DRQ | WD_RECORD_TYPE);
    // Sectors count from 0 with ten to a track, so track 3, sector 5 starts at 35 * 256 = 8960.
    const uint8_t* expected = disk.data() + (3 * 10 + 5) * 256;
    // The last byte is held back to show that busy, DRQ and the interrupt change exactly when byte
    // 256 is read.
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(data(), expected[i]) << i;
    EXPECT_EQ(z80_state.irq, 0u);
    EXPECT_TRUE(wd1771.status & WD_DRQ);
    EXPECT_EQ(data(), expected[255]);
    EXPECT_EQ(wd1771.status & (WD_BUSY | WD_DRQ), 0);
    EXPECT_EQ(z80_state.irq, 1u);
    EXPECT_EQ(data(), expected[255]); // past the end: the data register unchanged

    // The interrupt latch answers once.
    EXPECT_EQ(wd1771_read_irq(), 0x40);
    EXPECT_EQ(z80_state.irq, 0u);
    EXPECT_EQ(wd1771_read_irq(), 0);

    // Only the directory track reads as carrying the deleted data mark.
    seek(4);
    cmd(0x88);
    EXPECT_EQ(wd1771.status & WD_RECORD_TYPE, 0);
}

TEST_F(Wd1771Test, MissingSectorsEndAtOnceWithRecordNotFound) {
    insert(0, plain_image(46080, 3));
    seek(2);
    // Ten sectors are numbered 0 to 9, so 10 is the first that does not exist. The failed command
    // raises the interrupt too.
    set_sector(10);
    cmd(0x88);
    EXPECT_EQ(wd1771.status & (WD_BUSY | WD_DRQ | WD_NOT_FOUND), WD_NOT_FOUND);
    EXPECT_EQ(z80_state.irq, 1u);
    EXPECT_EQ(status() & WD_NOT_FOUND, WD_NOT_FOUND); // the status read clears the request
    EXPECT_EQ(z80_state.irq, 0u);
    EXPECT_EQ(wd1771_read_irq(), 0);
}

TEST_F(Wd1771Test, ReadAddressDeliversTheIdField) {
    insert(0, plain_image(368640, 20));
    seek(12);
    // The position is taken before the command, because each Read Address moves it on. It can be
    // compared with the sector number directly since this image has its 18 sectors in plain order.
    const unsigned pos = wd1771.sector_pos[0];
    cmd(0xC0);
    EXPECT_EQ(wd1771_read_reg(0xFFEE), 12); // the track lands in the sector register
    // The ID field is track, side, sector, length code and two checksum bytes, which the
    // controller always gives as FFh here. Length code 1 means 256 bytes.
    const uint8_t expected[6] = {12, 0, static_cast<uint8_t>(pos), 1, 0xFF, 0xFF};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(z80_state.irq, 0u) << i;
        EXPECT_EQ(data(), expected[i]) << i;
    }
    EXPECT_EQ(z80_state.irq, 1u);
    EXPECT_EQ(wd1771.status & (WD_BUSY | WD_DRQ), 0);
}

TEST_F(Wd1771Test, ReadAddressSectorOrderBySectorsPerTrack) {
    struct Row {
        size_t size;
        std::vector<unsigned> order;
    };
    const Row rows[] = {
        {368640, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 1}},
        {46080, {0, 5, 1, 6, 2, 7, 3, 8, 4, 9, 0, 5}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        // A fresh controller puts the sector position back to 0, where both expected orders begin.
        SetUp();
        insert(0, plain_image(r.size, 20));
        for (unsigned expected : r.order) {
            cmd(0xC0);
            data();
            data();
            EXPECT_EQ(data(), expected);
            // The third byte was the sector number. The other three must still be read to end the
            // command, as the next one would be ignored while busy.
            data();
            data();
            data();
        }
    }
}

// Every byte of a sector goes to the disk, whatever its size, and reads back the same; Read
// Address reports the size in its length code.
TEST_F(Wd1771Test, WriteSectorStoresAWholeSectorOfAnySizeAndReadsItBack) {
    // The length code doubles the size from 128: 128 << 2 is 512.
    const std::pair<unsigned, uint8_t> sizes[] = {{128, 0}, {256, 1}, {512, 2}};
    for (auto [size, length_code] : sizes) {
        SCOPED_TRACE(size);
        SetUp();
        insert(0, cgd(size, 0xE5));
        DiskImage& img = wd1771.drive[0];
        // A sector read first leaves other bytes in the controller's buffer.
        for (unsigned i = 0; i < size; ++i) img.data[80 + size + i] = static_cast<uint8_t>(~i);
        set_sector(1);
        cmd(0x88);
        for (unsigned i = 0; i < size; ++i) data();
        // The read has raised an interrupt. Clearing it here makes the later check for no
        // interrupt speak for the write alone.
        status();

        auto pattern = [](unsigned i) { return static_cast<uint8_t>(i * 7 + 3); };
        set_sector(2);
        cmd(0xA8);
        // One byte short of the sector, the controller still asks for data and the image is not
        // yet marked as modified; the last byte does both.
        for (unsigned i = 0; i + 1 < size; ++i) set_data(pattern(i));
        EXPECT_TRUE(wd1771.status & WD_DRQ);
        EXPECT_EQ(img.modified, 0);
        set_data(pattern(size - 1));
        EXPECT_EQ(wd1771.status & (WD_BUSY | WD_DRQ | WD_WRITE_FAULT), 0);
        EXPECT_EQ(z80_state.irq, 0u); // a written sector raises no interrupt
        EXPECT_EQ(img.modified, 1);
        // The head is on track 0, so sector 2 lies two sector sizes behind the 80-byte header.
        const uint8_t* sector = img.data.data() + 80 + 2 * size;
        for (unsigned i = 0; i < size; ++i) ASSERT_EQ(sector[i], pattern(i)) << i;
        EXPECT_EQ(sector[size], 0xE5); // the next sector is untouched

        set_sector(2);
        cmd(0x88);
        for (unsigned i = 0; i < size; ++i) ASSERT_EQ(data(), pattern(i)) << i;
        EXPECT_EQ(z80_state.irq, 1u);
        status();

        cmd(0xC0);
        // Track, side and sector come first; the fourth byte is the length code.
        for (int i = 0; i < 3; ++i) data();
        EXPECT_EQ(data(), length_code);
    }
}

TEST_F(Wd1771Test, WritesToWriteProtectedOrEmptyDrivesAreRefused) {
    std::vector<uint8_t> disk = plain_image(46080, 3);
    insert(0, disk, 1);
    for (uint8_t c : {uint8_t(0xA8), uint8_t(0xF0)}) {
        SCOPED_TRACE(int(c));
        cmd(c);
        EXPECT_EQ(wd1771.status & (WD_WRITE_PROTECT | WD_BUSY | WD_DRQ), WD_WRITE_PROTECT);
        EXPECT_EQ(z80_state.irq, 1u);
        for (int i = 0; i < 300; ++i)
            set_data(0x55);
        status();
    }
    EXPECT_EQ(image(0).data, disk);
    EXPECT_EQ(image(0).modified, 0);

}

// A drive without a disk turns but no ID field or index pulse ever passes: sector, address
// and track commands search until a Force Interrupt ends them, without an interrupt. Once
// the motor has stopped (the drive is not ready) they are refused at once with Not Ready.
TEST_F(Wd1771Test, EmptyDriveSearchesUntilForceInterruptAndIsNotReadyOnceStopped) {
    insert(0, plain_image(46080, 3));
    for (uint8_t c : {uint8_t(0x88), uint8_t(0xA8), uint8_t(0xC0), uint8_t(0xF0)}) {
        SCOPED_TRACE(int(c));
        select(1);
        cmd(c);
        for (int i = 0; i < 300; ++i) {
            set_data(0x55);
            data();
        }
        wait(motor_cycles / 2);
        EXPECT_EQ(status() & (WD_NOT_READY | WD_NOT_FOUND | WD_BUSY), WD_BUSY);
        EXPECT_EQ(z80_state.irq, 0u);
        cmd(0xD0);
        EXPECT_EQ(status() & (WD_BUSY | WD_DRQ), 0);
        EXPECT_EQ(z80_state.irq, 0u);

        wait(motor_cycles);
        cmd(c);
        EXPECT_EQ(wd1771.status & (WD_NOT_READY | WD_BUSY | WD_DRQ), WD_NOT_READY);
        EXPECT_EQ(wd1771_read_irq(), 0x40);
    }
    EXPECT_EQ(image(0).modified, 0);
}

// The controller's interrupt output is the processor's request line: a new command takes it
// away, and so does a status read, whichever drive is selected.
TEST_F(Wd1771Test, ACommandOrAStatusReadTakesTheInterruptAway) {
    insert(0, plain_image(46080, 3));
    select(1);
    wait(motor_cycles);
    cmd(0x88); // refused: not ready
    ASSERT_EQ(z80_state.irq, 1u);
    cmd(0xD0);
    EXPECT_EQ(z80_state.irq, 0u);
    EXPECT_EQ(wd1771_read_irq(), 0);

    cmd(0x88);
    ASSERT_EQ(z80_state.irq, 1u);
    status();
    EXPECT_EQ(z80_state.irq, 0u);
}

// The sector number in each ID field, not the order of arrival, decides where the data goes: the
// second field sent carries sector 5 and lands at (40 + 5) * 256 = 11520. While the ID passes, the
// track and sector registers take on its values.
TEST_F(Wd1771Test, WriteTrackFormatsTheWholeTrack) {
    insert(0, plain_image(46080, 3));
    seek(4);
    cmd(0xF0);
    EXPECT_EQ(wd1771.status & (WD_BUSY | WD_DRQ), WD_BUSY | WD_DRQ);
    const uint8_t interleaved[10] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};
    for (int slot = 0; slot < 10; ++slot) {
        uint8_t s = interleaved[slot];
        for (int i = 0; i < 6; ++i)
            set_data(0xFF);
        for (uint8_t b : {uint8_t(0xFE), uint8_t(4), uint8_t(0), s, uint8_t(1), uint8_t(0xF7)})
            set_data(b);
        EXPECT_EQ(wd1771_read_reg(0xFFED), 4);
        EXPECT_EQ(wd1771_read_reg(0xFFEE), s);
        for (int i = 0; i < 11; ++i)
            set_data(0xFF);
        set_data(0xFB);
        for (int i = 0; i < 256; ++i)
            set_data(static_cast<uint8_t>(0x40 + s));
        // Before the closing F7h the track is still unfinished, even after the tenth sector's
        // data. That byte ends the command, with no trailing gap needed.
        EXPECT_EQ(z80_state.irq, 0u);
        EXPECT_TRUE(wd1771.status & WD_BUSY);
        set_data(0xF7);
    }
    EXPECT_EQ(wd1771.status & (WD_BUSY | WD_DRQ | WD_WRITE_FAULT), 0);
    EXPECT_EQ(z80_state.irq, 1u);
    for (int s = 0; s < 10; ++s)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(image(0).data[(40 + s) * 256 + i], 0x40 + s) << s << " " << i;
    // Sector 39 is the last of track 3, directly in front of the formatted area, so a write
    // starting too early would hit it.
    EXPECT_EQ(image(0).data[39 * 256], plain_image(46080, 3)[39 * 256]); // track 3 untouched
    EXPECT_EQ(image(0).modified, 1);
}

// Four sectors are sent before the break. If their count were kept, the second format would end
// after six more; it must stay busy through nine and finish with the tenth.
TEST_F(Wd1771Test, WriteTrackBrokenOffDoesNotShortenTheNext) {
    insert(0, plain_image(46080, 3));
    auto data_field = [](uint8_t s) {
        for (uint8_t b :
             {uint8_t(0xFE), uint8_t(1), uint8_t(0), s, uint8_t(1), uint8_t(0xF7), uint8_t(0xFB)})
            set_data(b);
        for (int i = 0; i < 256; ++i)
            set_data(0x33);
        set_data(0xF7);
    };
    seek(1);
    cmd(0xF0);
    for (uint8_t s = 0; s < 4; ++s)
        data_field(s);
    cmd(0xD0);
    status();
    cmd(0xF0);
    for (uint8_t s = 0; s < 9; ++s)
        data_field(s);
    EXPECT_TRUE(wd1771.status & WD_BUSY);
    data_field(9);
    EXPECT_EQ(wd1771.status & WD_BUSY, 0);
    EXPECT_EQ(z80_state.irq, 1u);
}

TEST_F(Wd1771Test, ForceInterruptEndsTransfers) {
    insert(0, plain_image(46080, 3));
    set_sector(1);
    cmd(0x88);
    data();
    // D0h stops the transfer silently, while D8h also raises an interrupt when a disk is present.
    cmd(0xD0);
    EXPECT_EQ(wd1771.status & WD_BUSY, 0);
    EXPECT_EQ(z80_state.irq, 0u);
    EXPECT_EQ(data(), 0xFF); // no transfer any more
    EXPECT_EQ(wd1771_read_irq(), 0);

    cmd(0xD8); // interrupt at once
    EXPECT_EQ(z80_state.irq, 1u);
    // Reading the latch also drops the request, so the later check on the empty drive starts from
    // 0.
    EXPECT_EQ(wd1771_read_irq(), 0x40);

    select(1); // no disk: no interrupt
    cmd(0xD8);
    EXPECT_EQ(z80_state.irq, 0u);
}

// An empty drive shows the controller's status with the drive's lines: ready while its motor
// runs after the selection, the head on track 0, busy through a head-positioning command, and
// no index pulse ever.
TEST_F(Wd1771Test, EmptyDriveStatusOverTime) {
    select(1);
    cmd(0x00); // Restore
    EXPECT_EQ(status(), WD_HEAD_LOADED | WD_TRACK0 | WD_BUSY);
    wait(33000);
    EXPECT_EQ(status(), WD_HEAD_LOADED | WD_TRACK0 | WD_BUSY);
    wait(1);
    EXPECT_EQ(status(), WD_HEAD_LOADED | WD_TRACK0);
    uint8_t seen = 0;
    for (uint64_t t = 0; t < clock_hz / 3; t += 100) {
        wait(100);
        if (z80_state.cycles < wd1771.motor_off_cycle) seen |= status();
    }
    EXPECT_EQ(seen & WD_INDEX, 0);
    set_data(5);
    cmd(0x10); // Seek: the head moves without a disk
    wait(motor_cycles);
    EXPECT_EQ(status(), WD_NOT_READY);
    EXPECT_EQ(wd1771_read_reg(0xFFED), 5);
}

TEST_F(Wd1771Test, MotorRunsOnAfterSelection) {
    insert(2, plain_image(46080, 3));
    select(2);
    cmd(0x00);
    wait(33001);
    EXPECT_EQ(wd1771_is_active(), 2);
    EXPECT_EQ(status() & (WD_NOT_READY | WD_HEAD_LOADED), WD_HEAD_LOADED);
    // This brings the total since the select to motor_cycles - 1, the last cycle on which the
    // motor runs. wd1771_is_active gives the drive number, or -1 once it has stopped.
    wait(motor_cycles - 33002);
    EXPECT_EQ(wd1771_is_active(), 2);
    wait(1);
    EXPECT_EQ(wd1771_is_active(), -1);
    EXPECT_EQ(status() & (WD_NOT_READY | WD_HEAD_LOADED), WD_NOT_READY);
    select(2); // selecting it again restarts the motor
    EXPECT_EQ(status() & WD_NOT_READY, 0);
    EXPECT_EQ(wd1771_is_active(), 2);
}

TEST_F(Wd1771Test, IndexPulseOncePerRevolution) {
    insert(0, plain_image(46080, 3));
    // A head command comes first because bit 1 of the status means index only after such commands;
    // for transfers it is DRQ.
    cmd(0x00);
    // Rounded down, a revolution is 369458 cycles and the pulse covers the first 3694 of them. A
    // multiple of the revolution therefore lies at the very start of a pulse.
    const uint64_t revolution = clock_hz / 6;
    z80_state.cycles = revolution * 1000;
    // The jump of the counter is far longer than the motor runs on, so the drive is selected
    // again.
    wd1771_device_select(1);
    EXPECT_TRUE(status() & WD_INDEX);
    z80_state.cycles += clock_hz / 600 - 1;
    EXPECT_TRUE(status() & WD_INDEX);
    z80_state.cycles += 1;
    EXPECT_FALSE(status() & WD_INDEX);
    z80_state.cycles = revolution * 1001 + 10;
    EXPECT_TRUE(status() & WD_INDEX);
}

TEST_F(Wd1771Test, IndexPulseStaysA600thOfASecondAtANewClock) {
    insert(0, plain_image(46080, 3));
    cmd(0x00);
    const uint64_t hz = 2 * clock_hz;
    // At twice the clock the pulse lasts 7389 cycles in place of 3694, which keeps its length in
    // time.
    machine_set_main_clock(static_cast<uint32_t>(hz));
    z80_state.cycles = hz / 6 * 1000;
    wd1771_device_select(1);
    z80_state.cycles += hz / 600 - 1;
    EXPECT_TRUE(status() & WD_INDEX);
    z80_state.cycles += 1;
    EXPECT_FALSE(status() & WD_INDEX);
    // SetUp sets only z80_state.clock, so the machine's clock is put back here for the tests that
    // follow.
    machine_set_main_clock(static_cast<uint32_t>(clock_hz));
}

TEST_F(Wd1771Test, WithoutADriveSelectedNothingAnswers) {
    insert(0, plain_image(46080, 3));
    // Leaves an interrupt pending, so that the 0 read from the latch below comes from having no
    // drive selected.
    cmd(0xD8);
    wd1771_write_param_reg(0xF0); // the upper bits select nothing
    EXPECT_EQ(get_device_index(), -1);
    EXPECT_EQ(wd1771_read_irq(), 0);
    for (uint32_t a = 0xFFEC; a <= 0xFFEF; ++a)
        EXPECT_EQ(wd1771_read_reg(a), 0);
    wd1771_write_reg(0xFFED, 9);
    // 16h has bits 1, 2 and 4 set; bit 4 is one of the upper bits that do not count. The 9 written
    // while no drive was selected is lost, so the track register still reads 0.
    wd1771_write_param_reg(0x16); // lowest bit wins: drive 1
    EXPECT_EQ(get_device_index(), 1);
    EXPECT_EQ(wd1771_read_reg(0xFFED), 0);
}

TEST_F(Wd1771Test, ReadTrackIsNotPerformed) {
    insert(0, plain_image(46080, 3));
    testing::internal::CaptureStderr();
    cmd(0xE0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FDC(0). Unhandled command: E0."), std::string::npos);
    // The command is only reported, so busy must not stay set, or software waiting for its end
    // would hang.
    EXPECT_EQ(wd1771.status & WD_BUSY, 0);
    for (int i = 0; i < 2000; ++i)
        data(); // reads wrap round the buffer
}

} // namespace
