// SPDX-License-Identifier: GPL-3.0-or-later
// The machine with its own BASIC ROM (skipped when the dump is absent): the boot to the
// memory-size question, the CRT controller as the ROM programs it, and the reset key's NMI
// into the ROM's routine at 0066h, after which the machine keeps running.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu.h"
#include "firmware/firmware.h"
#include "host/host.h"
#include "host/text_screen.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "test_files.h"
#include "video/crtc.h"

namespace {
class RealRom : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = real_firmware_dir();
        if (dir.empty()) GTEST_SKIP() << "the machine's BASIC ROM (cgenie.rom) is not present";
        host = HostSeam{};
        firmware_set_override_dir(dir);
        memory_reload_firmware();
        machine_init();
        machine_change_cfg(&machine_cfg[0], 1);
    }
    void TearDown() override { firmware_set_override_dir(""); }
    std::string screen() { return text_screen_bytes("\n"); }
    // Frames until the screen shows `text`; -1 when it does not within `limit`.
    int frames_until(const char* text, int limit) {
        for (int f = 1; f <= limit; ++f) {
            machine_run();
            if (screen().find(text) != std::string::npos) return f;
        }
        return -1;
    }
};
} // namespace

TEST_F(RealRom, BootsToTheMemorySizeQuestion) {
    int f = frames_until("MEM SIZE?", 50);
    ASSERT_GT(f, 0) << screen();
    EXPECT_EQ(screen().rfind("MEM SIZE?", 0), 0u) << screen();
    for (int i = 0; i < 100; ++i) machine_run();
    // 40 x 25 text, 8 scan lines a row, display at 4400h, cursor behind the question.
    const uint32_t expected[16] = {0x46, 0x28, 0x34, 0x96, 0x26, 0x00, 0x19, 0x1F,
                                   0xA0, 0x07, 0x40, 0x07, 0x04, 0x00, 0x44, 0x0A};
    for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(crtc_read_register(r), expected[r]) << "R" << r;
    EXPECT_EQ(ports[0xFF], 0x08);
    EXPECT_EQ(crtc.horizontal_displayed, 40u);
    EXPECT_EQ(crtc.vertical_displayed, 25u);
    EXPECT_EQ(crtc.start_address, 0x0400u);
    EXPECT_EQ(crtc.displayed_lines, 200u);
    EXPECT_LT(z80_state.pc, 0x4000); // waiting for a key inside the ROM
}

TEST_F(RealRom, ResetKeyRunsTheNmiRoutineAndTheMachineGoesOn) {
    ASSERT_GT(frames_until("MEM SIZE?", 50), 0);
    std::memset(&memory[0x4400], ' ', 1000); // clear the screen to see the ROM write again
    machine_reset();
    z80_run(1); // the next instruction, then the NMI
    EXPECT_EQ(z80_state.pc, 0x0066);
    EXPECT_EQ(z80_state.nmi_in_service, 1u);
    EXPECT_GT(frames_until("READY", 100), 0) << screen();
    uint64_t cycles = z80_state.cycles;
    for (int i = 0; i < 50; ++i) machine_run();
    EXPECT_GE(z80_state.cycles - cycles, 50u * 44335u - 23u); // less the last overshoot
    EXPECT_NE(screen().find("READY"), std::string::npos) << screen();
    EXPECT_LT(z80_state.pc, 0x4000);
}
