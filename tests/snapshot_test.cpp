// Snapshots: the fixed 49702-byte layout, the round trip of registers and memory, and the
// refusal of short files.
#include "core/cpu.h"
#include "machine/mem_cgenie.h"
#include "media/snapshot.h"
#include "media_files.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {
class SnapshotTest : public ::testing::Test {
  protected:
    std::filesystem::path dir = make_temp_dir();
    StatusCapture status;
    void TearDown() override { std::filesystem::remove_all(dir); }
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
};
uint16_t le16(const std::vector<uint8_t>& v, size_t o) { return static_cast<uint16_t>(v[o] | v[o + 1] << 8); }
} // namespace

TEST_F(SnapshotTest, LayoutOfASavedFile) {
    set_registers();
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = static_cast<uint8_t>(a ^ (a >> 8));
    z80_out(0x40, 0x5A);
    auto p = dir / "s.vzs";
    ASSERT_EQ(snapshot_save(p.c_str(), &memory[0x4000]), 1);
    EXPECT_EQ(status.last(), "Snapshot saved: " + p.string());
    auto f = read_file(p);
    ASSERT_EQ(f.size(), 49702u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "VS01");
    const std::pair<size_t, uint16_t> fields[] = {
        {4, 0x0102},  {6, 0x0304},  {8, 0x0506},  {10, 0x0708}, {12, 0x090A},
        {14, 0x0B0C}, {16, 0x0D0E}, {18, 0x0F10}, {20, 0x1234}, {22, 0x7FF0},
        {24, 0x0000}, {26, 0x1112}, {28, 0x1314}};
    for (auto [offset, value] : fields) EXPECT_EQ(le16(f, offset), value) << offset;
    EXPECT_EQ(f[20], 0x34);
    EXPECT_EQ(f[21], 0x12);
    EXPECT_EQ(f[31], 0x5A); // latch of port 40h
    for (size_t i = 34; i < 38; ++i) EXPECT_EQ(f[i], 0xFF) << i; // nothing answers there
    for (uint32_t a = 0x4000; a < 0x10000; ++a)
        ASSERT_EQ(f[38 + a - 0x4000], static_cast<uint8_t>(a ^ (a >> 8))) << a;
    for (size_t i = 49190; i < 49702; ++i) ASSERT_EQ(f[i], 0) << i;
}

TEST_F(SnapshotTest, LoadRestoresRegistersAndMemoryOnly) {
    set_registers();
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = static_cast<uint8_t>(a * 3);
    auto p = dir / "s.vzs";
    ASSERT_EQ(snapshot_save(p.c_str(), &memory[0x4000]), 1);
    z80_state = Z80State{};
    z80_state.i = 0x3F;
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = 0;
    uint8_t latch_ff = ports[0xFF] = 0x28;
    // longer files are accepted; what follows the snapshot is ignored
    auto bytes = read_file(p);
    bytes.push_back(0xEE);
    write_file(p, bytes);
    ASSERT_EQ(snapshot_load(p.c_str(), &memory[0x4000]), 1);
    EXPECT_EQ(z80_state.pc, 0x1234);
    EXPECT_EQ(z80_state.sp, 0x7FF0);
    EXPECT_EQ(z80_state.af_alt, 0x0F10);
    EXPECT_EQ(z80_state.iy, 0x1314);
    EXPECT_EQ(z80_state.i, 0x3F); // not part of a snapshot
    EXPECT_EQ(ports[0xFF], latch_ff);
    for (uint32_t a = 0x4000; a < 0x10000; ++a)
        ASSERT_EQ(memory[a], static_cast<uint8_t>(a * 3)) << a;
}

TEST_F(SnapshotTest, ShortOrMissingFilesChangeNothing) {
    auto p = dir / "short.vzs";
    std::vector<uint8_t> bytes(49701, 0x77);
    write_file(p, bytes);
    z80_state.pc = 0x4321;
    memory[0x5000] = 0x12;
    EXPECT_EQ(snapshot_load(p.c_str(), &memory[0x4000]), 0);
    EXPECT_NE(status.last().find("refused"), std::string::npos);
    EXPECT_EQ(snapshot_load((dir / "missing.vzs").c_str(), &memory[0x4000]), 0);
    EXPECT_EQ(z80_state.pc, 0x4321);
    EXPECT_EQ(memory[0x5000], 0x12);
    EXPECT_EQ(snapshot_save((dir / "no" / "x.vzs").c_str(), &memory[0x4000]), 0);
    EXPECT_NE(status.last().find("Error saving snapshot"), std::string::npos);
}
