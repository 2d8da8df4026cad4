// SPDX-License-Identifier: GPL-3.0-or-later
// Port B of the sound generator: the joystick comparators and the keypad rows, against host
// joysticks and a numeric keypad faked in the host seam.
#include <gtest/gtest.h>

#include "host/host.h"
#include "input/joy_cgenie.h"
#include "input/joystick.h"
#include "input/vk.h"
#include "core/cpu.h"
#include "machine/mem_cgenie.h"

namespace {

// Fake host state shared by the callbacks and the tests. It outlives a single test, so the fixture
// clears it before each one.
bool keys[VK_COUNT];
struct FakeStick {
    bool present = false;
    uint32_t x = 0, y = 0, buttons = 0;
};
FakeStick sticks[2];
int reads[2];

// The bounds check makes a code outside the table read as not held instead of indexing past it.
int fake_key_down(int vk) { return vk >= 0 && vk < VK_COUNT && keys[vk]; }

// Reports failure for an absent stick and leaves the outputs untouched, even if the stick has
// values set. `n` indexes two-element arrays, so it must be 0 or 1.
int fake_joystick_read(int n, uint32_t& x, uint32_t& y, uint32_t& buttons) {
    // Counted before the presence check, so queries of an absent stick show in the totals too.
    ++reads[n];
    if (!sticks[n].present) return 0;
    x = sticks[n].x;
    y = sticks[n].y;
    buttons = sticks[n].buttons;
    return 1;
}

class Joystick : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& k : keys) k = false;
        for (auto& s : sticks) s = FakeStick{};
        reads[0] = reads[1] = 0;
        // The seam is blanked before the fakes go in; the other order would wipe them.
        host = HostSeam{};
        host.key_down = fake_key_down;
        host.joystick_read = fake_joystick_read;
    }
    void TearDown() override { host = HostSeam{}; }
};

TEST_F(Joystick, WithoutJoysticksTheSticksReadCentred) {
    for (bool seam : {true, false}) {
        // The second pass has no joystick callback at all and must read the same as a callback
        // that reports failure.
        if (!seam) host.joystick_read = nullptr;
        for (uint32_t d = 0; d < 64; ++d) {
            // Converter values with a low bit 0-2 select keypad columns too; nothing is held.
            uint8_t r = joystick_port_b(static_cast<uint8_t>(d));
            // A comparator bit is 1 while the converter value is below the stick value. At d = 31
            // the X bits are already 0 and the Y bits still 1, giving 50h.
            uint8_t expected = 0;
            if (d < 31) expected |= 0xA0; // X centred at 31, sticks 1 and 2
            if (d < 32) expected |= 0x50; // Y centred at 32
            EXPECT_EQ(r & 0xF0, expected) << "d = " << d << (seam ? "" : " without a seam");
            EXPECT_EQ(r & 0x0F, 0x0F) << "no key or button, d = " << d;
        }
    }
    EXPECT_EQ(input_getJoyCords(0, 0), 32767u);
    EXPECT_EQ(input_getJoyCords(1, 1), 32767u);
    EXPECT_EQ(input_getJoyCords(0, 2), 0u) << "no button pressed";
    EXPECT_EQ(input_getJoyCords(0, 3), 0u);
}

TEST_F(Joystick, ComparatorThresholdsFollowTheStickValue) {
    sticks[0] = {true, 65535, 65535, 0}; // fully right, fully down
    sticks[1] = {true, 0, 0, 0};         // fully left, fully up
    for (uint32_t d = 0; d < 64; ++d) {
        // Setting the low three bits keeps every keypad column unselected, so d takes only the
        // values 7, 15, ... 63. At 63 even a fully deflected stick reads 0.
        uint8_t r = joystick_port_b(static_cast<uint8_t>(d | 0x07)) & 0xF0;
        uint32_t dd = d | 0x07;
        EXPECT_EQ((r >> 7) & 1, dd < 63 ? 1 : 0) << "stick 1 X (63), d = " << dd;
        EXPECT_EQ((r >> 6) & 1, 0) << "stick 1 Y (0), d = " << dd;
        EXPECT_EQ((r >> 5) & 1, 0) << "stick 2 X (0), d = " << dd;
        EXPECT_EQ((r >> 4) & 1, dd < 63 ? 1 : 0) << "stick 2 Y (63), d = " << dd;
    }
    // Every converter value against a stick at 1024 * 20 (stick value 20).
    sticks[0] = {true, 20u << 10, (20u << 10) ^ 0xFFFF, 0};
    for (uint32_t d = 0; d < 64; ++d) {
        uint8_t r = joystick_port_b(static_cast<uint8_t>(d));
        EXPECT_EQ((r >> 7) & 1, d < 20 ? 1 : 0) << "X, d = " << d;
        EXPECT_EQ((r >> 6) & 1, d < 20 ? 1 : 0) << "Y, d = " << d;
    }
    EXPECT_EQ(input_getJoyCords(0, 0), 20u << 10);
    EXPECT_EQ(input_getJoyCords(0, 7), 0u);
}

TEST_F(Joystick, EachReadQueriesBothSticksAnew) {
    sticks[0] = {true, 0, 0, 0};
    EXPECT_EQ(joystick_port_b(0x3F) & 0x80, 0);
    sticks[0].x = 65535;
    // Full deflection gives 63, which is not above 3Fh; one step lower, at 3Eh, the bit appears.
    EXPECT_EQ(joystick_port_b(0x3F) & 0x80, 0);
    EXPECT_EQ(joystick_port_b(0x3E) & 0x80, 0x80);
    EXPECT_EQ(reads[0], 3);
    EXPECT_EQ(reads[1], 3);
}

