// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots: the fixed 49702-byte layout, the round trip of registers, memory and the device
// block (video latch, CRT controller, sound generator), files written without the device
// block, and the refusal of files that are not snapshots.
#include "core/cpu.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/autostart.h"
#include "media/snapshot.h"
#include "media_files.h"
#include "sound/ym2149.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace media_test;

namespace {
// Drives the global processor, memory, port and device state directly, since snapshot_save and
// snapshot_load work on those globals rather than on objects. The tests therefore follow one
// pattern: put known values in, save, disturb the globals, load, and compare.
class SnapshotTest : public ::testing::Test {
  protected:
    std::filesystem::path dir = make_temp_dir();
    StatusCapture status;
    // The globals outlive each fixture object, so machine_init runs before every test; the folder,
    // by contrast, is new for each one.
    void SetUp() override { machine_init(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // No two registers get the same value, so a field stored in another's place shows up. The
    // later tests overwrite pc and look for 1234h as the sign that a load took place.
    void set_registers() {
        z80_state.bc = 0x0102;
        z80_state.de = 0x0304;
        z80_state.hl = 0x0506;
        z80_state.af = 0x0708;
        z80_state.bc_alt = 0x090A;
        z80_state.de_alt = 0x0B0C;
        z80_state.hl_alt = 0x0D0E;
        z80_state.af_alt = 0x0F10;
        z80_state.pc = 0x1234;
        z80_state.sp = 0x7FF0;
        z80_state.ix = 0x1112;
        z80_state.iy = 0x1314;
    }
    // The devices as a program in graphics mode with a tone playing leaves them; `k` varies
    // every value.
    static void program_devices(uint8_t k) {
        // Bit 5 is set whatever k is; k supplies only bits 7, 6 and 2. So 44h writes 64h, and 13h
        // writes plain 20h.
        z80_out(0xFF, static_cast<uint8_t>(0x20 | (k & 0xC4)));
        for (uint8_t r = 0; r < 16; ++r) {
            z80_out(0xFA, r);
            // The sum may pass 255 and is cut to a byte: register 15 with k = 84h gives 165 + 132
            // = 297, stored as 41.
            z80_out(0xFB, static_cast<uint8_t>(r * 11 + k));
        }
        // The loop leaves register 15 selected; selecting one derived from k makes the saved
        // selection a value of its own.
        z80_out(0xFA, static_cast<uint8_t>(k & 15));
        // Stops at register 13, because the snapshot holds only 14 sound registers.
        for (uint8_t r = 0; r < 14; ++r) {
            z80_out(0xF8, r);
            z80_out(0xF9, static_cast<uint8_t>(r * 5 + k));
        }
        z80_out(0xF8, static_cast<uint8_t>(k % 14));
    }
};
// Low byte first. There is no bounds check, so the caller must know that o + 1 lies inside the
// file.
uint16_t le16(const std::vector<uint8_t>& v, size_t o) { return static_cast<uint16_t>(v[o] | v[o + 1] << 8); }
} // namespace

// The offsets follow from the sizes: a 38-byte header, then 49152 bytes of memory from 4000h to
// FFFFh, which puts the device block at 38 + 49152 = 49190. Its last used byte is 49226, and zeros
// fill the rest.
TEST_F(SnapshotTest, LayoutOfASavedFile) {
    set_registers();
    // Mixing in the high byte makes neighbouring pages differ (4000h holds 40h, 4100h holds 41h),
    // so memory shifted by a whole page is noticed. The counter needs more than 16 bits, or it
    // would wrap before reaching 10000h and never stop.
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = static_cast<uint8_t>(a ^ (a >> 8));
    z80_out(0x40, 0x5A);
    program_devices(0x44);
    auto p = dir / "s.vzs";
    ASSERT_EQ(snapshot_save(p.c_str(), &memory[0x4000]), 1);
    EXPECT_EQ(status.last(), "Snapshot saved: " + p.string());
    auto f = read_file(p);
    // Must be an ASSERT: everything below indexes the file without checking its length.
    ASSERT_EQ(f.size(), 49702u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "VS01");
    const std::pair<size_t, uint16_t> fields[] = {
        {4, 0x0102},  {6, 0x0304},  {8, 0x0506},  {10, 0x0708}, {12, 0x090A},
        {14, 0x0B0C}, {16, 0x0D0E}, {18, 0x0F10}, {20, 0x1234}, {22, 0x7FF0},
        {24, 0x0000}, {26, 0x1112}, {28, 0x1314}};
    for (auto [offset, value] : fields) EXPECT_EQ(le16(f, offset), value) << offset;
    // Checks the byte order without going through le16.
    EXPECT_EQ(f[20], 0x34);
    EXPECT_EQ(f[21], 0x12);
    EXPECT_EQ(f[31], 0x5A); // latch of port 40h
    for (size_t i = 34; i < 38; ++i) EXPECT_EQ(f[i], 0xFF) << i; // nothing answers there
    for (uint32_t a = 0x4000; a < 0x10000; ++a)
        ASSERT_EQ(f[38 + a - 0x4000], static_cast<uint8_t>(a ^ (a >> 8))) << a;
    // the device block
    EXPECT_EQ(std::string(f.begin() + 49190, f.begin() + 49194), "PRS1");
    EXPECT_EQ(f[49194], 0x20 | 0x44);
    EXPECT_EQ(f[49195], 4);
    // Compared with what the controller reads back, not with what was written; register 7 alone is
    // also held to its written value, 77 + 68 = 145.
    for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(f[49196 + r], crtc_read_register(r)) << "R" << r;
    EXPECT_EQ(f[49196 + 7], 7 * 11 + 0x44);
    // 68 % 14 = 12, the selection program_devices made last.
    EXPECT_EQ(f[49212], 0x44 % 14);
    for (uint32_t r = 0; r < 14; ++r) EXPECT_EQ(f[49213 + r], r * 5 + 0x44) << "R" << r;
    for (size_t i = 49227; i < 49702; ++i) ASSERT_EQ(f[i], 0) << i;
}

TEST_F(SnapshotTest, LoadRestoresRegistersMemoryPictureAndSoundRegisters) {
    set_registers();
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = static_cast<uint8_t>(a * 3);
    program_devices(0x84);
    // tone A at period 12Ch, volume 15, the only channel on
    for (auto [r, v] : {std::pair<uint8_t, uint8_t>{0, 0x2C}, {1, 0x01}, {7, 0x7E}, {8, 0x0F}}) {
        z80_out(0xF8, r);
        z80_out(0xF9, v);
    }
    // The expected values are copied out now, because the code below overwrites the live devices
    // before the load.
    const uint8_t latch = ports[0xFF];
    uint32_t crtc_regs[16];
    for (uint32_t r = 0; r < 16; ++r) crtc_regs[r] = crtc_read_register(r);
    const uint32_t start_address = crtc.start_address;
    const uint32_t crtc_select = crtc.selected_register;
    uint8_t psg_regs[14];
    std::copy(ay.regs, ay.regs + 14, psg_regs);
    const uint32_t psg_select = ay.selected;
    auto p = dir / "s.vzs";
    ASSERT_EQ(snapshot_save(p.c_str(), &memory[0x4000]), 1);

    // Another program ran in between: text mode, other registers, silence.
    z80_state = Z80State{};
    // Assigning a fresh state replaced the clock rate too, so it is set again.
    z80_state.clock = 2216750;
    z80_state.i = 0x3F;
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = 0;
    program_devices(0x13);
    // program_devices has just set bit 5 again; without this write video_mode could be 20h already
    // and the check after the load would prove nothing.
    z80_out(0xFF, 0x08);
    z80_out(0xF8, 8);
    z80_out(0xF9, 0);
    z80_out(0xF8, 14);
    z80_out(0xF9, 0x5A); // the printer port's latch is not part of a snapshot
    // longer files are accepted; what follows the snapshot is ignored
    auto bytes = read_file(p);
    bytes.push_back(0xEE);
    write_file(p, bytes);
    ASSERT_EQ(snapshot_load(p.c_str(), &memory[0x4000]), 1);
    EXPECT_EQ(status.last(), "Snapshot loaded: " + p.string());
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(z80_state.sp, 0x7FF0);
    EXPECT_EQ(z80_state.af_alt, 0x0F10);
    EXPECT_EQ(z80_state.iy, 0x1314);
    EXPECT_EQ(z80_state.i, 0x3F); // not part of a snapshot
    for (uint32_t a = 0x4000; a < 0x10000; ++a)
        ASSERT_EQ(memory[a], static_cast<uint8_t>(a * 3)) << a;

    EXPECT_EQ(ports[0xFF], latch);
    EXPECT_EQ(video_mode, 0x20u);
    for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(crtc_read_register(r), crtc_regs[r]) << "R" << r;
    EXPECT_EQ(crtc.start_address, start_address);
    EXPECT_EQ(crtc.selected_register, crtc_select);
    for (uint32_t r = 0; r < 14; ++r) EXPECT_EQ(ay.regs[r], psg_regs[r]) << "R" << r;
    EXPECT_EQ(ay.selected, psg_select);
    // Period, volume and mixer are the generator's working values, not its raw registers, so
    // restoring the register bytes alone would not pass. The period is kept in 256ths: 300 * 256 =
    // 76800.
    EXPECT_EQ(ay.tone[0].period, 0x12Cu * 256);
    EXPECT_EQ(ay.tone[0].volume, 15);
    // 7Eh was written to register 7; the mixer holds its low six bits.
    EXPECT_EQ(ay.mixer, 0x3E);
    EXPECT_EQ(ay.regs[14], 0x5A);
}

// Zeros replace the "PRS1" mark while the file keeps its full length, so registers and memory must
// still load.
TEST_F(SnapshotTest, AFileWithoutTheDeviceBlockLeavesTheDevicesAsTheyAre) {
    set_registers();
    memory[0x5000] = 0x42;
    auto p = dir / "old.vzs";
    ASSERT_EQ(snapshot_save(p.c_str(), &memory[0x4000]), 1);
    auto bytes = read_file(p);
    std::fill(bytes.begin() + 49190, bytes.end(), 0); // as files without the block end
    write_file(p, bytes);

    // Done after the save, so that the devices hold values the zeroed block could not supply.
    program_devices(0x27);
    const uint8_t latch = ports[0xFF];
    const uint32_t r7 = crtc_read_register(7);
    const uint8_t psg_r8 = ay.regs[8];
    memory[0x5000] = 0;
    z80_state.pc = 0;
    ASSERT_EQ(snapshot_load(p.c_str(), &memory[0x4000]), 1);
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(memory[0x5000], 0x42);
    EXPECT_EQ(ports[0xFF], latch);
    EXPECT_EQ(crtc_read_register(7), r7);
    EXPECT_EQ(ay.regs[8], psg_r8);
}

// What is not a snapshot is refused by name, whether loaded or autostarted, and the machine
// goes on as it was.
TEST_F(SnapshotTest, FilesThatAreNotSnapshotsAreRefusedAndChangeNothing) {
    auto good = dir / "good.vzs";
    ASSERT_EQ(snapshot_save(good.c_str(), &memory[0x4000]), 1);
    auto wrong_magic = read_file(good);
    // Only the last character of "VS01" changes; the length stays valid, so the mark alone must
    // cause the refusal.
    wrong_magic[3] = '2';
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The short file also lacks the mark, yet the reason expected is its size, so length is judged
    // first. The 204800-byte file is long enough and must fail on its mark. The upper-case
    // extension has to reach the snapshot loader through autostart as well.
    const Case cases[] = {
        {"short.vzs", std::vector<uint8_t>(49701, 0x77), "holds 49701 bytes"},
        {"disk.vzs", std::vector<uint8_t>(204800, 0xE5), "is not a snapshot"},
        {"VS02.VZS", wrong_magic, "is not a snapshot"},
        {"empty.vzs", {}, "holds 0 bytes"},
    };
    program_devices(0x51);
    z80_state.pc = 0x4321;
    z80_state.cycles = 100ull * z80_state.clock; // long running
    memory[0x5000] = 0x12;
    const uint8_t latch = ports[0xFF];
    const uint64_t cycles = z80_state.cycles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = dir / c.name;
        write_file(p, c.bytes);
        for (int autostart : {0, 1}) {
            // Cleared so that a message from the previous attempt cannot satisfy the checks.
            status.messages.clear();
            EXPECT_EQ(autostart ? autostart_file_completely(p.c_str())
                                : snapshot_load(p.c_str(), &memory[0x4000]),
                      0);
            EXPECT_NE(status.last().find("Snapshot refused: " + p.string()), std::string::npos)
                << status.last();
            EXPECT_NE(status.last().find(c.reason), std::string::npos) << status.last();
            EXPECT_EQ(z80_state.pc, 0x4321);
            EXPECT_EQ(z80_state.cycles, cycles); // no frame ran
            EXPECT_EQ(memory[0x5000], 0x12);
            EXPECT_EQ(ports[0xFF], latch);
        }
    }
    // A file that cannot be opened gets a different message from one that is refused, and the
    // processor is again left alone.
    EXPECT_EQ(snapshot_load((dir / "missing.vzs").c_str(), &memory[0x4000]), 0);
    EXPECT_NE(status.last().find("Error opening snapshot"), std::string::npos);
    EXPECT_EQ(z80_state.pc, 0x4321);
    // The folder "no" was never created, so the file cannot be opened for writing.
    EXPECT_EQ(snapshot_save((dir / "no" / "x.vzs").c_str(), &memory[0x4000]), 0);
    EXPECT_NE(status.last().find("Error saving snapshot"), std::string::npos);
}