// Selection and result are both active low. Keypad 6 is column 0, row 1: port A 3Eh gives 0Dh in
// the low four bits, while 3Dh and 3Bh leave 0Fh.
TEST_F(Joystick, EveryKeypadKeyShowsOnItsRowInItsColumn) {
    struct Key {
        int vk;       // 0: a button of host joystick 0
        uint32_t buttons;
        int column;   // port A bit that selects it when 0
        int row;      // port B bit it clears
    };
    const Key pad[] = {
        {VK_NUMPAD0 + 3, 0, 0, 0}, {VK_NUMPAD0 + 6, 0, 0, 1}, {VK_NUMPAD0 + 9, 0, 0, 2},
        {0, 2, 0, 3},              // button 2
        {VK_NUMPAD0 + 2, 0, 1, 0}, {VK_NUMPAD0 + 5, 0, 1, 1}, {VK_NUMPAD0 + 8, 0, 1, 2},
        {VK_NUMPAD0 + 0, 0, 1, 3},
        {VK_NUMPAD0 + 1, 0, 2, 0}, {VK_NUMPAD0 + 4, 0, 2, 1}, {VK_NUMPAD0 + 7, 0, 2, 2},
        {0, 1, 2, 3},              // button 1
    };
    for (const auto& k : pad) {
        for (auto& key : keys) key = false;
        // The stick stays present and centred for every entry, so only its buttons differ.
        sticks[0] = {true, 32767, 32767, k.buttons};
        if (k.vk) keys[k.vk] = true;
        for (int column = 0; column < 3; ++column) {
            uint8_t port_a = static_cast<uint8_t>(0x3F & ~(1u << column));
            uint8_t expected = column == k.column ? static_cast<uint8_t>(0x0F & ~(1u << k.row)) : 0x0F;
            EXPECT_EQ(joystick_port_b(port_a) & 0x0F, expected)
                << "key " << k.vk << " buttons " << k.buttons << " column " << column;
        }
        EXPECT_EQ(joystick_port_b(0x3F) & 0x0F, 0x0F) << "no column selected";
    }
}

TEST_F(Joystick, AllColumnsAtOnceShowEveryKey) {
    for (int i = 0; i < 10; ++i) keys[VK_NUMPAD0 + i] = true;
    sticks[0] = {true, 32767, 32767, 3};
    // 38h pulls all three column bits low. Ten digits and two buttons fill the twelve positions,
    // so every row reads 0.
    EXPECT_EQ(joystick_port_b(0x38) & 0x0F, 0x00);
    for (auto& k : keys) k = false;
    keys[VK_NUMPAD0 + 6] = true;
    sticks[0].buttons = 0;
    EXPECT_EQ(joystick_port_b(0x3E) & 0x0F, 0x0D);
    EXPECT_EQ(joystick_port_b(0x3F) & 0x0F, 0x0F);
    // The second stick's buttons are not wired to the keypad.
    keys[VK_NUMPAD0 + 6] = false;
    sticks[1] = {true, 32767, 32767, 3};
    EXPECT_EQ(joystick_port_b(0x38) & 0x0F, 0x0F);
    // The ordinary digit keys are not the keypad.
    keys['3'] = true;
    EXPECT_EQ(joystick_port_b(0x38) & 0x0F, 0x0F);
}

TEST_F(Joystick, ButtonsOfAnUnreadableStickAreNotPressed) {
    // The button bits are set, but the failed read must keep them from counting; making the same
    // stick present turns both queries to 1.
    sticks[0] = {false, 0, 0, 3};
    EXPECT_EQ(joystick_port_b(0x38) & 0x0F, 0x0F);
    EXPECT_EQ(input_getJoyCords(0, 2), 0u);
    EXPECT_EQ(input_getJoyCords(0, 3), 0u);
    sticks[0].present = true;
    EXPECT_EQ(input_getJoyCords(0, 2), 1u);
    EXPECT_EQ(input_getJoyCords(0, 3), 1u);
    EXPECT_EQ(input_getJoyCords(2, 0), 32767u) << "there are two sticks";
}

TEST_F(Joystick, ProgramReadsPortBThroughTheSoundGenerator) {
    memory_init();
    // Port F8h selects a register and F9h carries its data, so the select has to come first.
    auto write_reg = [](uint8_t r, uint8_t v) {
        z80_out(0xF8, r);
        z80_out(0xF9, v);
    };
    // Selects register 15 again on each call, because writing register 14 or 7 moves the
    // selection.
    auto port_b = [] {
        z80_out(0xF8, 15);
        return z80_in(0xF9);
    };
    write_reg(7, 0x40); // port A output, port B input
    sticks[0] = {true, 65535, 0, 0};
    keys[VK_NUMPAD0 + 6] = true;
    write_reg(14, 0x3E);
    // Stick 1 has X and Y both at 63, above 62, which gives C0h. The absent stick 2 is centred at
    // 31 and 32 and adds nothing. Keypad 6 clears row 1, leaving 0Dh.
    EXPECT_EQ(port_b(), 0xCD) << "stick 1 at 63 above 3Eh, stick 2 centred below; keypad 6";
    write_reg(14, 0x3F);
    EXPECT_EQ(port_b(), 0x0F);
    write_reg(14, 0x00);
    EXPECT_EQ(port_b(), 0xFD) << "every column selected";
    keys[VK_NUMPAD0 + 6] = false;
    keys[VK_NUMPAD0 + 8] = true;
    // Register 14 is not rewritten: the 00h on port A still holds, and the new key shows at the
    // next read.
    EXPECT_EQ(port_b(), 0xFB);
    write_reg(14, 0x3D);
    EXPECT_EQ(port_b(), 0xCB) << "keypad 8 is on column 1";
    write_reg(7, 0x00);
}

} // namespace
